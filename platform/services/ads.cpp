#include "platform/services/ads.h"

#include "platform/runtime.h"

namespace rd {

namespace {
[[maybe_unused]] const bool installed =
    RegisterSystemInstaller([](Engine& e) { e.AddSystem(std::make_shared<AdService>()); }, 61);
}  // namespace

AdService* AdService::Get() {
  Engine* e = Engine::Current();
  return e ? e->GetSystem<AdService>() : nullptr;
}

void AdService::Initialize(const std::string& gameId, bool testMode) {
  ++initializeCalls;
  if (!supported) return;
  initialized_ = true;
  gameId_ = gameId;
  testMode_ = testMode;
}

bool AdService::IsReady(const std::string& placement) {
  ++readyQueries;
  return initialized_ && supported && rewardedReady && placement == kRewardedPlacement;
}

}  // namespace rd
