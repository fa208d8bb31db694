// Scoring, penalties and the ring's completion, on the real scene with real contacts.
#include <gtest/gtest.h>

#include <cmath>

#include "game/field/CoordLet.h"
#include "game/field/CristalControl.h"
#include "game/field/ExposionSegmentControl.h"
#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "game/names.h"
#include "harness/case_names.h"
#include "harness/main_game.h"
#include "platform/audio/audio_source.h"
#include "platform/render/components.h"
#include "platform/scene/scene.h"
#include "platform/ui/components.h"

namespace rd::test {
namespace {

bool Touched(rd::GameObject* piece) {
  if (auto* s = piece->GetComponent<SegmentControl>()) return s->TouchinSegment;
  return piece->GetComponent<Tramplin>()->TouchinSegment;
}

struct ScoringCase {
  const char* name;
  int level;          // LevelLoad, counted from 0
  bool onTrampoline;  // the piece under the ball at the start, or a segment
  int plus, minus;
  const char* plusText;
  const char* minusText;
};

class ScoringTest : public ::testing::TestWithParam<ScoringCase> {};

TEST_P(ScoringTest, FirstTouchScoresLaterTouchesCost) {
  const ScoringCase& c = GetParam();
  MainGame g;
  g.StartPlay(c.level);
  if (!c.onTrampoline) {
    // The segment at 36, away from any obstacle it might carry: its slot P2 edge.
    auto* seg = g.Ring(0)[1]->GetComponent<SegmentControl>();
    for (auto& let : seg->Let) let->SetActive(false);
    g.TurnBallTo(54.0f);
  }
  rd::Text* bonus = g.server->BonusInfoTextGame.get();
  rd::Text* score = g.server->ScoreTextGame.get();
  auto* anim = score->gameObject()->GetComponent<rd::Animator>();
  g.server->Score = 1000;  // keep the run alive through the penalties

  ASSERT_TRUE(g.StepUntilBounce());
  EXPECT_EQ(g.server->AddScore, c.plus);
  EXPECT_EQ(g.server->Score, 1000 + c.plus);
  EXPECT_EQ(score->text, std::to_string(1000 + c.plus));
  EXPECT_EQ(anim->currentClip(), "TextPlus");
  EXPECT_EQ(bonus->text, c.plusText);
  EXPECT_EQ(bonus->color, (rd::Color{1, 1, 1, 1}));
  EXPECT_EQ(g.server->DoneSegments, 1);

  const int errors = g.audio->Error->playCount();
  for (int touch = 2; touch <= 3; ++touch) {
    ASSERT_TRUE(g.StepUntilBounce()) << "touch " << touch;
    EXPECT_EQ(g.server->AddScore, -c.minus);
    EXPECT_EQ(g.server->Score, 1000 + c.plus - (touch - 1) * c.minus);
    EXPECT_EQ(anim->currentClip(), "TextMinus");
    EXPECT_EQ(bonus->text, c.minusText);
    EXPECT_EQ(bonus->color, (rd::Color{1, 0, 0, 1}));
    EXPECT_EQ(g.server->DoneSegments, 1) << "a penalised touch does not count towards the ring";
  }
  EXPECT_EQ(g.audio->Error->playCount(), errors + 2);
}

INSTANTIATE_TEST_SUITE_P(Levels, ScoringTest,
                         ::testing::Values(ScoringCase{"FirstLevelSegment", 0, false, 1, 2, "+1", "-2"},
                                           ScoringCase{"FirstLevelTrampoline", 0, true, 1, 2, "+1", "-2"},
                                           ScoringCase{"FifthLevelSegment", 4, false, 5, 10, "+5", "-10"},
                                           ScoringCase{"FifthLevelTrampoline", 4, true, 5, 10, "+5", "-10"}),
                         rd::test::RowName{});

TEST(ScoringTest, APenaltyBelowZeroEndsTheGameInTheNextFrame) {
  MainGame g;
  g.StartPlay();
  ASSERT_TRUE(g.StepUntilBounce());
  EXPECT_EQ(g.server->Score, 1);
  // The second touch of the trampoline costs 2: the score is -1 and the ball dies.
  while (g.server->Score == 1) {
    g.h.Step(1);
    ASSERT_LT(g.h.engine().time.frameCount, 2000);
  }
  EXPECT_EQ(g.server->Score, -1);
  g.h.Step(1);
  EXPECT_EQ(g.ball(), nullptr);
  EXPECT_TRUE(g.server->RestartButton->activeSelf());
}

// Plays level 1's ring by turning the tower one piece further after each bounce.
class RingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g.StartPlay();
    // The ball starts over the trampoline at 72: visit 72, 108, ... 36 in turn.
    for (int k = 0; k < 9; ++k) {
      ASSERT_TRUE(g.StepUntilBounce()) << "bounce " << k;
      EXPECT_EQ(g.server->DoneSegments, k + 1);
      g.Drag(36.0f / 0.2925f, 8);
    }
    ring = g.Ring(0);
    ASSERT_EQ(ring.size(), 10u);
    for (auto* p : ring) pieces.emplace_back(p);
    doneRing = g.audio->DoneRing->playCount();
  }
  // Steps until the completing touch has been made.
  void CompleteRing() {
    ASSERT_TRUE(g.h.StepUntil([&] { return g.server->DoneSegments == 10; }, 240));
  }
  MainGame g;
  std::vector<rd::GameObject*> ring;
  std::vector<rd::Ref<rd::GameObject>> pieces;
  int doneRing = 0;
};

