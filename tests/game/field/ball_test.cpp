// The ball on the real Main scene: bounces, one count per contact, the two ways of
// dying and the silent exit, the trail.
#include <gtest/gtest.h>

#include <cmath>

#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "game/names.h"
#include "harness/main_game.h"
#include "platform/physics/components.h"
#include "platform/render/components.h"
#include "platform/scene/scene.h"

namespace rd::test {
namespace {

// Rides along on the destroyed-ball template: when it is cloned it notes whether the game
// had already been ended (GameOver sets SecondChanceBool on the run's first game over).
class GameOverProbe : public rd::Component {
  RD_COMPONENT(GameOverProbe)
 public:
  static inline std::vector<bool> gameOverBeforeClone;
  void CopyFrom_(const rd::Component&) override {
    rd::GameObject* m = rd::Engine::Current()->scene()->Find(names::kManager);
    gameOverBeforeClone.push_back(m->GetComponent<Server>()->SecondChanceBool);
  }
};
REFLECT_COMPONENT(GameOverProbe) {}

// Counts the upward impulses the ball is given, step by step.
class BounceCounter : public rd::Component {
  RD_COMPONENT(BounceCounter)
 public:
  int bounces = 0;
  void OnCollisionStay(const rd::Collision&) override {
    // Added after BallCotrol, so it runs after the ball's own contact handling.
    auto* body = gameObject()->GetComponent<rd::Rigidbody>();
    // An impulse is pending only from the step that gave it to the next one.
    if (body->pendingImpulse_.y > 0.0f && !seenThisStep_) ++bounces;
    seenThisStep_ = body->pendingImpulse_.y > 0.0f;
  }

 private:
  bool seenThisStep_ = false;
};
REFLECT_COMPONENT(BounceCounter) {}

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered = ::rd::RegisterComponents<GameOverProbe, BounceCounter>();

// The angle of a world point in the tower's frame, as the ball's angle is measured.
float AngleOfPoint(MainGame& g, const rd::Vector3& world) {
  const rd::Vector3 p = g.tower()->transform()->InverseTransformPoint(world);
  const float a = std::atan2(-p.z, p.x) * 180.0f / 3.14159265f;
  return a < 0 ? a + 360.0f : a;
}

class BallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameOverProbe::gameOverBeforeClone.clear();
    g.StartPlay();
  }
  void AddProbeToEffect() { g.server->Ball->GetComponent<BallCotrol>()->DestroyBall->AddComponent<GameOverProbe>(); }
  bool GameIsOver() { return g.server->RestartButton->activeSelf(); }
  MainGame g;
};

TEST_F(BallTest, FirstContactBouncesWithTheImpulseOfFive) {
  ASSERT_TRUE(g.StepUntilBounce());
  // Velocity zeroed, then 5 of momentum on a body of mass m.
  auto* body = g.ball()->GetComponent<rd::Rigidbody>();
  const float expected = 5.0f / body->mass;
  EXPECT_NEAR(body->velocity().y, expected, 0.25f);
  EXPECT_TRUE(g.ballControl()->CheckStay);
  EXPECT_FALSE(g.ballControl()->CheckStayPlatform);
  // The ball starts over the trampoline, and its touch was counted once.
  EXPECT_EQ(g.server->DoneSegments, 1);
  EXPECT_EQ(g.server->Score, 1);
  // It rises clear of the piece before it comes down again.
  float top = g.ball()->transform()->position().y;
  for (int i = 0; i < 60 && g.ball()->GetComponent<rd::Rigidbody>()->velocity().y > 0; ++i) {
    g.h.Step(1);
    top = std::max(top, g.ball()->transform()->position().y);
  }
  EXPECT_GT(top - g.Ring(0)[0]->transform()->position().y, 0.9f);
  EXPECT_FALSE(g.ballControl()->CheckStay) << "the contact has ended";
  EXPECT_FALSE(g.ballControl()->CheckBS);
}

