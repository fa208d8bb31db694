// Crystals, obstacle slots and movers.
#include <gtest/gtest.h>

#include <cmath>

#include "game/field/CoordLet.h"
#include "game/field/CristalControl.h"
#include "game/field/SegmentControl.h"
#include "game/field/UpDown.h"
#include "harness/case_names.h"
#include "harness/main_game.h"
#include "platform/core/random.h"
#include "platform/physics/components.h"
#include "platform/scene/scene.h"
#include "platform/ui/components.h"

namespace rd::test {
namespace {

// Checks crystals, obstacle slots and movers by running real components and reading back what they
// did. The two ball tests play the main scene and compare the save record, the on-screen texts and
// the sound count before and after a pickup. The rest build bare objects in an empty scene, fill
// in the component's fields, step the harness and compare the transform with those fields. Where a
// component picks at random, the test repeats over a range of seeds.
TEST(Cristal, TheBallPassesThroughItAndCollectsItOnce) {
  MainGame g;
  g.StartPlay();
  // Put the segment at 36's crystal in its middle slot and the ball over it.
  auto* seg = g.Ring(0)[1]->GetComponent<SegmentControl>();
  // Held as a Ref because the pickup destroys the object: the Ref then tests false, which is how
  // the loop below notices the collection.
  rd::Ref<rd::GameObject> cristal = seg->Cristal.get();
  cristal->transform()->SetLocalPosition({2.117f, -0.7f, 0.0f});
  cristal->SetActive(true);
  // The middle of the piece: it starts at 36 and spans 36 degrees, so 36 + 18 = 54.
  g.TurnBallTo(54.0f);
  const int before = g.save->CristalCountLoad;
  bool collected = false;
  for (int i = 0; i < 240 && !collected; ++i) {
    g.h.Step(1);
    if (!cristal) {
      collected = true;
      // Read in the very step of the pickup, before the piece below can turn the ball upwards.
      EXPECT_LT(g.ball()->GetComponent<rd::Rigidbody>()->velocity().y, 0.0f) << "no bounce off a crystal";
    }
  }
  ASSERT_TRUE(collected);
  EXPECT_EQ(g.save->CristalCountLoad, before + 1);
  EXPECT_EQ(g.server->CristalText->text, std::to_string(before + 1));
  EXPECT_EQ(g.server->BonusInfoTextGame->text, "+1");
  EXPECT_EQ(g.server->BonusInfoTextGame->color, (rd::Color{0, 1, 0, 1}));
  EXPECT_EQ(g.audio->Cristal->playCount(), 1);
  // The ball goes on down to the piece and bounces there.
  ASSERT_TRUE(g.StepUntilBounce());
  EXPECT_EQ(g.save->CristalCountLoad, before + 1);
}

TEST(Cristal, ALongFrameInsideTheTriggerStillCountsOnce) {
  MainGame g;
  g.StartPlay();
  auto* seg = g.Ring(0)[1]->GetComponent<SegmentControl>();
  rd::Ref<rd::GameObject> cristal = seg->Cristal.get();
  cristal->transform()->SetLocalPosition({2.117f, -0.7f, 0.0f});
  cristal->SetActive(true);
  g.TurnBallTo(54.0f);
  // Park the ball inside the crystal, then run one frame of several physics steps.
  auto* body = g.ball()->GetComponent<rd::Rigidbody>();
  // Without this the ball would fall during the long frame and might leave the trigger.
  body->useGravity = false;
  body->SetVelocity({0, 0, 0});
  g.ball()->transform()->SetPosition({0, cristal->transform()->position().y, -2.2f});
  const int before = g.save->CristalCountLoad;
  g.h.engine().Frame(0.05f);
  EXPECT_FALSE(cristal);
  EXPECT_EQ(g.save->CristalCountLoad, before + 1);
  EXPECT_EQ(g.audio->Cristal->playCount(), 1);
}

// Frames of different lengths; the tumble is counted per frame.
struct FrameTime {
  const char* name;
  float seconds;
};

class SpinTest : public ::testing::TestWithParam<FrameTime> {};

TEST_P(SpinTest, ATurnAboutEachAxisEvery120Frames) {
  rd::test::Harness h;
  h.LoadEmpty();
  h.scene().CreateObject("Manager");
  rd::GameObject* o = h.scene().CreateObject("Cristal");
  // A start other than identity, so that returning to the origin differs from merely resetting the
  // rotation.
  o->transform()->SetRotation(rd::Quaternion::Euler(0, 30, 0));
  auto* c = o->AddComponent<CristalControl>();
  h.engine().Frame(GetParam().seconds);  // creation
  const rd::Quaternion origin = c->OriginRotation;
  // The creation frame already counted one, so 119 more make 120.
  for (int i = 0; i < 119; ++i) h.engine().Frame(GetParam().seconds);
  EXPECT_EQ(c->angle, 120.0f);
  const rd::Quaternion q = o->transform()->rotation();
  // The dot product of two unit quaternions is 1 or -1 when they describe the same rotation, hence
  // the absolute value.
  EXPECT_NEAR(std::fabs(q.x * origin.x + q.y * origin.y + q.z * origin.z + q.w * origin.w), 1.0f, 1e-5f);
  h.engine().Frame(GetParam().seconds);
  // The counter runs on past a full turn instead of wrapping to 0.
  EXPECT_EQ(c->angle, 121.0f);
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, SpinTest,
                         ::testing::Values(FrameTime{"At30Fps", 1.0f / 30}, FrameTime{"At60Fps", 1.0f / 60},
                                           FrameTime{"At144Fps", 1.0f / 144}),
                         rd::test::RowName{});

// An obstacle on a bare segment, switched on as its segment would.
struct LetRig {
  explicit LetRig(rd::test::Harness& h, bool cristalActive) {
    rd::GameObject* seg = h.scene().CreateObject("Segment");
    seg->transform()->SetLocalPosition({0, 0, 0.4f});
    let = h.scene().CreateObject("Let", seg);
    let->transform()->SetLocalPosition({0, 0, 0.2f});
    // Kept inactive until the fields below are set; the test activates it afterwards, so the
    // component starts with them in place.
    let->SetActive(false);
    cristal = h.scene().CreateObject("Cristal", seg);
    cristal->SetActive(false);
    auto* c = let->AddComponent<CoordLet>();
    c->CristalActive = cristalActive;
    c->Cristal = cristal;
  }
  rd::GameObject* let;
  rd::GameObject* cristal;
};

// Gives the slot whose x and y both match, or -1. Exact comparison works because positions are
// expected to be these same constants; a mixed pair such as 1.913 with -0.7 belongs to no slot.
int SlotOf(const rd::Vector3& p) {
  const float xs[3] = {1.913f, 2.117f, 2.208f}, ys[3] = {-1.15f, -0.7f, -0.245f};
  for (int s = 0; s < 3; ++s)
    if (p.x == xs[s] && p.y == ys[s]) return s;
  return -1;
}

TEST(CoordLet, ObstacleOnItsSlotCrystalOnTheNext) {
  int slots[3] = {0, 0, 0}, cristals = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    rd::test::Harness h(seed);
    h.LoadEmpty();
    LetRig rig(h, true);
    rig.let->SetActive(true);
    h.Step(1);
    auto* c = rig.let->GetComponent<CoordLet>();
    const int slot = SlotOf(rig.let->transform()->localPosition());
    ASSERT_EQ(slot, c->i);
    ++slots[slot];
    EXPECT_EQ(rig.let->transform()->localPosition().z, 0.2f) << "keeps its own height";
    if (!rig.cristal->activeSelf()) continue;
    ++cristals;
    const rd::Vector3 at = rig.cristal->transform()->localPosition();
    // Wraps round: an obstacle in slot 2 sends the crystal to slot 0.
    EXPECT_EQ(SlotOf(at), (slot + 1) % 3);
    EXPECT_EQ(at.z, 0.2f) << "at the obstacle's height";
  }
  // An even spread would give about 20 of the 60 seeds to each slot; the loose bound only rules
  // out a slot that is hardly used.
  for (int s = 0; s < 3; ++s) EXPECT_GT(slots[s], 5) << "slot " << s;
  EXPECT_GT(cristals, 15);
  EXPECT_LT(cristals, 45);
}

TEST(CoordLet, WithoutCristalActiveNeverPlacesACrystal) {
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    rd::test::Harness h(seed);
    h.LoadEmpty();
    LetRig rig(h, false);
    rig.let->SetActive(true);
    h.Step(1);
    EXPECT_FALSE(rig.cristal->activeSelf());
    // Shows that the obstacle was still placed, so the missing crystal is not just a component
    // that never ran.
    EXPECT_GE(SlotOf(rig.let->transform()->localPosition()), 0);
  }
}

class UpDownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.LoadEmpty();
    o = h.scene().CreateObject("Mover");
    // z starts at 0, outside the limits, so a value within them after the first step must come
    // from the mover.
    o->transform()->SetLocalPosition({1, 2, 0});
    u = o->AddComponent<UpDown>();
    u->Speed = 0.5f;
    // Up is the smaller z and Down the larger; UpB means z is rising from Up towards Down.
    u->Up = 0.2f;
    u->Down = 0.5f;
  }
  float z() const { return o->transform()->localPosition().z; }
  rd::test::Harness h;
  rd::GameObject* o = nullptr;
  UpDown* u = nullptr;
};

TEST_F(UpDownTest, StartsBetweenTheLimitsAndKeepsItsDirectionUntilOne) {
  h.Step(1);
  EXPECT_GE(z(), 0.2f);
  EXPECT_LE(z(), 0.5f);
  EXPECT_NE(u->UpB, u->DownB);
  const bool towardsDown = u->UpB;
  float last = z();
  int turns = 0;
  for (int i = 0; i < 400; ++i) {
    h.Step(1);
    EXPECT_EQ(o->transform()->localPosition().x, 1.0f);
    EXPECT_NE(u->UpB, u->DownB);
    const float now = z();
    // The starting direction holds only until the first limit, and a step that begins on a limit
    // is the one that turns.
    if (turns == 0 && last != 0.2f && last != 0.5f) {
      EXPECT_EQ(towardsDown, now > last || now == last) << "frame " << i;
    }
    // Compares exactly, so the mover has to land on the limit itself. The flag is read one step
    // after arrival, when the turn has been made.
    if (last == 0.5f) {
      EXPECT_TRUE(u->DownB) << "turns at Down";
      ++turns;
    }
    if (last == 0.2f) {
      EXPECT_TRUE(u->UpB) << "turns at Up";
      ++turns;
    }
    EXPECT_GE(now, 0.2f);
    EXPECT_LE(now, 0.5f);
    last = now;
  }
  // Without this the loop could pass with no limit reached and the turn checks never run.
  EXPECT_GE(turns, 4);
}

TEST_F(UpDownTest, StartingExactlyOnUpGoesTowardsDown) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    rd::Random::Seed(seed);
    // Run again by hand for a fresh scene and mover per seed; o and u then point to the new ones.
    SetUp();
    h.Step(1);
    // Set after the first step, so the mover's own choice of start cannot overwrite it. The flags
    // point at Up while z is already there, forcing an immediate turn.
    o->transform()->SetLocalPosition({1, 2, 0.2f});
    u->UpB = false;
    u->DownB = true;
    h.Step(1);
    EXPECT_TRUE(u->UpB);
    EXPECT_GT(z(), 0.2f);
  }
}

}  // namespace
}  // namespace rd::test
