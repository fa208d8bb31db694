/*
 * Steps an engine frame by frame and checks how scaled game time reaches component updates,
 * routine waits and physics steps. Fader, Recorder and StepCounter count what happens to them, so
 * a test sets up its objects, steps the harness and compares the counters. Tests that run a fade
 * step once before starting it. The random tests need no engine, but they share one generator and
 * therefore seed it first.
 */
#include <gtest/gtest.h>

#include "harness/harness.h"
#include "platform/core/random.h"
#include "platform/core/test_components.h"

namespace rd::test {
namespace {

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override { h.LoadEmpty(); }
  Harness h;
};

TEST_F(TimeTest, FadeFromOneByHundredthsTakes101Steps) {
  auto* f = h.scene().CreateObject("Audio")->AddComponent<Fader>();
  h.Step(1);
  ASSERT_TRUE(f->StartRoutine("Fade"));
  ASSERT_TRUE(h.StepUntil([&] { return f->finished; }, 2000));
  // The levels 1.00, 0.99 and so on down to 0.00 make 101 steps, but only because float rounding
  // leaves the last one just above zero. Had the error gone the other way, the fade would break
  // off after 100.
  EXPECT_EQ(f->steps, 101);
  EXPECT_GT(f->level, 0.0f);
  EXPECT_LT(f->level, 0.00001f);
}

TEST_F(TimeTest, AtTimeScaleZeroUpdatesRunWithZeroDeltaAndNoWaitEnds) {
  GameObject* o = h.scene().CreateObject("O");
  auto* rec = o->AddComponent<Recorder>();
  auto* f = o->AddComponent<Fader>();
  h.Step(1);
  f->StartRoutine("Fade");
  h.engine().time.timeScale = 0.0f;
  int before = rec->updates;
  h.Step(100);
  EXPECT_EQ(rec->updates, before + 100);
  EXPECT_EQ(rec->lastDelta, 0.0f);
  EXPECT_EQ(f->steps, 1);
  // A step is 1/60 s of clock time, so three of them at 1.3 give 0.065 s of game time, more than
  // the 0.03 s wait.
  h.engine().time.timeScale = 1.3f;
  h.Step(3);
  EXPECT_GT(f->steps, 1);
}

TEST_F(TimeTest, RoutinesStopWithTheirOwner) {
  GameObject* a = h.scene().CreateObject("A");
  GameObject* b = h.scene().CreateObject("B");
  auto* fa = a->AddComponent<Fader>();
  auto* fb = b->AddComponent<Fader>();
  h.Step(1);
  fa->StartRoutine("Fade");
  fb->StartRoutine("Fade");
  a->SetActive(false);
  h.scene().Destroy(b);
  h.Step(200);
  EXPECT_EQ(fa->steps, 1);
  EXPECT_EQ(h.scene().RoutineCount_(), 0u);
  a->SetActive(true);
  h.Step(200);
  EXPECT_EQ(fa->steps, 1) << "a stopped routine does not come back";
}

TEST_F(TimeTest, StopAllRoutinesEndsOnlyThatComponentsRoutinesAndItCanStartAgain) {
  auto* fa = h.scene().CreateObject("A")->AddComponent<Fader>();
  auto* fb = h.scene().CreateObject("B")->AddComponent<Fader>();
  h.Step(1);
  ASSERT_TRUE(fa->StartRoutine("Fade"));
  // A second start under the same name adds another routine instead of replacing the first, and
  // both raise the same counter.
  ASSERT_TRUE(fa->StartRoutine("Fade"));
  ASSERT_TRUE(fb->StartRoutine("Fade"));
  ASSERT_EQ(fa->steps, 2);  // each ran to its first wait
  fa->StopAllRoutines();
  ASSERT_TRUE(h.StepUntil([&] { return fb->finished; }, 2000));
  EXPECT_EQ(fa->steps, 2);
  EXPECT_FALSE(fa->finished);
  EXPECT_EQ(fb->steps, 101) << "another component's routine runs on";
  ASSERT_TRUE(fa->StartRoutine("Fade"));
  ASSERT_TRUE(h.StepUntil([&] { return fa->finished; }, 2000));
  EXPECT_EQ(fa->steps, 2 + 101);
  EXPECT_EQ(h.scene().RoutineCount_(), 0u);
}

TEST_F(TimeTest, UnknownRoutineNameIsRefused) {
  auto* f = h.scene().CreateObject("A")->AddComponent<Fader>();
  EXPECT_FALSE(f->StartRoutine("NoSuchCor"));
}

/// Counts physics steps.
class StepCounter : public System {
 public:
  int steps = 0;
  void FixedStep(Engine&, float) override { ++steps; }
};

TEST_F(TimeTest, PhysicsStepsFollowGameTimeWithACap) {
  auto counter = std::make_shared<StepCounter>();
  h.engine().AddSystem(counter);
  h.engine().time.timeScale = 1.3f;
  h.Step(60);  // 1 s of clock time = 1.3 s of game time = 65 steps of 0.02
  EXPECT_NEAR(counter->steps, 65, 1);
  counter->steps = 0;
  // Without the cap, 5 s at scale 1.3 would take 325 steps of 0.02.
  h.engine().Frame(5.0f);  // a long stall never runs away
  EXPECT_EQ(counter->steps, h.engine().time.maxStepsPerFrame);
  counter->steps = 0;
  h.engine().time.timeScale = 0.0f;
  // A backlog kept from the capped frame could show up as steps here, even with game time standing
  // still.
  h.Step(10);
  EXPECT_EQ(counter->steps, 0);
}

TEST(RandomTest, IntegerRangesLeaveOutTheTopAndFloatRangesKeepBothEnds) {
  Random::Seed(42);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    int v = Random::Range(0, 9);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 9);
    sawLow |= v == 0;
    sawHigh |= v == 8;
    float f = Random::Range(-1.5f, 2.5f);
    ASSERT_GE(f, -1.5f);
    ASSERT_LE(f, 2.5f);
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(Random::Range(3, 3), 3);
  EXPECT_EQ(Random::Range(2.0f, 2.0f), 2.0f);
}

TEST(RandomTest, ASeedRepeatsItsDraws) {
  Random::Seed(42);
  std::vector<int> first;
  for (int i = 0; i < 10; ++i) first.push_back(Random::Range(0, 9));
  for (int i = 0; i < 2000; ++i) {
    // These draws move the generator on, so the repeat below can only come from seeding again.
    Random::Range(0, 9);
    Random::Range(-1.5f, 2.5f);
  }
  Random::Seed(42);
  for (int v : first) EXPECT_EQ(Random::Range(0, 9), v);
}

}  // namespace
}  // namespace rd::test
