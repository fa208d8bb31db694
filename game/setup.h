#pragma once
// What every run of the game sets up on its engine, whatever starts it (the app, the board's
// replays, tests, benches).
#include "platform/scene/engine.h"

namespace game {

/// Registers the game's component types and the clips its code plays by name; a second call
/// does nothing.
void RegisterComponents();

/// The game's components, then the engine's systems with the game's own at their places:
/// the set-up of every engine that runs the game's scenes.
void InstallSystems(rd::Engine& engine);

/// A player's run: saves are written on a thread of their own, where the build has threads, so
/// that no frame waits for the disk. Tests and replays keep writing before Save returns.
void WriteSavesInBackground(rd::Engine& engine);

}  // namespace game
