/*
 * Checks the leaderboard bar, the posting of scores and the ad buttons on a rig of manager objects
 * instead of the full game scene. Opening the bar starts a sign-in whose answer comes on a later
 * frame, so the tests look at the button both before and after a step. The service doubles count
 * their calls, which lets a test prove that something was not asked for. The ad test builds a new
 * harness per case, because support is read when the rig's objects are created.
 */
#include <gtest/gtest.h>

#include "game/economy/manager_rig.h"
#include "game/services/GPS.h"
#include "platform/services/ads.h"
#include "platform/services/leaderboard.h"

namespace rd::test {
namespace {

class GPSControlTest : public ::testing::Test {
 protected:
  // The rig is built from h, so h has to stay declared before it: members are initialised in the
  // order of their declaration. The step lets the new objects run their creation code before a
  // test begins.
  GPSControlTest() : rig(h) {
    service = h.engine().GetSystem<LeaderboardService>();
    h.Step(1);
  }
  Animator& BarAnim() { return *rig.bar->GetComponent<Animator>(); }
  Harness h;
  ManagerRig rig;
  LeaderboardService* service = nullptr;
};

// The second press comes before any frame has run, so the bar closes while the sign-in is still
// pending. The answer then enables the button even though the bar is closed.
TEST_F(GPSControlTest, TwoPressesOpenThenCloseTheBarAndOnlyTheFirstSignsIn) {
  rig.gps->GPSOpen();
  EXPECT_EQ(BarAnim().currentClip(), "LederBoardOpen");
  EXPECT_TRUE(rig.gps->OpenDashBoardBool);
  EXPECT_EQ(service->calls.initialize, 1);
  EXPECT_EQ(service->calls.activate, 1);
  EXPECT_EQ(service->calls.authenticate, 1);
  EXPECT_FALSE(rig.leaderBoardButton->interactable) << "the answer has not arrived yet";

  rig.gps->GPSOpen();
  EXPECT_EQ(BarAnim().currentClip(), "LederBoardClose");
  EXPECT_EQ(BarAnim().playCount(), 2);
  EXPECT_FALSE(rig.gps->OpenDashBoardBool);
  EXPECT_EQ(service->calls.authenticate, 1);

  h.Step(1);
  EXPECT_TRUE(rig.leaderBoardButton->interactable) << "the sign-in answered on a later frame";
}

TEST_F(GPSControlTest, OfflineOpeningPlaysTheClipAndAsksTheServiceNothing) {
  h.device().reachable = false;
  // Set by hand to the value that an opening with a sign-in would clear, so an unchanged state can
  // be told from a reset one.
  rig.leaderBoardButton->interactable = true;
  rig.gps->GPSOpen();
  h.Step(2);
  EXPECT_EQ(BarAnim().currentClip(), "LederBoardOpen");
  EXPECT_TRUE(rig.gps->OpenDashBoardBool);
  EXPECT_EQ(service->calls.initialize + service->calls.activate + service->calls.authenticate, 0);
  EXPECT_TRUE(rig.leaderBoardButton->interactable) << "the button keeps its state";
}

TEST_F(GPSControlTest, AFailedSignInMakesTheButtonInertAndALaterOpeningTriesAgain) {
  service->failSignIn = true;
  rig.leaderBoardButton->interactable = true;
  rig.gps->GPSOpen();
  h.Step(1);
  EXPECT_FALSE(rig.leaderBoardButton->interactable);

  // The ball panel's closing clears the flag without the clip: the next press opens again.
  rig.gps->OpenDashBoardBool = false;
  service->failSignIn = false;
  rig.gps->GPSOpen();
  EXPECT_EQ(BarAnim().currentClip(), "LederBoardOpen");
  EXPECT_EQ(service->calls.initialize, 2) << "each opening initialises again";
  EXPECT_EQ(service->calls.authenticate, 2);
  h.Step(1);
  EXPECT_TRUE(rig.leaderBoardButton->interactable);
}

// The callback outlives the objects it was meant for. It must still be taken off the pending list,
// without reaching into the scene that was replaced.
TEST_F(GPSControlTest, AnAnswerAfterTheSceneIsGoneTouchesNothing) {
  rig.gps->GPSOpen();
  ASSERT_EQ(service->pendingCallbacks(), 1u);
  h.LoadEmpty("Other");
  h.Step(1);
  EXPECT_EQ(service->pendingCallbacks(), 0u);
}

TEST_F(GPSControlTest, TheRecordIsPostedAsASixtyFourBitScoreToTheBestScoreBoard) {
  rig.gps->GPSOpen();
  h.Step(1);
  GPSControl::PostToLeaderBoard(0);
  GPSControl::PostToLeaderBoard(-1);
  // The largest 32-bit value, to show that it arrives unchanged in the 64-bit report.
  GPSControl::PostToLeaderBoard(2147483647);
  using Report = std::pair<std::string, std::int64_t>;
  // Reports keep the order of posting and include zero and negative scores. BestScores below
  // returns them sorted from the highest down, after one more frame.
  EXPECT_EQ(service->reports, (std::vector<Report>{{GPS::leaderboard_best_score, 0},
                                                   {GPS::leaderboard_best_score, -1},
                                                   {GPS::leaderboard_best_score, 2147483647}}));
  h.Step(1);
  EXPECT_EQ(service->BestScores(GPS::leaderboard_best_score), (std::vector<std::int64_t>{2147483647, 0, -1}));
  GPSControl::ShowLeadeBoard();
  EXPECT_EQ(service->calls.show, 1);
  EXPECT_NE(h.FindAny("LeaderBoardScreen"), nullptr);
}

TEST(GPSSettingsTest, TheBuildSettingsIdsAndAddressesAreWellFormed) {
  EXPECT_EQ(std::string(GPS::leaderboard_best_score).size(), 18u);
  const std::string id = GPS::ads_game_id;
  EXPECT_EQ(id.size(), 7u);
  // npos means that no character outside the digits was found.
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_STREQ(GPS::rewarded_placement, "rewardedVideo");
  for (const char* url : {GPS::store_page_url, GPS::social_page_1_url, GPS::social_page_2_url})
    EXPECT_EQ(std::string(url).rfind("https://", 0), 0u) << url;
  EXPECT_STRNE(GPS::social_page_1_url, GPS::social_page_2_url);
}

TEST(AdsCotrolTest, InitialisesWhenSupportedAndShowsTheButtonsOnlyWhenReady) {
  struct Case {
    bool supported;
    bool ready;
    bool shown;
  };
  // Readiness alone is not enough: in the third case an ad is ready, but the service is
  // unsupported and the buttons stay hidden.
  for (Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(testing::Message() << "supported " << c.supported << " ready " << c.ready);
    Harness h;
    auto* ads = h.engine().GetSystem<AdService>();
    // Both settings have to be in place before the rig exists, as its creation decides whether the
    // service is initialised.
    ads->supported = c.supported;
    ads->rewardedReady = c.ready;
    ManagerRig rig(h);
    h.Step(1);  // creation initialises the service
    EXPECT_EQ(ads->initialized(), c.supported);
    EXPECT_EQ(ads->initializeCalls, c.supported ? 1 : 0);
    if (c.supported) {
      EXPECT_EQ(ads->gameId(), GPS::ads_game_id);
      EXPECT_FALSE(ads->testMode());
    }
    // The button starts in the opposite state, so the check has to change it. A check that did
    // nothing would fail in all three cases.
    rig.secondChance->SetActive(!c.shown);
    rig.ads->SecondChanceButtonCheck();
    EXPECT_EQ(rig.secondChance->activeSelf(), c.shown);
    GameObject* extra = rig.ads->ExtraCristalButton.get();
    extra->SetActive(!c.shown);
    rig.ads->ExtraCristalButtonCheck();
    EXPECT_EQ(extra->activeSelf(), c.shown);
  }
}

}  // namespace
}  // namespace rd::test
