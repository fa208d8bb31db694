// The keyboard as a player uses it: turning keys turn the tower as a drag does, the confirm
// key presses the main button of whatever screen shows.
#include "platform/ui/keyboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "harness/case_names.h"
#include "harness/main_game.h"
#include "platform/input/input.h"
#include "platform/ui/components.h"

namespace rd {
namespace {

using Key = KeyboardControl::Key;

// Rotates the x axis and reads its direction in the horizontal plane. A turn by a about y takes it
// to (cos a, 0, -sin a), hence the minus on z. The result wraps at 180 degrees, so turns are
// measured with AngleDiff and not by plain subtraction.
float Yaw(const test::MainGame& g) {
  const Vector3 x = g.tower()->transform()->rotation() * Vector3{1, 0, 0};
  return std::atan2(-x.z, x.x) * 180.0f / 3.14159265f;
}

// Measures the same tower turned by a held key and by a real pointer drag, so that the two can be
// compared in degrees.
class KeyboardTurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g.StartPlay();
    keys = g.h.engine().GetSystem<KeyboardControl>();
    ASSERT_NE(keys, nullptr);
  }
  /// Holds `key` for the press frame and `moves` turning frames, then lets go; the turn in degrees.
  float Hold(Key key, int moves) {
    const float before = Yaw(g);
    keys->SetHeld(key, true);
    g.h.Step(1 + moves);
    keys->SetHeld(key, false);
    // Gives the system a frame to see the key go up, so the next hold or drag starts from a
    // released pointer.
    g.h.Step(1);
    return test::AngleDiff(before, Yaw(g));
  }
  // The reference for Hold: a pointer drag of dx pixels spread over the given frames.
  float DragTurn(float dx, int frames) {
    const float before = Yaw(g);
    g.Drag(dx, frames);
    return test::AngleDiff(before, Yaw(g));
  }
  test::MainGame g;
  KeyboardControl* keys = nullptr;
};

TEST_F(KeyboardTurnTest, AHeldKeyTurnsAsFarAsADragOfTheSameFrames) {
  constexpr int kFrames = 12;
  // The distance the key covers in the same frames, so both ways move the pointer equally far.
  constexpr float kPixels = KeyboardControl::kTurnPixelsPerFrame * kFrames;
  // Turning right lowers the yaw, which is why the limit below is negative.
  const float right = Hold(Key::TurnRight, kFrames);
  EXPECT_NEAR(right, DragTurn(kPixels, kFrames), 1e-3f);
  EXPECT_LT(right, -20.0f) << "a fifth of a second turns the tower by a good step";
  const float left = Hold(Key::TurnLeft, kFrames);
  EXPECT_NEAR(left, DragTurn(-kPixels, kFrames), 1e-3f);
  EXPECT_NEAR(left, -right, 1e-3f);
  // Both held: they cancel, and nothing turns.
  keys->SetHeld(Key::TurnLeft, true);
  // Compared with exactly 0: the two directions must cancel in full, not leave a small drift.
  EXPECT_EQ(Hold(Key::TurnRight, kFrames), 0.0f);
  // Hold lets go of the right key itself; the left one was pressed here and has to be released
  // here.
  keys->SetHeld(Key::TurnLeft, false);
}

// Pointer and keys share one simulated pointer, so only one of them may hold it at a time. The
// finger came first and keeps it, even though the key is pressed later.
TEST_F(KeyboardTurnTest, AFingerOnThePointerHasItAndTheKeysWait) {
  Input::MovePointer(g.DragPoint());
  Input::SetPointerDown(true);
  g.h.Step(1);
  const float before = Yaw(g);
  keys->SetHeld(Key::TurnRight, true);
  g.h.Step(5);
  EXPECT_EQ(Yaw(g), before);
  EXPECT_FALSE(keys->dragging());
  // The finger lifts: the key, still held, takes the pointer from the next frame on.
  Input::SetPointerDown(false);
  // Two frames: the first sees the finger gone, the second has the key holding the pointer.
  g.h.Step(2);
  EXPECT_TRUE(keys->dragging());
  g.h.Step(3);
  keys->SetHeld(Key::TurnRight, false);
  g.h.Step(1);
  EXPECT_LT(test::AngleDiff(before, Yaw(g)), 0.0f);
  // Once the key is up, the pointer it was holding must be up too, or the game would go on seeing
  // a press.
  EXPECT_FALSE(Input::GetMouseButton(0));
}

