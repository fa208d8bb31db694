// The window as a desktop player meets it: keys, fullscreen, quitting, its icon and minimum
// size, and the place it reopens at.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "harness/harness.h"
#include "harness/run_binary.h"
#include "platform/backend/sdl/app_icon.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/backend/sdl/window_place.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/components.h"
#include "platform/ui/keyboard.h"

namespace rd {
namespace {

void UseOffscreen() {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

// The Main scene in a window, keys pushed as SDL would deliver them.
class WindowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseOffscreen();
    ASSERT_TRUE(h_.Load("Main"));
    WindowOptions o;
    o.noVsync = true;
    std::string error;
    ASSERT_TRUE(window_.Open(h_.engine(), o, error)) << error;
    h_.Step(2);
    ASSERT_TRUE(window_.PollEvents());
  }
  /// Polls and runs one frame; false once the window asked to close.
  bool Frame() {
    bool open = window_.PollEvents();
    h_.Step();
    return open;
  }
  float Yaw() {
    GameObject* tower = h_.scene().FindWithTag("AllSegments");
    const Vector3 x = tower->transform()->rotation() * Vector3{1, 0, 0};
    return std::atan2(-x.z, x.x) * 180.0f / 3.14159265f;
  }
  bool Shown(const char* name) { return h_.Find(name) != nullptr; }

  test::Harness h_;
  SdlWindow window_;
};

TEST_F(WindowKeysTest, EnterStartsAndTheTurningKeysTurnTheTowerBothWays) {
  ASSERT_TRUE(Shown("StartButton"));
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN));
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(Shown("StartButton"));
  ASSERT_TRUE(Shown("DragSurface"));

  struct Turn {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    int sign;  // a right turn lowers the yaw about +y
  };
  for (Turn t : {Turn{SDL_SCANCODE_RIGHT, SDLK_RIGHT, -1}, Turn{SDL_SCANCODE_D, SDLK_d, -1},
                 Turn{SDL_SCANCODE_LEFT, SDLK_LEFT, 1}, Turn{SDL_SCANCODE_A, SDLK_a, 1}}) {
    SCOPED_TRACE(SDL_GetScancodeName(t.scancode));
    const float before = Yaw();
    Push(Key(SDL_KEYDOWN, t.scancode, t.sym));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(Frame());
    Push(Key(SDL_KEYUP, t.scancode, t.sym));
    ASSERT_TRUE(Frame());
    const float turned = Yaw() - before;
    EXPECT_GT(turned * static_cast<float>(t.sign), 5.0f);
    // Let go: the tower stands still.
    const float after = Yaw();
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Yaw(), after);
  }
}

TEST_F(WindowKeysTest, LosingFocusLetsGoOfAHeldKey) {
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE));  // Space starts as Enter does
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Shown("DragSurface"));
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT));
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(h_.engine().GetSystem<KeyboardControl>()->dragging());
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(lost);
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(h_.engine().GetSystem<KeyboardControl>()->dragging());
}

TEST_F(WindowKeysTest, TheMouseCannotJumpAKeyDragButAPressTakesThePointerOver) {
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN));
  ASSERT_TRUE(Frame());
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_D, SDLK_d));
  ASSERT_TRUE(Frame());
  auto* keys = h_.engine().GetSystem<KeyboardControl>();
  ASSERT_TRUE(keys->dragging());
  const Vector2 held = Input::PointerPosition();
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 3;
  move.motion.y = 4;
  Push(move);
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_EQ(Input::PointerPosition(), held) << "a nudge of the mouse must not jump the keys' pointer";
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_LEFT;
  press.button.x = 100;
  press.button.y = 500;
  Push(press);
  ASSERT_TRUE(window_.PollEvents());
  EXPECT_FALSE(keys->dragging());
  EXPECT_EQ(Input::PointerPosition(), (Vector2{100, 500}));
  EXPECT_TRUE(Input::GetMouseButton(0));
}

TEST_F(WindowKeysTest, F11SwitchesFullscreenBothWaysAndCtrlQQuits) {
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(w), "ringdrop");
  auto fullscreen = [&] {
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  };
  ASSERT_FALSE(fullscreen());
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_F11, SDLK_F11));
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(fullscreen());
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_F11, SDLK_F11));
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(fullscreen());
  // Q alone is no shortcut; with Ctrl it closes the window.
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_q));
  EXPECT_TRUE(Frame());
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL));
  EXPECT_FALSE(Frame());
}

// A player's window: its minimum size, and the place it had, kept in the data directory.
TEST(PlayerWindowTest, ReopensWithTheSizeItWasLeftAtAndKeepsAMinimum) {
  UseOffscreen();
  test::TempDir data;
  const std::string place = data.path() + "/window.json";
  auto open = [&](auto&& inside) {
    test::Harness h;
    h.LoadEmpty();
    SdlWindow window;
    WindowOptions o;
    o.noVsync = true;
    o.fitDisplay = true;
    o.placeFile = place;
    std::string error;
    ASSERT_TRUE(window.Open(h.engine(), o, error)) << error;
    inside(SDL_GL_GetCurrentWindow());
  };
  open([](SDL_Window* w) {
    int mw = 0, mh = 0;
    SDL_GetWindowMinimumSize(w, &mw, &mh);
    EXPECT_EQ(mw, 320);
    EXPECT_EQ(mh, 480);
    SDL_SetWindowSize(w, 640, 700);  // the offscreen display is 1024 x 768
  });
  std::optional<WindowPlace> kept = ReadWindowPlace(place);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->width, 640);
  EXPECT_EQ(kept->height, 700);
  EXPECT_FALSE(kept->fullscreen);
  open([](SDL_Window* w) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    EXPECT_EQ(ww, 640);
    EXPECT_EQ(wh, 700);
  });
  EXPECT_FALSE(std::filesystem::exists(place + ".tmp"));
}

