// Window events as the game sees them: mouse and touch as one pointer, focus loss,
// minimise and the back key as the app's pause.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

#include "harness/harness.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/input/input.h"
#include "platform/scene/registry.h"

namespace rd {
namespace {

/// Records the pause notices its object gets.
class PauseProbe : public Component {
  RD_COMPONENT(PauseProbe)
 public:
  std::vector<bool> notices;
  void OnApplicationPause(bool paused) override { notices.push_back(paused); }
};

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    h_.LoadEmpty();
    probe_ = h_.scene().CreateObject("Probe")->AddComponent<PauseProbe>();
    WindowOptions o;
    o.noVsync = true;
    std::string error;
    ASSERT_TRUE(window_.Open(h_.engine(), o, error)) << error;
    h_.Step();  // the probe is created: pause notices go to created components
    ASSERT_TRUE(window_.PollEvents());
    probe_->notices.clear();
  }
  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }
  static SDL_Event Window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
  }
  static SDL_Event Mouse(Uint32 type, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.which = which;
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.which = which;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
    }
    return e;
  }
  static SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
  }

  test::Harness h_;
  SdlWindow window_;
  PauseProbe* probe_ = nullptr;
};

TEST_F(EventsTest, MouseAndTouchDriveOnePointer) {
  Push(Mouse(SDL_MOUSEMOTION, 100, 200));
  Push(Mouse(SDL_MOUSEBUTTONDOWN, 110, 210));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_EQ(Input::PointerPosition(), (Vector2{110, 210}));
  EXPECT_TRUE(Input::GetMouseButton(0));
  Push(Mouse(SDL_MOUSEBUTTONUP, 130, 210));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_FALSE(Input::GetMouseButton(0));

  // A mouse event SDL made up from a touch is ignored: the touch itself is read.
  Push(Mouse(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_TOUCH_MOUSEID));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_FALSE(Input::GetMouseButton(0));

  // Touch positions are fractions of the window (540 x 960).
  Push(Finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::PointerPosition(), (Vector2{270, 240}));
  // A second finger neither moves nor lifts the pointer.
  Push(Finger(SDL_FINGERDOWN, 8, 0.9f, 0.9f));
  Push(Finger(SDL_FINGERMOTION, 8, 0.1f, 0.1f));
  Push(Finger(SDL_FINGERUP, 8, 0.1f, 0.1f));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_TRUE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::PointerPosition(), (Vector2{270, 240}));
  Push(Finger(SDL_FINGERMOTION, 7, 0.6f, 0.25f));
  Push(Finger(SDL_FINGERUP, 7, 0.6f, 0.25f));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_EQ(Input::PointerPosition(), (Vector2{324, 240}));
}

TEST_F(EventsTest, FocusLossAndMinimiseAreThePauseOnce) {
  Push(Window(SDL_WINDOWEVENT_FOCUS_LOST));
  Push(Window(SDL_WINDOWEVENT_MINIMIZED));  // already paused: no second notice
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_EQ(probe_->notices, (std::vector<bool>{true}));
  Push(Window(SDL_WINDOWEVENT_RESTORED));
  Push(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_EQ(probe_->notices, (std::vector<bool>{true, false}));
  // Focus that comes without having gone tells the game nothing.
  Push(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_EQ(probe_->notices.size(), 2u);
}

TEST_F(EventsTest, TheBackKeyPausesEveryTimeAndQuitEndsTheRun) {
  for (SDL_Keycode key : {SDLK_ESCAPE, SDLK_AC_BACK, SDLK_ESCAPE}) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    Push(e);
  }
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_EQ(probe_->notices, (std::vector<bool>{true, true, true}));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  EXPECT_FALSE(window_.PollEvents());
}

}  // namespace

REFLECT_COMPONENT(PauseProbe) {}

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered = ::rd::RegisterComponents<PauseProbe>();

}  // namespace rd
