#include "platform/runtime.h"

#include <algorithm>
#include <vector>

#include "platform/render/material_library.h"
#include "platform/scene/loader.h"
#include "platform/ui/required_clips.h"

namespace rd {

namespace {
struct Installer {
  void (*install)(Engine&);
  int order;
};
std::vector<Installer>& Installers() {
  static std::vector<Installer> list;
  return list;
}
}  // namespace

bool RegisterSystemInstaller(void (*install)(Engine&), int order) {
  Installers().push_back({install, order});
  return true;
}

void InstallEngineSystems(Engine& engine) {
  SetSceneFileHooks({&MaterialLibrary::LoadFile, &MaterialLibrary::Find, [](const Scene& scene, std::string& error) {
                       return CheckSceneClips(scene, AssetDirectory() + "/animations", error);
                     }});
  auto list = Installers();
  // Lower order first: input before physics before canvas handlers.
  std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.order < b.order; });
  for (auto& i : list) i.install(engine);
  engine.SetSceneFactory(FileSceneFactory());
}

}  // namespace rd