// A dense display (here an X server whose desktop scales by two) gets a window with twice the
// pixels, shrunk to fit the screen; a plain one the usual size. The game opens at the size it
// works out and keeps it on exit, which is what the kept file shows.
TEST(PlayerWindowTest, ADenseDisplayOpensAWindowWithMorePixels) {
  struct Case {
    const char* scale;
    int width, height;
  };
  for (Case c : {Case{"", 540, 960}, Case{"2", 810, 1440}}) {
    SCOPED_TRACE(c.scale);
    test::TempDir data;
    test::RunResult r = test::RunProcess(
        {"xvfb-run", "-a", "-s", "-screen 0 2560x1600x24", RINGDROP_BINARY, "--frames", "5", "--data-dir", data.path()},
        // HOME too: X resources of the one running the tests (an Xft.dpi) stay out of it.
        {std::string("GDK_SCALE=") + c.scale, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "HOME=" + data.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::optional<WindowPlace> kept = ReadWindowPlace(data.path() + "/window.json");
    ASSERT_TRUE(kept.has_value()) << r.err;
    EXPECT_EQ(kept->width, c.width);
    EXPECT_EQ(kept->height, c.height);
  }
}

TEST(WindowPlaceTest, AKeptPlaceRoundTripsAndABadFileIsSaidAndIgnored) {
  test::TempDir data;
  const std::string path = data.path() + "/sub/window.json";
  const WindowPlace p{-40, 30, 900, 1100, true, false};
  ASSERT_TRUE(WriteWindowPlace(path, p));
  EXPECT_EQ(ReadWindowPlace(path), p);
  EXPECT_FALSE(ReadWindowPlace(data.path() + "/none.json").has_value());

  std::vector<std::string> lines;
  Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  for (const char* bad : {"{not json", R"({"x": 0, "y": 0, "width": 0, "height": 10})",
                          R"({"x": 0, "y": 0, "width": 99999999, "height": 10})", R"({"x": 0, "y": 0, "width": 10})"}) {
    std::ofstream(path) << bad;
    EXPECT_FALSE(ReadWindowPlace(path).has_value()) << bad;
  }
  Log::SetSink(nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "window: " + path + " is unreadable, moved to " + path + ".unreadable; opening at the default place");
  // The last bad file is kept as it was.
  std::ifstream aside(path + ".unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), R"({"x": 0, "y": 0, "width": 10})");
}

TEST(WindowPlaceTest, AKeptPlaceMustStillBeOnADisplay) {
  const std::vector<DesktopRect> displays = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
  struct Case {
    WindowPlace kept;
    std::optional<WindowPlace> opened;
  };
  const Case cases[] = {
      {{100, 80, 540, 960}, WindowPlace{100, 80, 540, 960}},
      // On the second display, and too tall for it: kept there, no taller than it.
      {{2000, 10, 540, 1400}, WindowPlace{2000, 10, 540, 1024}},
      // The display it stood on is gone, or only a sliver of its title bar shows.
      {{3500, 100, 540, 960}, std::nullopt},
      {{-500, 100, 530, 960}, std::nullopt},
      {{100, 1040, 540, 960}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = PlaceOnDisplays(c.kept, displays, 320, 480);
    EXPECT_EQ(got, c.opened) << c.kept.x << "," << c.kept.y;
  }
}

TEST(WindowPlaceTest, DenseDisplaysGetABiggerWindowThatStillFits) {
  const std::pair<float, float> densities[] = {{0, 1},      {-5, 1},  {NAN, 1}, {96, 1},  {110, 1.25f},
                                               {144, 1.5f}, {192, 2}, {288, 3}, {2000, 4}};
  for (auto [dpi, density] : densities) EXPECT_EQ(DisplayDensity(dpi), density) << dpi;
  int w = 540, h = 960;
  ScaleToDisplay(w, h, 2.0f, {0, 0, 3840, 2160});
  EXPECT_EQ(w, 1080);  // 1920 high fits 90% of 2160
  EXPECT_EQ(h, 1920);
  w = 540, h = 960;
  ScaleToDisplay(w, h, 2.0f, {0, 0, 2560, 1600});
  EXPECT_EQ(w, 810);
  EXPECT_EQ(h, 1440);
}

TEST(AppIconTest, TheIconIsOpaqueInTheMiddleAndSeeThroughInTheCornerAtEverySize) {
  for (int size : {16, 48, 256}) {
    std::vector<std::uint8_t> px = AppIconPixels(size);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(size * size * 4));
    EXPECT_EQ(px[3], 0) << "the corner is see-through at " << size;
    const std::size_t centre = (static_cast<std::size_t>(size / 2) * size + size / 2) * 4;
    EXPECT_EQ(px[centre + 3], 255) << size;
  }
}

}  // namespace
}  // namespace rd