TEST_F(BallTest, Resting_on_a_piece_bounces_once_and_counts_once) {
  // Hold the ball on the trampoline's face: a contact that lasts as long as we like.
  auto* counter = g.ball()->AddComponent<BounceCounter>();
  auto* body = g.ball()->GetComponent<rd::Rigidbody>();
  body->useGravity = false;
  body->freezePositionY = true;
  rd::GameObject* tramp = g.Ring(0)[2];
  ASSERT_EQ(tramp->tag, "Tramplin");
  const float face = tramp->transform()->position().y - 0.35f;
  g.ball()->transform()->SetPosition({0, face + 0.24f, -2.2f});
  g.h.Step(90);
  ASSERT_NE(g.ball(), nullptr);
  EXPECT_EQ(counter->bounces, 1);
  EXPECT_EQ(g.server->Score, 1);
  EXPECT_EQ(g.server->DoneSegments, 1);
  EXPECT_TRUE(tramp->GetComponent<Tramplin>()->DoubleToching);
  EXPECT_TRUE(g.ballControl()->CheckStay);
  EXPECT_TRUE(g.ballControl()->CheckBS);

  // Lift it off: the contact ends, the next one bounces (and is penalised) again.
  g.ball()->transform()->SetPosition({0, face + 1.0f, -2.2f});
  g.h.Step(3);
  EXPECT_FALSE(g.ballControl()->CheckStay);
  EXPECT_FALSE(g.ballControl()->CheckBS);
  g.server->Score = 100;
  g.ball()->transform()->SetPosition({0, face + 0.24f, -2.2f});
  g.h.Step(30);
  EXPECT_EQ(counter->bounces, 2);
  EXPECT_EQ(g.server->Score, 98);
  EXPECT_EQ(g.server->DoneSegments, 1);
}

TEST_F(BallTest, TwoPiecesTouchedInOneStepCountOnce) {
  // The ball's lowest point right over the seam between the pieces at 72 and 108.
  g.TurnBallTo(108.0f);
  ASSERT_TRUE(g.StepUntilBounce());
  auto ring = g.Ring(0);
  EXPECT_EQ(g.server->DoneSegments, 1);
  EXPECT_EQ(g.server->Score, 1);
  const bool trampTouched = ring[2]->GetComponent<Tramplin>()->TouchinSegment;
  const bool segTouched = ring[3]->GetComponent<SegmentControl>()->TouchinSegment;
  EXPECT_NE(trampTouched, segTouched) << "exactly one of the two pieces counts";
}

TEST_F(BallTest, ScoreOfZeroLivesAndBelowZeroEndsTheGameBeforeTheEffect) {
  AddProbeToEffect();
  g.server->Score = 0;
  g.h.Step(5);
  ASSERT_NE(g.ball(), nullptr);
  EXPECT_FALSE(GameIsOver());

  g.server->Score = -1;
  g.h.Step(1);
  EXPECT_EQ(g.ball(), nullptr);
  EXPECT_TRUE(GameIsOver());
  EXPECT_NE(g.h.scene().FindWithTag(names::kDestroySphere), nullptr);
  ASSERT_EQ(GameOverProbe::gameOverBeforeClone.size(), 1u);
  EXPECT_TRUE(GameOverProbe::gameOverBeforeClone[0]) << "GameOver comes before the effect";
}

