// Turning the tower by dragging the drag surface, as a thumb would.
#include <gtest/gtest.h>

#include <cmath>

#include "game/field/MoveAll.h"
#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "harness/main_game.h"
#include "platform/input/input.h"
#include "platform/physics/components.h"
#include "platform/scene/scene.h"
#include "platform/ui/components.h"

namespace rd::test {
namespace {

class DragTest : public ::testing::Test {
 protected:
  void SetUp() override { g.StartPlay(); }
  // The tower's turn about the vertical, in degrees (positive turns +x towards -z).
  float Yaw() const {
    const rd::Vector3 x = g.tower()->transform()->rotation() * rd::Vector3{1, 0, 0};
    return std::atan2(-x.z, x.x) * 180.0f / 3.14159265f;
  }
  MainGame g;
};

TEST_F(DragTest, AStillPointerTurnsNothing) {
  const float before = Yaw();
  g.Drag(0.0f, 20);
  EXPECT_EQ(Yaw(), before);
}

TEST_F(DragTest, TheTurnIsFrameTimeTimesMovementTimesWidthTimesAnEighth) {
  const float before = Yaw();
  g.Drag(100.0f, 10);  // 10 pixels a frame: "Mouse X" 1.0 at the default sensitivity
  const float t = g.h.engine().time.deltaTime;
  const float perFrame = t * (1.0f * 1080.0f * 0.125f);
  // A right drag turns about the downward axis: the yaw about +y falls.
  EXPECT_NEAR(AngleDiff(before, Yaw()), -10.0f * perFrame, 0.01f);
}

TEST_F(DragTest, TwiceTheWidthTurnsTwiceAsFar) {
  float before = Yaw();
  g.Drag(60.0f, 6);
  const float narrow = AngleDiff(before, Yaw());
  g.dragSurface()->GetComponent<rd::RectTransform>()->width *= 2.0f;
  before = Yaw();
  g.Drag(60.0f, 6);
  EXPECT_NEAR(AngleDiff(before, Yaw()), 2.0f * narrow, 0.01f);
  EXPECT_NE(narrow, 0.0f);
}

TEST_F(DragTest, PausedTheTowerDoesNotTurn) {
  g.h.engine().time.timeScale = 0.0f;
  const float before = Yaw();
  g.Drag(150.0f, 10);
  EXPECT_EQ(Yaw(), before);
}

TEST_F(DragTest, TheReverseDragReversesTheTurn) {
  const float before = Yaw();
  g.Drag(80.0f, 8);
  const float there = AngleDiff(before, Yaw());
  g.Drag(-80.0f, 8);
  EXPECT_NEAR(AngleDiff(before, Yaw()), 0.0f, 0.01f);
  EXPECT_LT(there, 0.0f);
}

TEST_F(DragTest, DraggingRightMovesTheNearFaceRight) {
  // The point of the tower nearest the camera (which looks from -z).
  rd::Transform* t = g.tower()->transform();
  const rd::Vector3 local = t->InverseTransformPoint({0, 2.5f, -2.5f});
  g.Drag(60.0f, 6);
  EXPECT_GT(t->TransformPoint(local).x, 0.2f);
}

TEST_F(DragTest, TheButtonMustBeHeld) {
  // A move with the pointer up turns nothing even when the surface is called.
  const float before = Yaw();
  rd::Input::MovePointer(g.DragPoint());
  g.h.Step(1);
  rd::Input::MovePointer({g.DragPoint().x + 50.0f, g.DragPoint().y});
  g.h.Step(1);
  g.dragSurface()->GetComponent<MoveAll>()->OnPointerDrag();
  EXPECT_EQ(Yaw(), before);
}

// A ring far below the ball is turned while nothing is near it; when the ball comes down
// it meets the piece that is under it now, not the one that was there before the turn.
TEST(DragFarRing, ALowerRingTurnedOutOfReachIsMetWhereItIs) {
  MainGame g;
  g.Start();
  SaveLoad& save = *g.save;
  save.LevelLoad = 7;
  save.LevelMultipillerLoad = 1000;
  save.CountTowersLoad = 2;
  save.LetChanceLoad = 100000;  // no obstacles in the way
  save.RestartGameBoolLoad = true;
  save.Save();
  g.h.engine().LoadScene("Main");
  ASSERT_TRUE(g.h.StepUntil([&] { return g.ball() != nullptr; }, 3));
  g.Bind();
  ASSERT_EQ(g.server->CountTowersServer, 2);
  auto* body = g.ball()->GetComponent<rd::Rigidbody>();
  body->useGravity = false;
  body->SetVelocity({0, 0, 0});
  // Take the first ring and its floor away; the ball waits high above the second.
  for (auto* p : g.Ring(0)) g.h.scene().Destroy(p);
  g.h.scene().Destroy(g.PlatformOf(0));
  g.h.Step(60);
  g.TurnBallTo(270.0f);  // the trampoline at 72 was under the ball, now the piece at 252 is
  ASSERT_TRUE(g.StepUntilBounce(400));
  for (auto* p : g.Ring(0)) {
    auto* s = p->GetComponent<SegmentControl>();
    const bool touched = s ? s->TouchinSegment : p->GetComponent<Tramplin>()->TouchinSegment;
    EXPECT_EQ(touched, MainGame::StartAngle(*p) > 251.0f && MainGame::StartAngle(*p) < 253.0f)
        << "piece at " << MainGame::StartAngle(*p);
  }
}

}  // namespace
}  // namespace rd::test
