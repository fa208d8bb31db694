// The canvas system on the real game scene: the settings bar's clips and the drag surface.
#include <gtest/gtest.h>

#include <cmath>

#include "harness/harness.h"
#include "platform/input/input.h"
#include "platform/ui/canvas_system.h"

namespace rd::test {
namespace {

// Uses the game's Main scene, so renaming an object there breaks these tests.
class MainCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.Load("Main"));
    h.Step(2);
    canvas = h.engine().GetSystem<CanvasSystem>();
  }
  // Whether a press at the element's centre lands on it.
  bool Pressable(const std::string& name) {
    GameObject* o = h.Find(name);
    if (!o) return false;
    auto r = canvas->WindowRectOf(*o);
    // The hit must be this very object, so an element that is covered by another, or that a child
    // on top of it would catch for, does not count as pressable.
    return r && canvas->HitTest({r->x + r->width * 0.5f, r->y + r->height * 0.5f}) == o;
  }
  // Returns false when the object has no Animator or its clip is still running when the 120 steps
  // are used up.
  bool WaitForClip(const std::string& object) {
    auto* a = h.Get<Animator>(object);
    return a && h.StepUntil([&] { return !a->isPlaying(); }, 120);
  }
  Harness h;
  CanvasSystem* canvas = nullptr;
};

// While folded the bar has y scale 0, so the toggles inside it have no height to hit. The test
// goes through a full round of opening and closing.
TEST_F(MainCanvasTest, TheSettingsBarUnfoldsAndOnlyThenAreItsTogglesPressable) {
  auto* bar = h.Get<Animator>("SettingBarImage");
  ASSERT_NE(bar, nullptr);
  for (const char* toggle : {"MusicButton", "SoundButton", "VibroButton"})
    EXPECT_FALSE(Pressable(toggle)) << toggle << " while the bar is folded";

  ASSERT_TRUE(h.Tap("SettingButton"));
  EXPECT_EQ(bar->currentClip(), "SettingBarOpen");
  // The toggles are checked after the clip has ended, since they are still growing while it plays.
  ASSERT_TRUE(WaitForClip("SettingBarImage"));
  EXPECT_EQ(bar->transform()->localScale(), (Vector3{1, 1, 1}));
  for (const char* toggle : {"MusicButton", "SoundButton", "VibroButton"}) EXPECT_TRUE(Pressable(toggle)) << toggle;

  ASSERT_TRUE(h.Tap("SettingButton"));
  EXPECT_EQ(bar->currentClip(), "SettingBarClose");
  ASSERT_TRUE(WaitForClip("SettingBarImage"));
  EXPECT_EQ(bar->transform()->localScale().y, 0.0f);
  EXPECT_FALSE(Pressable("MusicButton"));
}

TEST_F(MainCanvasTest, DraggingTheSurfaceTurnsTheTowerByTheFrameTimeTheMovementAndTheWidth) {
  ASSERT_TRUE(h.Tap("StartButton"));
  h.Step(2);
  // Anything lying over the centre of the surface would catch the press, and the turn measured
  // below would be zero.
  ASSERT_TRUE(Pressable("DragSurface")) << "nothing lies over the drag surface during play";
  GameObject* tower = h.scene().FindWithTag("AllSegments");
  ASSERT_NE(tower, nullptr);
  Quaternion before = tower->transform()->localRotation();
  ASSERT_TRUE(h.Drag("DragSurface", 120, 20));
  Quaternion after = tower->transform()->localRotation();
  // 20 frames of 6 px (0.6 axis units) on a surface 1080 wide, at 1/60 s x the time scale.
  float perFrame = (Harness::kFrameSeconds * h.engine().time.timeScale) * (0.6f * 1080.0f * 0.125f);
  // The rotation that leads from before to after, whatever the tower's starting angle was.
  Quaternion turn = after * before.Inverse();
  // The angle of a quaternion is 2 * acos(|w|). The absolute value is needed because q and -q are
  // the same rotation, and min keeps rounding from pushing the argument above 1, where acos gives
  // NaN.
  float degrees = 2.0f * std::acos(std::min(1.0f, std::fabs(turn.w))) * 180.0f / 3.14159265f;
  // At a time scale of 1.3 a frame turns 1.3 / 60 * 81 = 1.755 degrees, so 20 frames make 35.1.
  EXPECT_NEAR(degrees, 20 * perFrame, 0.05f);
}

TEST_F(MainCanvasTest, AnyWindowShapeFillsTheOverlaysAndTheDragSurfaceWhileControlsStayInTheirColumn) {
  struct Shape {
    int width, height;
  };
  // One window wider than the canvas, one taller, and one of exactly its shape.
  for (Shape w : {Shape{1920, 1080}, Shape{540, 1400}, Shape{540, 960}}) {
    SCOPED_TRACE(std::to_string(w.width) + " x " + std::to_string(w.height));
    canvas->SetViewport(w.width, w.height);
    const float W = static_cast<float>(w.width), H = static_cast<float>(w.height);
    // Half a pixel of slack on each side absorbs rounding. A missing object or rect gives false.
    auto covers = [&](const char* name) {
      GameObject* o = h.FindAny(name);
      auto r = o ? canvas->WindowRectOf(*o) : std::nullopt;
      return r && r->x <= 0.5f && r->y <= 0.5f && r->x + r->width >= W - 0.5f && r->y + r->height >= H - 0.5f;
    };
    EXPECT_TRUE(covers("GrayPanel"));
    EXPECT_TRUE(covers("DragSurface"));
    EXPECT_TRUE(covers("BallPanel")) << "the store's backdrop";
    // The top band spans the window's width and starts at its top edge.
    auto band = canvas->WindowRectOf(*h.FindAny("PlayFrame"));
    ASSERT_TRUE(band);
    EXPECT_LE(band->x, 0.5f);
    EXPECT_GE(band->x + band->width, W - 0.5f);
    EXPECT_LE(band->y, 0.5f);
    // The controls keep their places in the letterboxed 9:16 column.
    CanvasFit fit = canvas->FitFor();
    auto start = canvas->WindowRectOf(*h.Find("StartButton"));
    ASSERT_TRUE(start);
    // At 1920 x 1080 the scale is 0.5625, so the button is 450 pixels wide and centred at 960.
    EXPECT_NEAR(start->width, 800.0f * fit.scale, 0.01f);
    EXPECT_NEAR(start->x + start->width * 0.5f, W * 0.5f, 0.01f);
  }
  // In a wide window a drag at the far left of the window turns the tower.
  canvas->SetViewport(1920, 1080);
  ASSERT_TRUE(h.Tap("StartButton"));
  h.Step(2);
  GameObject* tower = h.scene().FindWithTag("AllSegments");
  ASSERT_NE(tower, nullptr);
  // The left bar is 656.25 pixels wide here, so x = 20 is far outside the canvas column, and still
  // the surface has to catch it.
  EXPECT_EQ(canvas->HitTest({20, 540}), h.Find("DragSurface"));
  Quaternion before = tower->transform()->localRotation();
  // Sets the pointer in window pixels directly, because the point lies outside the canvas.
  Input::MovePointer({20, 540});
  Input::SetPointerDown(true);
  h.Step();
  for (int i = 0; i < 10; ++i) {
    h.MovePointerBy(8);
    h.Step();
  }
  h.Release();
  h.Step();
  Quaternion turn = tower->transform()->localRotation() * before.Inverse();
  // A |w| of 0.99999 is a turn of about half a degree, so anything smaller counts as not turned.
  EXPECT_LT(std::fabs(turn.w), 0.99999f) << "the tower did not turn";
}

}  // namespace
}  // namespace rd::test
