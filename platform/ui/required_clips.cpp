/*
 * Gathers the names of clips the code plays and proves, before play, that each can be loaded.
 * RequireClips fills a shared list; CheckSceneClips loads those clips first, then the default clip
 * of each Animator in the scene's roots and templates, and stops at the first failure.
 */
#include "platform/ui/required_clips.h"

#include <functional>
#include <set>
#include <vector>

#include "platform/scene/scene.h"
#include "platform/ui/clip.h"
#include "platform/ui/components.h"

namespace rd {
namespace {

std::vector<std::string>& Required() {
  // Built on the first call, so RequireClips can run from another file's static initializer
  // whatever order those run in.
  static std::vector<std::string> names;
  return names;
}

// Clip files already read whole: a scene reload (every level) does not read them again.
std::set<std::string>& Verified() {
  static std::set<std::string> paths;
  return paths;
}

bool Check(const std::string& name, const std::string& dir, const std::string& user, std::string& error) {
  const std::string path = dir + "/" + name + ".json";
  if (Verified().count(path)) return true;
  std::string why;
  if (!AnimationClip::Load(name, path, why)) {
    error = why + " (" + user + ")";
    return false;
  }
  // Only successes are remembered: a file that failed is tried again on the next check.
  Verified().insert(path);
  return true;
}

}  // namespace

bool RequireClips(std::initializer_list<const char*> names) {
  for (const char* n : names) Required().emplace_back(n);
  return true;
}

bool CheckSceneClips(const Scene& scene, const std::string& dir, std::string& error) {
  for (const std::string& name : Required())
    if (!Check(name, dir, "the game plays it", error)) return false;
  bool ok = true;
  std::function<void(const GameObject&)> walk = [&](const GameObject& o) {
    // Once a clip has failed, the rest of the walk does nothing, so `error` keeps naming the first
    // one.
    if (!ok) return;
    if (const auto* a = o.GetComponent<Animator>(); a && !a->defaultClip.empty())
      ok = Check(a->defaultClip, dir, "the Animator of '" + o.name + "' plays it", error);
    for (const auto& c : o.children()) walk(*c);
  };
  for (const auto& r : scene.roots()) walk(*r);
  for (const auto& t : scene.templates()) walk(*t);
  return ok;
}

}  // namespace rd
