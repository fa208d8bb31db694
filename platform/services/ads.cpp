/*
 * Initialize on an unsupported device only counts the call and leaves the stored id and flag
 * untouched; IsReady answers from that state plus the settings.
 */
#include "platform/services/ads.h"

namespace rd {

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
