#pragma once
// Clips the code plays by name are known before play: a missing one is a start-up error,
// not a text that never finishes its rise and a level that never ends.
#include <initializer_list>
#include <string>

namespace rd {

class Scene;

/// Adds clip names the code plays (each component's file declares its own); returns true.
bool RequireClips(std::initializer_list<const char*> names);

/// Checks that every required clip and each Animator's default clip in `scene` (templates
/// included) can be read from `dir`; false with `error` set to one line naming the file.
bool CheckSceneClips(const Scene& scene, const std::string& dir, std::string& error);

}  // namespace rd
