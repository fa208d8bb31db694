/*
 * Starts the ad service and, on request, matches a reward button to the placement's readiness at
 * that moment; a later change shows only after another check.
 */
#include "game/services/AdsCotrol.h"

#include "game/services/GPS.h"
#include "platform/services/ads.h"

void AdsCotrol::OnCreate() {
  rd::AdService* ads = rd::AdService::Get();
  if (ads && ads->IsSupported()) ads->Initialize(GPS::ads_game_id, false);
}

namespace {
// Without a service the button is hidden; an unset button is skipped.
void ShowWhenReady(const rd::Ref<rd::GameObject>& button) {
  rd::AdService* ads = rd::AdService::Get();
  bool ready = ads && ads->IsReady(GPS::rewarded_placement);
  if (button) button->SetActive(ready);
}
}  // namespace

void AdsCotrol::SecondChanceButtonCheck() { ShowWhenReady(SecondChanceButton); }

void AdsCotrol::ExtraCristalButtonCheck() { ShowWhenReady(ExtraCristalButton); }

REFLECT_COMPONENT(AdsCotrol) {
  FIELD(SecondChanceButton);
  FIELD(ExtraCristalButton);
}
