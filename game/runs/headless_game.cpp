/*
 * Sets the device's answers before installing the engine's systems, so the systems find them in
 * place.
 */
#include "game/runs/headless_game.h"

#include "game/setup.h"

namespace runs {

HeadlessGame::HeadlessGame(const HeadlessStart& start) : engine_(device_) {
  device_.dataDir = start.dataDir;
  device_.language = start.language;
  device_.reachable = start.reachable;
  device_.ticks = start.clockTicks;
  game::InstallSystems(engine_);
}

}  // namespace runs
