#pragma once
// The engine's systems and the bot that plays through `levels`, its per-level lines sent
// nowhere: the start of every benchmark that times a headless game.
#include <cstdio>

#include "game/bot/AutoPlayer.h"
#include "game/setup.h"
#include "platform/scene/engine.h"

namespace bench {

inline void InstallQuietBot(rd::Engine& engine, int levels) {
  game::InstallSystems(engine);
  game::WriteSavesInBackground(engine);  // as a player's run does
  static std::FILE* quiet = std::fopen("/dev/null", "w");
  bot::Settings bs;
  bs.levels = levels;
  bs.out = quiet ? quiet : stdout;
  bot::Install(engine, bs);
}

}  // namespace bench
