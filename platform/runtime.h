#pragma once
// What every run sets up, windowed or headless: the engine's systems and the scene files.
#include "platform/scene/engine.h"

namespace rd {

/// Points scene files at the material table and the clip check, then adds the engine's own
/// systems (physics, canvas input, animators ...) and the file scene factory. Backends add
/// theirs (drawing, sound) after this.
void InstallEngineSystems(Engine& engine);

/// Registers a function that adds one system; each system's file calls this once.
bool RegisterSystemInstaller(void (*install)(Engine&), int order);

}  // namespace rd
