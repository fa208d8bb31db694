/*
 * Checks the countdown on the price tags of daily slots 1 to 3, first the text format alone and
 * then the timer running frame by frame. CheckStore has to run first because it writes the stamps
 * the timer counts towards. Tests then move the device clock and step frames: the timer rewrites
 * the tag's text or, with less than a second left, marks the skin owned, replaces the stamp with
 * state 1 and saves.
 */
#include <gtest/gtest.h>

#include "game/economy/manager_rig.h"

namespace rd::test {
namespace {

TEST(TimerDayFormat, HoursMinutesSecondsWithTwoDigitsAtLeast) {
  struct Case {
    std::int64_t ticks;
    const char* text;
  };
  // Ticks are cut down to whole seconds, so 1.5 s reads as 1. Hours neither wrap at 24 nor stop at
  // two digits: 90,061 s is 25 x 3600 + 60 + 1, hence 25:01:01.
  const Case cases[] = {
      {15 * kSecond / 10, "00:00:01"},    {kSecond, "00:00:01"},
      {59 * kSecond, "00:00:59"},         {61 * kSecond, "00:01:01"},
      {24 * kHour - kSecond, "23:59:59"}, {24 * kHour - 1, "23:59:59"},
      {90'061 * kSecond, "25:01:01"},     {99 * kHour + 59 * 60 * kSecond + 59 * kSecond, "99:59:59"},
      {100 * kHour, "100:00:00"},         {1000 * kHour + 5 * kSecond, "1000:00:05"},
  };
  for (const Case& c : cases) EXPECT_EQ(TimerDay::FormatLeft(c.ticks), c.text) << c.ticks;
}

class TimerDayTest : public ::testing::Test {
 protected:
  TimerDayTest() : rig(h, /*withTimer=*/true) {}
  /// The start-up's refresh, then the clock moves on by `seconds` and frames run.
  void FirstStartThen(double seconds, int frames = 1) {
    rig.store->CheckStore();
    h.device().AdvanceClock(seconds);
    h.Step(frames);
  }
  Harness h;
  ManagerRig rig;
};

TEST_F(TimerDayTest, JustAfterAFirstStartTheTagsReadADayTwoAndThreeDays) {
  // A sixtieth of a second is enough to drop a full second from the text, because the remainder is
  // cut and not rounded.
  FirstStartThen(1.0 / 60, 3);
  EXPECT_EQ(rig.PriceText(1), "23:59:59");
  EXPECT_EQ(rig.PriceText(2), "47:59:59");
  EXPECT_EQ(rig.PriceText(3), "71:59:59");
  for (int k = 1; k <= 3; ++k) {
    EXPECT_FALSE(rig.save->PaidBallLoadNew[k]);
    EXPECT_TRUE(rig.PriceShown(k));
  }
}

TEST_F(TimerDayTest, TheTextIsWrittenWhileTheTagAndThePanelAreHidden) {
  rig.store->CheckStore();
  rig.store->PriceImage[1]->parent()->SetActive(false);  // the panel around it closed
  h.device().AdvanceClock(3600);
  h.Step(1);
  EXPECT_EQ(rig.PriceText(1), "23:00:00");
}

TEST_F(TimerDayTest, TheCountdownNeverShowsZeroTheLastSecondUnlocks) {
  rig.store->CheckStore();
  h.device().clockOffsetTicks = 24 * kHour - 15 * kSecond / 10;  // 1.5 s left
  h.Step(1);
  EXPECT_EQ(rig.PriceText(1), "00:00:01");
  EXPECT_FALSE(rig.save->PaidBallLoadNew[1]);

  // Zero whole seconds remain, so this frame unlocks the slot instead of writing a text. The tag
  // keeps what the previous step wrote.
  h.device().clockOffsetTicks = 24 * kHour - kSecond / 2;  // half a second left
  rig.ForgetSave();
  h.Step(1);
  EXPECT_EQ(rig.PriceText(1), "00:00:01") << "left as it was, never 00:00:00";
  EXPECT_TRUE(rig.save->PaidBallLoadNew[1]);
  EXPECT_EQ(rig.save->DayActiveLoad[0], 1);
  EXPECT_FALSE(rig.PriceShown(1));
  EXPECT_TRUE(rig.Ready(1));
  EXPECT_TRUE(rig.ButtonOn(1));
  EXPECT_TRUE(rig.SummaryMark());
  EXPECT_TRUE(rig.SaveExists());
  EXPECT_FALSE(rig.save->PaidBallLoadNew[2]);
}

TEST_F(TimerDayTest, AClockSetBackShowsAHundredHoursAndStaysLocked) {
  rig.store->CheckStore();
  // The offset is -28 h, which adds 28 h to each wait: 72 becomes 100 for slot 3 and 24 becomes 52
  // for slot 1.
  h.device().clockOffsetTicks = -(100 - 72) * kHour;  // slot 3 now 100 h away
  h.Step(1);
  EXPECT_EQ(rig.PriceText(3), "100:00:00");
  EXPECT_EQ(rig.PriceText(1), "52:00:00");
  for (int k = 1; k <= 3; ++k) EXPECT_FALSE(rig.save->PaidBallLoadNew[k]);
}

TEST_F(TimerDayTest, MovingTheClockPastAMomentUnlocksOnceInTheNextFrame) {
  rig.store->CheckStore();
  h.Step(1);
  // 49 h is beyond the stamps at 24 h and 48 h and leaves 72 - 49 = 23 h for slot 3.
  h.device().AdvanceClock(49 * 3600.0);  // past slots 1 and 2, not 3
  rig.ForgetSave();
  h.Step(1);
  for (int k : {1, 2}) {
    EXPECT_TRUE(rig.save->PaidBallLoadNew[k]);
    EXPECT_EQ(rig.save->DayActiveLoad[k - 1], 1);
    EXPECT_FALSE(rig.PriceShown(k));
    EXPECT_TRUE(rig.Ready(k));
    EXPECT_TRUE(rig.ButtonOn(k));
  }
  EXPECT_FALSE(rig.save->PaidBallLoadNew[3]);
  EXPECT_EQ(rig.PriceText(3), "23:00:00");
  EXPECT_TRUE(rig.SaveExists());

  // Nothing changes and nothing is written in the frames after.
  rig.ForgetSave();
  // State 1 must not be read as a time stamp: as a tick count it lies far in the past, so the slot
  // would unlock and save again in each frame.
  h.Step(5);
  EXPECT_FALSE(rig.SaveExists());
  EXPECT_EQ(rig.save->DayActiveLoad[0], 1);
}

TEST_F(TimerDayTest, StatesOneAndTwoAreNeverCountedAgain) {
  rig.store->CheckStore();
  rig.save->PaidBallLoadNew[1] = rig.save->PaidBallLoadNew[2] = true;
  rig.save->DayActiveLoad[0] = 1;
  rig.save->DayActiveLoad[1] = 2;
  rig.store->CheckStore();
  // A marker text that the timer would overwrite if it still counted these slots.
  rig.store->PriceImage[1]->GetComponentInChildren<Text>(true)->text = "kept";
  rig.store->PriceImage[2]->GetComponentInChildren<Text>(true)->text = "kept";
  rig.ForgetSave();
  // The forward jump comes last because it also unlocks slot 3, whose stamp of 72 h is still ahead
  // at the other two offsets.
  for (std::int64_t offset : {std::int64_t{0}, -1000 * kHour, 1000 * kHour}) {
    h.device().clockOffsetTicks = offset;
    h.Step(2);
    EXPECT_EQ(rig.PriceText(1), "kept");
    EXPECT_EQ(rig.PriceText(2), "kept");
    EXPECT_EQ(rig.save->DayActiveLoad[0], 1);
    EXPECT_EQ(rig.save->DayActiveLoad[1], 2);
  }
  // Slot 3 was waiting all along; the jump forward unlocked it, and only it wrote.
  EXPECT_EQ(rig.save->DayActiveLoad[2], 1);
}

TEST_F(TimerDayTest, ChoosingAnUnlockedDailySkinEndsItsReadyMark) {
  rig.store->CheckStore();
  h.device().AdvanceClock(25 * 3600.0);
  h.Step(1);
  ASSERT_TRUE(rig.Ready(1));
  ASSERT_TRUE(rig.store->BuyButton[1]->Click());
  EXPECT_EQ(rig.save->DayActiveLoad[0], 2);
  EXPECT_EQ(rig.save->BallSkinLoad, 1);
  // Further frames must leave state 2 alone; falling back to 1 would raise the ready mark again.
  h.Step(3);
  EXPECT_FALSE(rig.Ready(1));
  EXPECT_EQ(rig.save->DayActiveLoad[0], 2);
}

}  // namespace
}  // namespace rd::test