// A turning key works by pressing the pointer on the drag surface. While paused, the continue
// button lies there, and a press on it would resume the game.
TEST_F(KeyboardTurnTest, PausedTheKeysPressNothingThatCoversTheSurface) {
  g.h.engine().SetAppPaused(true);
  g.h.Step(1);
  // Makes sure the button really is showing; without it the checks below would prove nothing.
  ASSERT_TRUE(g.server->ContinueButton->activeSelf());
  const float before = Yaw(g);
  EXPECT_EQ(Hold(Key::TurnRight, 10), 0.0f);
  // The continue button over the surface's centre was not pressed by the turning key.
  EXPECT_EQ(g.h.engine().time.timeScale, 0.0f);
  EXPECT_TRUE(g.server->ContinueButton->activeSelf());
  EXPECT_EQ(Yaw(g), before);
}

// One screen of the game: how to reach it, the button Enter presses there, what that did.
struct Screen {
  const char* name;
  // Runs after Start, so it begins at the start screen and leads on from there.
  std::function<void(test::MainScene&)> reach;
  const char* mainButton;  // null: the screen has none
  // Runs one frame after the confirm key and looks at the effect in the game or in the saved file.
  std::function<void(test::MainScene&)> check;
};

// Combines the main scene fixture with a table row, so the lambdas of a row get the running test
// itself to work on.
class ConfirmTest : public test::MainScene, public ::testing::WithParamInterface<Screen> {
  void TestBody() override {}
};

// First checks which button is chosen, then that confirming really presses it. The second part
// also runs where there is no button, to show that the key then changes nothing.
TEST_P(ConfirmTest, EnterPressesTheMainButtonOfTheScreen) {
  const Screen& s = GetParam();
  Start();
  s.reach(*this);
  GameObject* main = KeyboardControl::MainButton(h.engine());
  if (!s.mainButton) {
    // The message reads main->name, which is fine with a null main because gtest builds it only
    // when the check fails, and then main is not null.
    EXPECT_EQ(main, nullptr) << main->name;
  } else {
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->name, s.mainButton);
  }
  h.engine().GetSystem<KeyboardControl>()->Confirm();
  // The effects are checked after one more frame, when the press has been handled.
  h.Step(1);
  s.check(*this);
}

// Leaves the start screen. It is the whole way to the Play row and the first step of the later
// ones.
void Play(test::MainScene& t) { t.Press("StartButton"); }

// The last two screens are reached by calling the server directly instead of playing a level, with
// the ball removed first.
INSTANTIATE_TEST_SUITE_P(Screens, ConfirmTest,
                         ::testing::Values(Screen{"StartScreen", [](auto&) {}, "StartButton",
                                                  [](auto& t) {
                                                    EXPECT_FALSE(t.Shown(t.server->StartButton));
                                                    EXPECT_TRUE(t.Shown(t.server->ObjectsInGame[5]));
                                                  }},
                                           Screen{"Play", Play, nullptr,
                                                  [](auto& t) {
                                                    // Still the running game's scale: with no main
                                                    // button, confirming neither paused nor restarted
                                                    // anything.
                                                    EXPECT_EQ(t.h.engine().time.timeScale, 1.3f);
                                                    EXPECT_TRUE(t.Shown(t.server->ObjectsInGame[5]));
                                                  }},
                                           Screen{"Pause",
                                                  [](auto& t) {
                                                    Play(t);
                                                    t.h.engine().SetAppPaused(true);
                                                    t.h.Step(1);
                                                  },
                                                  "ContinueButton",
                                                  [](auto& t) {
                                                    // The scale is back from 0 to 1.3, so the game runs
                                                    // again and not just the button is gone.
                                                    EXPECT_EQ(t.h.engine().time.timeScale, 1.3f);
                                                    EXPECT_FALSE(t.Shown(t.server->ContinueButton));
                                                  }},
                                           Screen{"GameOver",
                                                  [](auto& t) {
                                                    Play(t);
                                                    t.RemoveBall();
                                                    t.server->GameOver();
                                                    t.h.Step(1);
                                                  },
                                                  "RestartButton",
                                                  [](auto& t) { EXPECT_TRUE(t.ReadFile().RestartGameBoolSave); }},
                                           Screen{"EndOfLevel",
                                                  [](auto& t) {
                                                    Play(t);
                                                    t.RemoveBall();
                                                    t.server->PassedTLevel();
                                                    // Saved before confirming, so the flags read back
                                                    // below come on top of a finished level.
                                                    t.server->SaveParametrs();
                                                    t.h.Step(1);
                                                  },
                                                  "NextLevelButton",
                                                  [](auto& t) {
                                                    EXPECT_TRUE(t.ReadFile().NextLevelBoolSave);
                                                    // The two flags tell apart what follows the reload;
                                                    // going on to the next level must not also ask for a
                                                    // restart.
                                                    EXPECT_FALSE(t.ReadFile().RestartGameBoolSave);
                                                  }}),
                         test::RowName{});

}  // namespace
}  // namespace rd
