/*
 * Opens and closes the leaderboard bar, signs the player in, and hands scores and wording to the
 * leaderboard service. Opening the bar starts a sign-in, whose later answer decides whether the
 * board button can be pressed; posting and showing go straight to the service without looking at
 * that answer. Where there is no service, those steps do nothing.
 */
#include "game/services/GPSControl.h"

#include "game/services/GPS.h"
#include "game/ui/BoardWords.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"
#include "platform/services/leaderboard.h"

void GPSControl::GPSOpen() {
  rd::Animator* bar = DashBoardBarImage ? DashBoardBarImage->GetComponent<rd::Animator>() : nullptr;
  // The flag flips even when there is no bar or animator to play, so opening still starts the
  // sign-in.
  if (!OpenDashBoardBool) {
    if (bar) bar->Play("LederBoardOpen");
    OpenDashBoardBool = true;
    AuthenticateUser();
  } else {
    if (bar) bar->Play("LederBoardClose");
    OpenDashBoardBool = false;
  }
}

void GPSControl::AuthenticateUser() {
  // Without a network the button keeps the interactivity it had, since no answer will come to
  // change it.
  if (!engine().device().IsReachable()) return;
  rd::LeaderboardService* service = rd::LeaderboardService::Get();
  if (!service) return;
  service->Initialize(rd::LeaderboardConfig{});
  service->Activate();
  // The answer comes on a later frame; by then this component may be gone with its scene.
  rd::Ref<GPSControl> self = this;
  service->Authenticate([self](bool success) {
    if (GPSControl* c = self.get())
      if (c->LeaderBoardButton) c->LeaderBoardButton->interactable = success;
  });
}

void GPSControl::PostToLeaderBoard(int newScore) {
  rd::LeaderboardService* service = rd::LeaderboardService::Get();
  if (!service) return;
  // One callback object for every post; the result is ignored.
  static const rd::LeaderboardService::Callback ignored = [](bool) {};
  service->ReportScore(static_cast<std::int64_t>(newScore), GPS::leaderboard_best_score, ignored);
}

void GPSControl::ShowLeadeBoard() {
  if (rd::LeaderboardService* service = rd::LeaderboardService::Get())
    service->ShowLeaderboard(GPS::leaderboard_best_score);
}

void GPSControl::CheckBoardWords(const std::string& lang) {
  if (LeaderBoardButton)
    if (auto* caption = LeaderBoardButton->gameObject()->GetComponentInChildren<rd::Text>(true))
      caption->text = LeaderboardCaptionFor(lang);
  // Set apart from the caption, so the service gets its words even when the button is unset.
  if (rd::LeaderboardService* service = rd::LeaderboardService::Get()) service->words = BoardWordsFor(lang);
}

REFLECT_COMPONENT(GPSControl) {
  FIELD(LeaderBoardButton);
  FIELD(DashBoardBarImage);
  FIELD(OpenDashBoardBool);
  METHOD(GPSOpen);
  METHOD(AuthenticateUser);
}
