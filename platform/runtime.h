#pragma once
// What every run sets up, windowed or headless: the engine's systems, the platform's
// component types and the scene files.
#include "platform/scene/engine.h"

namespace rd {

/// Where a game's own systems join the engine's: each is called at its place in
/// InstallEngineSystems (null adds nothing there).
struct GameSystemSlots {
  /// After physics, before the canvas: a system that takes the pointer as the canvas is
  /// about to read it, after anything that moved it during the frame (the bot, a script).
  void (*beforeCanvas)(Engine&) = nullptr;
  /// After the services (board, ads), before the frame is drawn.
  void (*beforeDrawing)(Engine&) = nullptr;
};

/// Registers the platform's component types (ui, render, physics, audio, services); a
/// second call does nothing.
void RegisterPlatformComponents();

/// Registers the platform's components, points scene files at the material table and the
/// clip check, and adds the engine's systems in the order they run each frame, the game's at
/// their slots, then the file scene factory. Backends swap theirs (drawing, sound) in after this.
void InstallEngineSystems(Engine& engine, const GameSystemSlots& game = {});

}  // namespace rd
