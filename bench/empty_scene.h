#pragma once
// An engine on an empty scene, for benchmarks that build their objects by hand.
#include <memory>
#include <string>

#include "game/setup.h"
#include "platform/scene/engine.h"

namespace bench {

inline rd::Scene& LoadEmptyScene(rd::Engine& engine) {
  game::InstallSystems(engine);
  engine.SetSceneFactory(
      [](rd::Engine& e, const std::string& n, std::string&) { return std::make_unique<rd::Scene>(e, n); });
  std::string error;
  engine.LoadSceneNow("Bench", error);
  return *engine.scene();
}

}  // namespace bench
