/*
 * Drives the ball-skin shop through its refresh: a test changes save fields, the device clock or
 * the network flag, runs CheckStore, and reads marks, buttons and price tags back through the rig.
 * The save is the state that the store and the assertions share. Slots follow different rules by
 * number: 0 is owned from the first start, 1 to 3 wait for a time stamp, 4 and 5 need the network,
 * and 6 to 99 cost 300 crystals. The first CheckStore also does the one-time set-up, so stamps and
 * ownership can be relied on only after it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "game/economy/manager_rig.h"
#include "game/services/GPS.h"
#include "platform/services/leaderboard.h"

namespace rd::test {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : rig(h) {}
  /// The state after the first start: the store's own set-up has run once.
  void FirstStart() { rig.store->CheckStore(); }
  // Must stay declared above rig. Members are built in declaration order and rig's constructor
  // takes h; destruction runs in reverse, so the harness outlives the rig.
  Harness h;
  ManagerRig rig;
};

TEST_F(StoreTest, FirstStartOwnsSlotZeroAndSetsTheDailyMoments) {
  const std::int64_t now = rig.Now();
  ASSERT_FALSE(rig.SaveExists());
  FirstStart();
  SaveLoad& s = *rig.save;
  EXPECT_TRUE(s.FirstTimeLoad);
  EXPECT_TRUE(s.PaidBallLoadNew[0]);
  EXPECT_TRUE(s.ActiveBallLoadNew[0]);
  EXPECT_EQ(s.BallSkinLoad, 0);
  // DayActiveLoad is indexed one below the slot number: entry 0 belongs to slot 1, entry 2 to slot
  // 3.
  EXPECT_EQ(s.DayActiveLoad[0], now + 24 * kHour);
  EXPECT_EQ(s.DayActiveLoad[1], now + 48 * kHour);
  EXPECT_EQ(s.DayActiveLoad[2], now + 72 * kHour);
  EXPECT_TRUE(rig.SaveExists()) << "the refresh writes the file";
  EXPECT_TRUE(rig.Green(0));
  EXPECT_FALSE(rig.PriceShown(0));
  for (int i = 1; i < 100; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(s.PaidBallLoadNew[i]);
    EXPECT_FALSE(rig.Green(i));
    EXPECT_TRUE(rig.PriceShown(i));
  }
  // The set-up runs once: a later refresh leaves the stamps alone.
  h.device().AdvanceClock(60);
  // A set-up that ran again here would move the stamp 60 seconds later, and the equality below
  // would fail.
  rig.store->CheckStore();
  EXPECT_EQ(s.DayActiveLoad[0], now + 24 * kHour);
}

TEST_F(StoreTest, CrystalSlotsAreReadyFromThreeHundredCrystals) {
  h.device().reachable = false;  // keep the social slots out of the summary
  // 299, 300 and 301 straddle the price. One rig serves all five balances, and the pass with 0
  // doubles as the first start.
  for (int crystals : {0, 299, 300, 301, 1000}) {
    SCOPED_TRACE(crystals);
    rig.save->CristalCountLoad = crystals;
    rig.store->CheckStore();
    const bool ready = crystals >= 300;
    for (int i = 6; i < 100; ++i) {
      ASSERT_EQ(rig.Ready(i), ready) << "slot " << i;
      ASSERT_EQ(rig.ButtonOn(i), ready) << "slot " << i;
      ASSERT_TRUE(rig.PriceShown(i));
    }
    // With the network off and the daily slots still locked, only the crystal slots can raise the
    // mark.
    EXPECT_EQ(rig.SummaryMark(), ready);
  }
}

TEST_F(StoreTest, BuyingWithExactlyThreeHundredLeavesZeroAndWithdrawsTheOtherOffers) {
  h.device().reachable = false;
  // Set before the first refresh, so that refresh already enables the button pressed below.
  rig.save->CristalCountLoad = 300;
  FirstStart();
  ASSERT_TRUE(rig.Ready(9));
  ASSERT_TRUE(rig.store->BuyButton[9]->Click()) << "the button is what the player presses";
  SaveLoad& s = *rig.save;
  EXPECT_EQ(s.CristalCountLoad, 0);
  EXPECT_TRUE(s.PaidBallLoadNew[9]);
  EXPECT_EQ(s.BallSkinLoad, 9);
  EXPECT_TRUE(rig.Green(9));
  EXPECT_FALSE(rig.Green(0));
  EXPECT_FALSE(rig.PriceShown(9));
  int inUse = 0;
  // Each flag adds 0 or 1, so a sum of 1 shows that choosing slot 9 also cleared the flag slot 0
  // held since the first start.
  for (bool b : s.ActiveBallLoadNew) inUse += b;
  EXPECT_EQ(inUse, 1);
  for (int i = 6; i < 100; ++i) {
    if (i == 9) continue;
    ASSERT_FALSE(rig.Ready(i)) << i;
    ASSERT_FALSE(rig.ButtonOn(i)) << i;
    ASSERT_FALSE(rig.store->BuyButton[i]->Click()) << "a disabled button cannot be pressed: " << i;
  }
  EXPECT_FALSE(rig.SummaryMark());
  EXPECT_EQ(s.CristalCountLoad, 0);

  // Choosing an owned skin again costs nothing and moves the green frame.
  s.CristalCountLoad = 50;
  // A balance of 50 cannot cover the price, so a charge for an owned skin would show up as -250 or
  // as a refused choice.
  rig.store->SelectBuy0();
  EXPECT_TRUE(rig.Green(0));
  EXPECT_FALSE(rig.Green(9));
  ASSERT_TRUE(rig.store->BuyButton[9]->Click()) << "an owned slot keeps its button";
  EXPECT_EQ(s.CristalCountLoad, 50);
  EXPECT_TRUE(rig.Green(9));
  EXPECT_EQ(s.BallSkinLoad, 9);
}

TEST_F(StoreTest, EverySelectionHandlerPicksItsOwnSlot) {
  h.device().reachable = false;
  FirstStart();
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Refilled on each pass because a crystal slot spends the whole 300. Slots 1 to 5 are locked
    // at this point, yet the handler called directly still selects them: the lock lies in the
    // button, not in the handler.
    rig.save->CristalCountLoad = 300;
    // By name, as the scene's buttons call them.
    ASSERT_TRUE(ComponentRegistry::Invoke(*rig.manager, "Store.SelectBuy" + std::to_string(i)));
    EXPECT_EQ(rig.save->BallSkinLoad, i);
    EXPECT_TRUE(rig.save->ActiveBallLoadNew[i]);
    EXPECT_TRUE(rig.Green(i));
    // Only the crystal slots charge; slot 0 is owned from the first start.
    EXPECT_EQ(rig.save->CristalCountLoad, i >= 6 ? 0 : 300);
  }
}

TEST_F(StoreTest, ADailySlotIsReadyWhileUnlockedAndChosenOnlyOnce) {
  h.device().reachable = false;
  FirstStart();
  EXPECT_FALSE(rig.Ready(2));
  EXPECT_FALSE(rig.ButtonOn(2));
  // What the unlock leaves: owned, state 1.
  rig.save->PaidBallLoadNew[2] = true;
  // For a daily slot this field holds either a future time stamp or a small state: 1 is unlocked
  // and not yet chosen, 2 is chosen.
  rig.save->DayActiveLoad[1] = 1;
  rig.store->CheckStore();
  EXPECT_TRUE(rig.Ready(2));
  EXPECT_TRUE(rig.ButtonOn(2));
  EXPECT_FALSE(rig.PriceShown(2));
  EXPECT_TRUE(rig.SummaryMark());

  rig.save->CristalCountLoad = 10;
  ASSERT_TRUE(rig.store->BuyButton[2]->Click());
  // The move from 1 to 2 is what ends the ready mark. It is stored in the save, so the later
  // refresh does not bring the mark back.
  EXPECT_EQ(rig.save->DayActiveLoad[1], 2);
  EXPECT_EQ(rig.save->BallSkinLoad, 2);
  EXPECT_EQ(rig.save->CristalCountLoad, 10);
  EXPECT_FALSE(rig.Ready(2));
  EXPECT_TRUE(rig.ButtonOn(2)) << "the button keeps its state, so the skin can be chosen again";
  EXPECT_FALSE(rig.SummaryMark());
  rig.store->CheckStore();
  EXPECT_FALSE(rig.Ready(2));
}

TEST_F(StoreTest, SocialSlotsFollowTheNetworkAndOpenTheirPageOnEveryPress) {
  h.device().reachable = false;
  FirstStart();
  for (int k : {4, 5}) {
    EXPECT_TRUE(rig.PriceShown(k));
    EXPECT_FALSE(rig.Ready(k));
    EXPECT_FALSE(rig.ButtonOn(k));
  }
  EXPECT_FALSE(rig.SummaryMark());

  h.device().reachable = true;
  rig.store->CheckStore();
  for (int k : {4, 5}) {
    EXPECT_TRUE(rig.Ready(k));
    EXPECT_TRUE(rig.ButtonOn(k));
    EXPECT_TRUE(rig.PriceShown(k)) << "still not owned";
  }
  EXPECT_TRUE(rig.SummaryMark());

  ASSERT_TRUE(rig.store->BuyButton[5]->Click());
  // Slot 5 opens page 2 and slot 4 opens page 1.
  EXPECT_EQ(h.device().openedUrls, std::vector<std::string>{GPS::social_page_2_url});
  EXPECT_TRUE(rig.save->PaidBallLoadNew[5]);
  EXPECT_EQ(rig.save->BallSkinLoad, 5);
  EXPECT_FALSE(rig.Ready(5));
  EXPECT_FALSE(rig.PriceShown(5));
  EXPECT_TRUE(rig.Ready(4));

  // Owned or not, every press opens the page again; a failed hand-over changes nothing.
  h.device().openUrlSucceeds = false;
  // The first call takes the slot and the second finds it owned. Both attempts are recorded
  // although the hand-over fails, and ownership is granted all the same.
  rig.store->SelectBuy4();
  rig.store->SelectBuy4();
  EXPECT_EQ(h.device().openedUrls,
            (std::vector<std::string>{GPS::social_page_2_url, GPS::social_page_1_url, GPS::social_page_1_url}));
  EXPECT_TRUE(rig.save->PaidBallLoadNew[4]);
  EXPECT_EQ(rig.save->BallSkinLoad, 4);
  EXPECT_FALSE(rig.SummaryMark());
}

TEST_F(StoreTest, ExtraCrystalsComeBackOnlyAfterTwoHours) {
  h.device().reachable = false;
  GameObject* button = rig.store->ExtraCristalButton.get();
  ASSERT_EQ(rig.save->ExtraCristalTimeLoad, 0);
  FirstStart();
  EXPECT_TRUE(button->activeSelf()) << "never granted: offered at once";

  // 290 is chosen so that the grant of 20 crosses the price: 310 makes slot 6 ready.
  rig.save->CristalCountLoad = 290;
  // The first start has already written a save, so it is forgotten here to let SaveExists below
  // speak for the grant alone.
  rig.ForgetSave();
  rig.store->ExtraCristalAds();
  EXPECT_EQ(rig.save->CristalCountLoad, 310);
  EXPECT_EQ(rig.save->ExtraCristalTimeLoad, rig.Now() + 2 * kHour);
  EXPECT_FALSE(button->activeSelf());
  EXPECT_TRUE(rig.SaveExists());
  EXPECT_TRUE(rig.Ready(6)) << "the refresh after the grant sees the new balance";

  // Refreshes during the wait never show it; the last whole second is the edge.
  for (std::int64_t left : {2 * kHour - kSecond, kHour, 10 * kSecond, kSecond}) {
    // The offset is assigned, not added, so the passes do not accumulate. With one hour left it is
    // 2 h - 1 h = 1 h after the grant.
    h.device().clockOffsetTicks = 2 * kHour - left;
    rig.store->CheckStore();
    EXPECT_FALSE(button->activeSelf()) << left << " ticks left";
  }
  // One tick under a full second counts as zero whole seconds left, which ends the wait; exactly
  // kSecond in the loop above still hides the button.
  h.device().clockOffsetTicks = 2 * kHour - (kSecond - 1);
  rig.store->CheckStore();
  EXPECT_TRUE(button->activeSelf()) << "less than a second left";
}

TEST_F(StoreTest, TheSummaryMarkIsShownExactlyWhenSomeSlotIsReady) {
  struct Case {
    const char* what;
    bool reachable;
    int crystals;
    bool dailyUnlocked;
    bool socialOwned;
    bool expected;
  };
  const Case cases[] = {
      {"nothing", false, 0, false, false, false},
      {"online, social slots free", true, 0, false, false, true},
      {"online, social slots owned", true, 0, false, true, false},
      {"a daily skin waiting", false, 0, true, false, true},
      {"crystals for a skin", false, 300, false, false, true},
      {"one crystal short", false, 299, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own harness and rig, since ownership and daily states would otherwise
    // carry over to the next row.
    Harness local;
    ManagerRig r(local);
    local.device().reachable = c.reachable;
    // Runs the set-up before the row's values are written; run afterwards, it would replace the
    // daily state 1 with a fresh stamp.
    r.store->CheckStore();
    r.save->CristalCountLoad = c.crystals;
    if (c.dailyUnlocked) {
      r.save->PaidBallLoadNew[3] = true;
      r.save->DayActiveLoad[2] = 1;
    }
    r.save->PaidBallLoadNew[4] = r.save->PaidBallLoadNew[5] = c.socialOwned;
    r.store->CheckStore();
    EXPECT_EQ(r.SummaryMark(), c.expected);
    // Recomputes the answer from all hundred slots, so the mark is held to what the slots show and
    // not just to the table.
    bool anyReady = false;
    for (int i = 0; i < 100; ++i) anyReady = anyReady || r.Ready(i);
    EXPECT_EQ(anyReady, c.expected);
  }
}

TEST_F(StoreTest, WildStampsFromTheFileNeitherOverflowNorOfferTooEarly) {
  h.device().reachable = false;
  FirstStart();
  GameObject* button = rig.store->ExtraCristalButton.get();
  // The first start leaves the button shown. Hiding it by hand means the next check asks only that
  // the refresh does not bring it up.
  button->SetActive(false);
  rig.save->ExtraCristalTimeLoad = std::numeric_limits<std::int64_t>::max();
  rig.store->CheckStore();
  EXPECT_FALSE(button->activeSelf());
  // Subtracting a positive current time from the minimum would overflow, and a wrapped result
  // would look like a very long wait. The stamp has to count as long past instead.
  rig.save->ExtraCristalTimeLoad = std::numeric_limits<std::int64_t>::min();
  rig.store->CheckStore();
  EXPECT_TRUE(button->activeSelf());
}

TEST_F(StoreTest, TheLeaderboardButtonPostsTheRecordAndShowsTheBoard) {
  auto* service = h.engine().GetSystem<LeaderboardService>();
  // Zero and negative records are posted unchanged, one report per press and in order.
  for (int record : {0, 1234, -7}) {
    rig.save->RecordLoad = record;
    rig.store->ShowLearedBoard();
  }
  using Report = std::pair<std::string, std::int64_t>;
  EXPECT_EQ(service->reports, (std::vector<Report>{{GPS::leaderboard_best_score, 0},
                                                   {GPS::leaderboard_best_score, 1234},
                                                   {GPS::leaderboard_best_score, -7}}));
  EXPECT_EQ(service->calls.show, 3);
}

}  // namespace
}  // namespace rd::test
