// Floors and fragments: the ring's platform, the save platform, and the pieces they leave.
#include <gtest/gtest.h>

#include <cmath>

#include "game/field/PlatformSegmentControl.h"
#include "game/names.h"
#include "game/ui/PassedText.h"
#include "harness/main_game.h"
#include "platform/physics/components.h"
#include "platform/scene/scene.h"

namespace rd::test {
namespace {

template <class C>
std::vector<rd::GameObject*> With(rd::Scene& scene) {
  std::vector<rd::GameObject*> out;
  scene.ForEachObject([&](rd::GameObject& o) {
    if (o.GetComponent<C>()) out.push_back(&o);
  });
  return out;
}

// Level 1's ring completed by drags, the ball on its way to the platform.
class FloorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g.StartPlay();
    for (int k = 0; k < 10; ++k) {
      ASSERT_TRUE(g.StepUntilBounce()) << "bounce " << k;
      if (k < 9) g.Drag(36.0f / 0.2925f, 8);
    }
    ASSERT_EQ(g.server->DoneSegments, 10);
    platform = g.PlatformOf(0);
    ASSERT_TRUE(platform);
  }
  // Steps until the platform has broken (it removes itself at the end of that frame).
  void BreakPlatform() {
    ASSERT_TRUE(g.h.StepUntil([&] { return g.server->CountTowersServer == 0; }, 240));
  }
  MainGame g;
  rd::Ref<rd::GameObject> platform;
};

TEST_F(FloorTest, LastPlatformPassesTheLevelOnceAndBreaksIntoEightFragments) {
  const int wins = g.audio->Win->playCount();
  BreakPlatform();
  EXPECT_EQ(g.server->DoneSegments, 0);
  EXPECT_EQ(g.audio->Win->playCount(), wins + 1);
  EXPECT_EQ(With<PassedText>(g.h.scene()).size(), 1u) << "one level-passed text";
  auto fragments = With<PlatformSegmentControl>(g.h.scene());
  ASSERT_EQ(fragments.size(), 8u);
  for (std::size_t k = 0; k < fragments.size(); ++k) {
    const rd::Quaternion want = rd::Quaternion::Euler(90.0f, 45.0f * static_cast<float>(k), 0.0f);
    const rd::Quaternion got = fragments[k]->transform()->rotation();
    EXPECT_NEAR(std::fabs(want.x * got.x + want.y * got.y + want.z * got.z + want.w * got.w), 1.0f, 1e-4f);
  }
  // The ball goes in the next frame, without the effect and without a game over.
  g.h.Step(1);
  EXPECT_FALSE(platform);
  EXPECT_EQ(g.ball(), nullptr);
  EXPECT_EQ(g.h.scene().FindWithTag("DestroySphere"), nullptr);
  EXPECT_FALSE(g.server->RestartButton->activeSelf());
  g.h.Step(120);
  EXPECT_EQ(g.audio->Win->playCount(), wins + 1);
  EXPECT_EQ(With<PassedText>(g.h.scene()).size(), 1u);
}

TEST_F(FloorTest, APlatformTheBallRestsOnCountsOnce) {
  // Hold the ball down on the platform's face for many steps.
  ASSERT_TRUE(g.h.StepUntil(
      [&] { return !g.ball() || g.ball()->transform()->position().y < platform->transform()->position().y + 0.5f; },
      240));
  auto* body = g.ball()->GetComponent<rd::Rigidbody>();
  body->useGravity = false;
  body->freezePositionY = true;
  g.ball()->transform()->SetPosition({0, platform->transform()->position().y - 0.35f + 0.24f, -2.2f});
  g.server->CountTowersServer = 2;  // so the level does not end under the test
  // One long frame: several physics steps touch the platform before its removal at the
  // frame's end, and still it counts once and bursts once.
  g.h.engine().Frame(0.05f);
  EXPECT_EQ(g.server->CountTowersServer, 1);
  EXPECT_EQ(With<PlatformSegmentControl>(g.h.scene()).size(), 8u);
  g.h.Step(30);
  EXPECT_EQ(g.server->CountTowersServer, 1);
}

TEST_F(FloorTest, FragmentsFallThroughEverythingAndGoAfterThreeSecondsOfGameTime) {
  BreakPlatform();
  const double born = g.h.engine().time.time;
  auto list = With<PlatformSegmentControl>(g.h.scene());
  std::vector<rd::Ref<rd::GameObject>> fragments(list.begin(), list.end());
  g.h.Step(1);
  for (auto& f : fragments) {
    EXPECT_FALSE(f->GetComponent<rd::Collider>()->enabled);
    EXPECT_FALSE(f->GetComponent<rd::Rigidbody>()->isKinematic);
  }
  const float startY = fragments[0]->transform()->position().y;
  // Still there just before 3 s, gone just after.
  while (g.h.engine().time.time - born < 2.95) g.h.Step(1);
  for (auto& f : fragments) ASSERT_TRUE(f);
  EXPECT_LT(fragments[0]->transform()->position().y, startY - 5.0f) << "fell through the tower";
  while (g.h.engine().time.time - born < 3.1) g.h.Step(1);
  for (auto& f : fragments) EXPECT_FALSE(f);
}

TEST_F(FloorTest, FragmentsStayWhileTheGameIsPaused) {
  BreakPlatform();
  g.h.Step(1);
  auto list = With<PlatformSegmentControl>(g.h.scene());
  std::vector<rd::Ref<rd::GameObject>> fragments(list.begin(), list.end());
  g.h.engine().time.timeScale = 0.0f;
  g.h.Step(600);
  for (auto& f : fragments) EXPECT_TRUE(f);
  g.h.engine().time.timeScale = 1.3f;
  g.h.Step(150);  // 3.25 s of game time
  for (auto& f : fragments) EXPECT_FALSE(f);
}

TEST(SavePlatform, BreaksWithoutChangingAnyCounter) {
  MainGame g;
  g.StartPlay();
  g.server->Score = -1;  // dies in the next frame
  g.h.Step(1);
  ASSERT_EQ(g.ball(), nullptr);
  const int done = g.server->DoneSegments, towers = g.server->CountTowersServer;
  const float target = g.server->TargetCamera;
  g.server->SecondChance();
  g.h.Step(1);
  ASSERT_NE(g.ball(), nullptr);
  ASSERT_TRUE(g.h.StepUntil([&] { return !With<PlatformSegmentControl>(g.h.scene()).empty(); }, 240));
  EXPECT_EQ(With<PlatformSegmentControl>(g.h.scene()).size(), 8u);
  EXPECT_EQ(g.server->DoneSegments, done);
  EXPECT_EQ(g.server->CountTowersServer, towers);
  EXPECT_EQ(g.server->TargetCamera, target);
  EXPECT_FALSE(g.server->CheckUpPlatform);
}

}  // namespace
}  // namespace rd::test