TEST_F(BallTest, ObstacleClonesTheEffectEndsTheGameAndRemovesTheBallInOneStep) {
  AddProbeToEffect();
  // Switch on an obstacle of the segment at 36 and put the ball over it.
  auto* seg = g.Ring(0)[1]->GetComponent<SegmentControl>();
  seg->Let[0]->SetActive(true);
  g.h.Step(1);  // its creation puts it on a slot
  g.TurnBallTo(AngleOfPoint(g, seg->Let[0]->transform()->position()));
  bool died = false;
  for (int i = 0; i < 240 && !died; ++i) {
    ASSERT_FALSE(GameIsOver());
    ASSERT_EQ(g.h.scene().FindWithTag(names::kDestroySphere), nullptr);
    const rd::Vector3 last = g.ball()->transform()->position();
    g.h.Step(1);
    if (!g.ball()) {
      died = true;
      EXPECT_TRUE(GameIsOver());
      rd::GameObject* effect = g.h.scene().FindWithTag(names::kDestroySphere);
      ASSERT_NE(effect, nullptr);
      EXPECT_NEAR(effect->transform()->position().y, last.y, 0.3f);
    }
  }
  ASSERT_TRUE(died);
  ASSERT_EQ(GameOverProbe::gameOverBeforeClone.size(), 1u);
  EXPECT_FALSE(GameOverProbe::gameOverBeforeClone[0]) << "the effect comes before GameOver";
  EXPECT_EQ(g.h.scene().FindAllWithTag(names::kDestroySphere).size(), 1u);
}

TEST_F(BallTest, AnObstacleTouchedThroughALongFrameEndsTheGameOnce) {
  auto* seg = g.Ring(0)[1]->GetComponent<SegmentControl>();
  seg->Let[3]->SetActive(true);
  g.h.Step(1);
  g.TurnBallTo(AngleOfPoint(g, seg->Let[3]->transform()->position()));
  // Put the ball against the obstacle and run one frame of several physics steps: each
  // sees the contact before the ball's removal at the frame's end.
  auto* body = g.ball()->GetComponent<rd::Rigidbody>();
  body->useGravity = false;
  body->SetVelocity({0, 0, 0});
  g.ball()->transform()->SetPosition({0, seg->Let[3]->transform()->position().y - 0.1f, -2.2f});
  const int crashes = g.audio->Crash->playCount();
  g.h.engine().Frame(0.05f);
  EXPECT_EQ(g.ball(), nullptr);
  EXPECT_EQ(g.h.scene().FindAllWithTag("DestroySphere").size(), 1u);
  EXPECT_EQ(g.audio->Crash->playCount(), crashes + 1);
}

TEST_F(BallTest, NoRingsLeftRemovesTheBallSilently) {
  AddProbeToEffect();
  g.server->CountTowersServer = 0;
  g.h.Step(1);
  EXPECT_EQ(g.ball(), nullptr);
  EXPECT_FALSE(GameIsOver());
  EXPECT_EQ(g.h.scene().FindWithTag(names::kDestroySphere), nullptr);
  EXPECT_TRUE(GameOverProbe::gameOverBeforeClone.empty());
}

TEST(BallLook, TrailStartsAtEightyPercentWhateverTheSkinsAlpha) {
  for (float alpha : {1.0f, 0.3f}) {
    MainGame g;
    g.Start();
    g.save->BallSkinLoad = 5;
    g.server->TrainBallColor[5] = {0.2f, 0.4f, 0.6f, alpha};
    g.server->PlayGame();
    g.h.Step(1);
    auto* trail = g.ball()->GetComponent<rd::TrailRenderer>();
    EXPECT_EQ(trail->startColor, (rd::Color{0.2f, 0.4f, 0.6f, 0.8f})) << "skin alpha " << alpha;
    EXPECT_EQ(g.ball()->GetComponent<rd::MeshRenderer>()->material, g.server->BallMaterial[5]);
  }
}

TEST(BallLook, ASkinNumberOutsideTheTablesFallsBackToTheFirstSkin) {
  // A save edited by hand may hold any number; the tables have sixteen entries.
  for (int skin : {16, -1, 1000}) {
    MainGame g;
    g.Start();
    g.save->BallSkinLoad = skin;
    g.server->PlayGame();
    g.h.Step(1);
    ASSERT_NE(g.ball(), nullptr);
    EXPECT_EQ(g.ball()->GetComponent<rd::MeshRenderer>()->material, g.server->BallMaterial[0]) << skin;
    ASSERT_TRUE(g.StepUntilBounce());
    EXPECT_EQ(g.Ring(0)[2]->GetComponent<rd::MeshRenderer>()->material, g.server->ConverceSegmentMaterial[0]);
  }
}

}  // namespace
}  // namespace rd::test