TEST_F(RingTest, NineTouchesLeaveOnePieceUntouched) {
  int untouched = 0;
  for (auto* p : ring) untouched += Touched(p) ? 0 : 1;
  EXPECT_EQ(untouched, 1);
  EXPECT_EQ(g.server->Score, 9);
}

TEST_F(RingTest, CompletingTouchPlaysDoneRingAndClonesTenFragmentsAt36DegreeSteps) {
  const int skinSound = g.audio->BallMusic[0]->playCount();
  CompleteRing();
  EXPECT_EQ(g.audio->DoneRing->playCount(), doneRing + 1);
  EXPECT_EQ(g.audio->BallMusic[0]->playCount(), skinSound) << "the completing touch plays DoneRing instead";
  std::vector<rd::GameObject*> fragments;
  g.h.scene().ForEachObject([&](rd::GameObject& o) {
    if (o.GetComponent<ExposionSegmentControl>()) fragments.push_back(&o);
  });
  ASSERT_EQ(fragments.size(), 10u);
  for (std::size_t k = 0; k < fragments.size(); ++k) {
    // Cloned in order, at the completing piece's origin, turned by 36° each.
    const rd::Quaternion want = rd::Quaternion::Euler(90.0f, 36.0f * static_cast<float>(k), 0.0f);
    const rd::Quaternion got = fragments[k]->transform()->rotation();
    const float dot = want.x * got.x + want.y * got.y + want.z * got.z + want.w * got.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << "fragment " << k;
  }
  // Whatever the ring's colour, the fragments show the skin's touched look.
  g.h.Step(1);
  for (auto* f : fragments)
    EXPECT_EQ(f->GetComponent<rd::MeshRenderer>()->material,
              g.server->ConverceSegmentMaterial[static_cast<std::size_t>(g.save->BallSkinLoad)]);
}

TEST_F(RingTest, EveryTouchedPieceGoesInTheSameFrame) {
  // Frame by frame: all ten are there until the completing touch, none after its frame.
  for (int i = 0; i < 240 && g.server->DoneSegments < 10; ++i) {
    for (auto& p : pieces) ASSERT_TRUE(p);
    g.h.Step(1);
  }
  ASSERT_EQ(g.server->DoneSegments, 10);
  for (auto& p : pieces) EXPECT_FALSE(p) << "removed in the frame of the completing touch";
}

TEST(TowerContents, FirstLevelHasNoObstacles) {
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    MainGame g(seed);
    g.StartPlay();
    for (auto* p : g.Ring(0)) {
      auto* s = p->GetComponent<SegmentControl>();
      if (!s) continue;
      for (auto& let : s->Let) EXPECT_FALSE(let->activeSelf()) << "seed " << seed;
    }
  }
}

TEST(TowerContents, CrystalOnlyWithoutObstacleAndNeitherOnTheTrampoline) {
  int withObstacle = 0, withCristal = 0;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    MainGame g(seed);
    g.StartPlay(6, 2);  // level 7, one segment in two carries an obstacle
    for (int r = 0; r < g.save->CountTowersLoad; ++r) {
      for (auto* p : g.Ring(r)) {
        if (p->tag == names::kTramplin) {
          bool any = false;
          g.h.scene().ForEachObject([&](rd::GameObject& o) {
            for (auto* up = o.parent(); up; up = up->parent())
              if (up == p && (o.tag == names::kLet || o.GetComponent<CristalControl>())) any = true;
          });
          EXPECT_FALSE(any) << "a trampoline carries no obstacle and no crystal";
          continue;
        }
        auto* s = p->GetComponent<SegmentControl>();
        CoordLet* on = nullptr;
        for (auto& let : s->Let)
          if (let->activeSelf()) on = let->GetComponent<CoordLet>();
        if (s->Cristal->activeSelf()) ++withCristal;
        if (!on) continue;
        ++withObstacle;
        if (!s->Cristal->activeSelf()) continue;
        // The crystal can only be the one the obstacle put on its next slot.
        EXPECT_TRUE(on->CristalActive);
        const rd::Vector3 c = s->Cristal->transform()->localPosition();
        EXPECT_FLOAT_EQ(c.x, on->CristalCoordX[static_cast<std::size_t>(on->i)]);
        EXPECT_FLOAT_EQ(c.y, on->CristalCoordY[static_cast<std::size_t>(on->i)]);
      }
    }
  }
  EXPECT_GT(withObstacle, 0);
  EXPECT_GT(withCristal, 0);
}

}  // namespace
}  // namespace rd::test
