/*
 * Tests the canvas from geometry up to input: fitting the 1080 x 1920 canvas into a window,
 * placing nested rects, finding the topmost object under a point, and turning presses into clicks
 * and drags. Most tests build a small tree under one Canvas root, step once, then press, move and
 * release a simulated pointer and step again so that the canvas system sees each change. Probe
 * components count what reaches them, and a shared event log records the order of updates and
 * drags. Canvas coordinates run upwards from the bottom left, while window coordinates run
 * downwards from the top left.
 */
#include "platform/ui/canvas_system.h"

#include <gtest/gtest.h>

#include "harness/case_names.h"
#include "harness/harness.h"
#include "platform/input/input.h"
#include "platform/ui/ui_probes.h"

namespace rd::test {
namespace {

// --- layout -------------------------------------------------------------------------

struct FitCase {
  const char* name;
  int width, height;
  // The scale is window pixels per canvas unit; the offsets are the width of the left bar and the
  // height of the top bar, in window pixels.
  float scale, offsetX, offsetY;
};

class CanvasFitTest : public ::testing::TestWithParam<FitCase> {};

// Checks the fit itself, then the mapping of two opposite corners, then that a point mapped to the
// window and back returns unchanged.
TEST_P(CanvasFitTest, ScalesUniformlyAndCentresTheCanvasInTheWindow) {
  const FitCase& c = GetParam();
  CanvasFit f = CanvasFit::Of(1080, 1920, c.width, c.height);
  EXPECT_FLOAT_EQ(f.scale, c.scale);
  EXPECT_NEAR(f.offsetX, c.offsetX, 1e-3);
  EXPECT_NEAR(f.offsetY, c.offsetY, 1e-3);
  // Canvas corners land on the letterbox edges; y flips (canvas up, window down).
  Vector2 topLeft = f.ToWindow({0, 1920});
  Vector2 bottomRight = f.ToWindow({1080, 0});
  EXPECT_NEAR(topLeft.x, c.offsetX, 1e-3);
  EXPECT_NEAR(topLeft.y, c.offsetY, 1e-3);
  EXPECT_NEAR(bottomRight.x, c.width - c.offsetX, 1e-2);
  EXPECT_NEAR(bottomRight.y, c.height - c.offsetY, 1e-2);
  // The point is off centre on both axes, so a swapped axis or a missed flip would show.
  Vector2 back = f.ToCanvas(f.ToWindow({123, 456}));
  EXPECT_NEAR(back.x, 123, 1e-3);
  EXPECT_NEAR(back.y, 456, 1e-3);
}

// The scale is the smaller of width/1080 and height/1920, and the rest is split evenly. Square:
// 1080/1920 = 0.5625, the canvas is 607.5 wide, and each bar is (1080 - 607.5) / 2 = 236.25.
// TallPhone: 720/1080, the canvas is 1280 high, and each bar is (1600 - 1280) / 2 = 160.
INSTANTIATE_TEST_SUITE_P(
    WindowSizes, CanvasFitTest,
    ::testing::Values(FitCase{"PortraitWindow", 540, 960, 0.5f, 0, 0},               // the default portrait window
                      FitCase{"Native", 1080, 1920, 1.0f, 0, 0},                     // native
                      FitCase{"Square", 1080, 1080, 0.5625f, 236.25f, 0},            // square: bars left and right
                      FitCase{"Landscape", 1920, 1080, 0.5625f, 656.25f, 0},         // landscape
                      FitCase{"TallPhone", 720, 1600, 720.0f / 1080.0f, 0, 160.0f},  // tall phone: bars top and bottom
                      FitCase{"MinimisedWindow", 1, 1, 1.0f / 1920.0f, 0.21875f,
                              0}),  // a minimised window stays finite
    RowName{});

class CanvasTest : public ::testing::Test {
 protected:
  // The event log is shared between tests, so entries left by an earlier one are cleared here.
  void SetUp() override {
    h.LoadEmpty();
    canvas = h.engine().GetSystem<CanvasSystem>();
    ASSERT_NE(canvas, nullptr);
    root = h.scene().CreateObject("Canvas");
    root->AddComponent<Canvas>();
    UiEvents().clear();
  }

  // Creates a rect without any graphic, so by itself it catches no input. A null parent means the
  // canvas root. The anchor is a fraction of the parent's rect, and pos is the distance from that
  // point to the centre of the element, not to a corner.
  GameObject* Element(const char* name, GameObject* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
    GameObject* o = h.scene().CreateObject(name, parent ? parent : root);
    auto* rt = o->AddComponent<RectTransform>();
    rt->anchor = anchor;
    rt->width = size.x;
    rt->height = size.y;
    o->transform()->SetLocalPosition({pos.x, pos.y, 0});
    return o;
  }
  GameObject* ImageAt(const char* name, GameObject* parent, Vector2 pos, Vector2 size) {
    GameObject* o = Element(name, parent, {0.5f, 0.5f}, pos, size);
    o->AddComponent<Image>();
    return o;
  }
  // The image catches the press and the Button on the same object handles it. The click goes to
  // the counter by name, so the handler string has to match the component and method of the probe.
  Button* ButtonAt(const char* name, Vector2 pos, Vector2 size, UiClickCounter* counter) {
    GameObject* o = ImageAt(name, nullptr, pos, size);
    auto* b = o->AddComponent<Button>();
    b->target = counter->gameObject();
    b->handler = "UiClickCounter.Hit";
    return b;
  }
  // The counter sits on an object outside the canvas root, so it plays no part in layout or hit
  // testing.
  UiClickCounter* Counter() { return h.scene().CreateObject("Handlers")->AddComponent<UiClickCounter>(); }
  // Window pixels of a canvas point at the default 540 x 960 window.
  static Vector2 Px(float x, float y) { return {x * 0.5f, (1920 - y) * 0.5f}; }

  Harness h;
  CanvasSystem* canvas = nullptr;
  GameObject* root = nullptr;
};

// Follows one chain of canvas, scaled panel and child, and adds an object without a rect to show
// what it inherits.
TEST_F(CanvasTest, RectIsAnchorPlusOffsetOfTheCentreSizedByTheScalesAbove) {
  // A panel in the top-right corner, shifted in and doubled; a child at its bottom-left anchor.
  GameObject* panel = Element("Panel", nullptr, {1, 1}, {-200, -100}, {200, 100});
  panel->transform()->SetLocalScale({2, 2, 1});
  GameObject* child = Element("Child", panel, {0, 0}, {10, 20}, {30, 40});
  GameObject* group = h.scene().CreateObject("Group", panel);  // no rect: covers its parent
  group->transform()->SetLocalPosition({5, 0, 0});

  auto p = canvas->RectOf(*panel);
  ASSERT_TRUE(p);
  // The centre is at (1080 - 200, 1920 - 100) = (880, 1820) and the doubled size is 400 x 200, so
  // the lower left corner is (680, 1720).
  EXPECT_FLOAT_EQ(p->x, 1080 - 200 - 200);
  EXPECT_FLOAT_EQ(p->y, 1920 - 100 - 100);
  EXPECT_FLOAT_EQ(p->width, 400);
  EXPECT_FLOAT_EQ(p->height, 200);

  auto c = canvas->RectOf(*child);
  ASSERT_TRUE(c);
  // Offsets and sizes are in the parent's units, so the parent's scale applies to both.
  EXPECT_FLOAT_EQ(c->center().x, p->x + 10 * 2);
  EXPECT_FLOAT_EQ(c->center().y, p->y + 20 * 2);
  EXPECT_FLOAT_EQ(c->width, 60);
  EXPECT_FLOAT_EQ(c->height, 80);

  // The group takes the full 400 width of the panel, and its offset of 5 becomes 10 under the
  // panel's scale of 2.
  auto g = canvas->RectOf(*group);
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->width, p->width);
  EXPECT_FLOAT_EQ(g->center().x, p->center().x + 10);

  EXPECT_FALSE(canvas->RectOf(*h.scene().CreateObject("Loose"))) << "not under a canvas";
}

// The element covers the whole canvas, so its window rect is the letterboxed area itself. At 1080
// x 1080 that is 1080 * 0.5625 = 607.5 wide, starting at 236.25.
TEST_F(CanvasTest, WindowRectFollowsTheViewport) {
  GameObject* e = Element("E", nullptr, {0.5f, 0.5f}, {0, 0}, {1080, 1920});
  struct Case {
    int w, h;
    float x, y, width, height;
  };
  for (Case c : {Case{540, 960, 0, 0, 540, 960}, Case{1080, 1080, 236.25f, 0, 607.5f, 1080},
                 Case{720, 1600, 0, 160, 720, 1280}}) {
    // The rect is asked for straight after the change, with no frame in between.
    canvas->SetViewport(c.w, c.h);
    auto r = canvas->WindowRectOf(*e);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->x, c.x, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(r->y, c.y, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(r->width, c.width, 1e-3) << c.w << "x" << c.h;
    EXPECT_NEAR(r->height, c.height, 1e-3) << c.w << "x" << c.h;
  }
  canvas->SetViewport(1080, 1080);
  EXPECT_EQ(canvas->HitTest({100, 540}), nullptr) << "the letterbox bar is outside the canvas";
}

// --- hit testing --------------------------------------------------------------------

TEST_F(CanvasTest, HitTestFindsTheTopmostActiveTarget) {
  // The large back image spans 300 to each side of the centre and serves as the fallback: where an
  // element on top of it takes no input, the hit must fall through to it.
  GameObject* back = ImageAt("Back", nullptr, {0, 0}, {600, 600});
  GameObject* front = ImageAt("Front", nullptr, {100, 0}, {200, 200});  // later sibling: on top
  GameObject* child = ImageAt("Child", back, {-200, 0}, {100, 100});    // child: above its parent
  GameObject* clear = ImageAt("Clear", nullptr, {-200, 200}, {100, 100});
  clear->GetComponent<Image>()->raycastTarget = false;
  GameObject* label = Element("Label", nullptr, {0.5f, 0.5f}, {0, -200}, {100, 100});
  label->AddComponent<Text>();
  GameObject* box = Element("Box", nullptr, {0.5f, 0.5f}, {200, -200}, {10, 10});
  // The case at (240, -240) is 40 from the centre of the box on each axis: outside the 10 x 10
  // rect, which reaches 5, and inside the collider, which reaches 50.
  box->AddComponent<BoxCollider2D>()->size = {100, 100};  // the box, not the rect, catches
  GameObject* hidden = ImageAt("Hidden", nullptr, {-50, 0}, {50, 50});
  hidden->SetActive(false);
  GameObject* off = ImageAt("Off", nullptr, {-100, -100}, {50, 50});
  off->GetComponent<Image>()->enabled = false;

  struct Case {
    Vector2 canvasPoint;
    GameObject* expected;
  };
  // The centre of the canvas. The elements are anchored there, so each point below is this plus an
  // element's offset.
  const Vector2 c{540, 960};
  for (Case k : {Case{{c.x + 100, c.y}, front}, Case{{c.x - 100, c.y + 250}, back}, Case{{c.x - 200, c.y}, child},
                 Case{{c.x - 200, c.y + 200}, back},                              // through the clear image
                 Case{{c.x, c.y - 200}, back},                                    // a text alone catches nothing
                 Case{{c.x + 240, c.y - 240}, box}, Case{{c.x - 50, c.y}, back},  // under the inactive one
                 Case{{c.x - 100, c.y - 100}, back},                              // under the disabled image
                 Case{{c.x + 400, c.y + 400}, nullptr}}) {
    GameObject* hit = canvas->HitTestCanvas(k.canvasPoint);
    EXPECT_EQ(hit, k.expected) << "at " << k.canvasPoint.x << "," << k.canvasPoint.y << " got "
                               << (hit ? hit->name : "nothing");
  }
  // The child itself is still active; switching off its parent is enough to take it out.
  back->SetActive(false);
  EXPECT_EQ(canvas->HitTestCanvas({c.x - 200, c.y}), nullptr) << "children of an inactive object take no input";
}

// --- clicks -------------------------------------------------------------------------

TEST_F(CanvasTest, ClickOnReleaseInsideOnly) {
  UiClickCounter* counter = Counter();
  ButtonAt("Start", {0, 0}, {300, 120}, counter);
  // Lets the new objects go through a frame before the first press.
  h.Step();

  h.PressAt({540, 960});
  h.Step(3);
  EXPECT_EQ(counter->hits, 0) << "nothing happens on the press";
  h.Release();
  h.Step();
  EXPECT_EQ(counter->hits, 1);

  h.PressAt({540, 960});  // pressed inside, released outside: cancelled
  h.Step();
  // The button reaches 150 to each side of its centre, so a move of 300 takes the pointer off it.
  h.MovePointerBy(300, 0);
  h.Release();
  h.Step();
  EXPECT_EQ(counter->hits, 1);

  h.PressAt({100, 100});  // pressed outside, released inside: no click either
  h.Step();
  // This release, the next press and its release all come before a single step. The total of 2
  // means the quick tap counted once and the press that began outside added nothing.
  h.Release();
  h.PressAt({540, 960});
  h.Release();  // press and release between two frames: a quick tap still clicks
  h.Step();
  EXPECT_EQ(counter->hits, 2);
}

// The icon lies on top and is what the hit test finds, but it has no Button. The click has to
// climb to the parent that has one.
TEST_F(CanvasTest, ClickThroughAnIconReachesItsButton) {
  UiClickCounter* counter = Counter();
  Button* b = ButtonAt("Music", {0, 0}, {200, 200}, counter);
  ImageAt("Icon", b->gameObject(), {0, 0}, {100, 100});
  h.Step();
  EXPECT_TRUE(h.Tap("Icon"));
  EXPECT_EQ(counter->hits, 1);
}

TEST_F(CanvasTest, NoClickWhenNotInteractableOrGoneBeforeTheRelease) {
  UiClickCounter* counter = Counter();
  Button* b = ButtonAt("Next", {0, 0}, {300, 120}, counter);
  ImageAt("Under", nullptr, {0, -400}, {100, 100});
  h.Step();
  b->interactable = false;
  // Tap still returns true for a button that is not interactable, so its result does not tell
  // whether the handler ran. The counter does.
  EXPECT_TRUE(h.Tap("Next"));
  EXPECT_EQ(counter->hits, 0);

  b->interactable = true;
  h.PressAt({540, 960});
  h.Step();
  // Hidden between the press and the release, while the button counts as held.
  b->gameObject()->SetActive(false);
  h.Release();
  h.Step();
  EXPECT_EQ(counter->hits, 0) << "a button hidden while held does not click";
  // The held state must be dropped as well, or the button would look pressed when shown again.
  EXPECT_FALSE(b->pressed_);
}

// --- drags --------------------------------------------------------------------------

TEST_F(CanvasTest, DragCallsEveryFrameWhileHeldAfterTheUpdatesAndNoneAfterRelease) {
  GameObject* surface = ImageAt("DragSurface", nullptr, {0, 0}, {1080, 1200});
  auto* probe = surface->AddComponent<UiDragProbe>();
  probe->logUpdates = true;
  h.Step();
  // Update logging was already on during the step above, so its entry is removed before the order
  // is checked.
  UiEvents().clear();

  ASSERT_TRUE(h.Drag("DragSurface", 120, 20));
  // Press frame, 20 moving frames; the release frame has the button up.
  EXPECT_EQ(probe->drags, 21);
  // The 20 moves add up to the full 120, so the frame count affects the size of the steps but not
  // their sum.
  EXPECT_FLOAT_EQ(probe->axisSum, 120 * Input::Sensitivity());

  // In each frame the per-frame hooks run first, then the drag.
  long long first = h.engine().time.frameCount - 21;
  std::vector<std::string> expected;
  // Covers 22 frames: the press frame and 20 moving frames log an update and then a drag, and the
  // release frame logs an update alone.
  for (long long f = first; f <= first + 21; ++f) {
    expected.push_back("update " + std::to_string(f));
    if (f < first + 21) expected.push_back("drag " + std::to_string(f));
  }
  EXPECT_EQ(UiEvents(), expected);

  h.Step(10);
  EXPECT_EQ(probe->drags, 21) << "no drag after the release";

  h.PressAt({540, 960});  // held still: called with no movement
  // Five held frames bring the count from 21 to 26, while the axis sum below stays as it was.
  h.Step(5);
  EXPECT_EQ(probe->drags, 26);
  EXPECT_FLOAT_EQ(probe->axisSum, 120 * Input::Sensitivity());
  // The pointer is still down here, so hiding the surface is what stops the calls.
  surface->SetActive(false);
  h.Step(3);
  EXPECT_EQ(probe->drags, 26) << "a hidden surface takes no drag";
  h.Release();
  h.Step();
}

// The surface spans canvas heights 360 to 960. Both presses start above that, so neither may drag
// it, wherever the pointer goes afterwards.
TEST_F(CanvasTest, NoDragWhenThePressLandedElsewhere) {
  GameObject* surface = ImageAt("DragSurface", nullptr, {0, -300}, {1080, 600});
  auto* probe = surface->AddComponent<UiDragProbe>();
  ImageAt("Button", nullptr, {0, 500}, {300, 120});
  h.Step();
  h.PressAt({540, 1460});  // on the button
  h.Step();
  h.MovePointerBy(0, 600);  // slides over the surface while held
  h.Step(5);
  h.Release();
  h.Step();
  h.PressAt({1070, 1900});  // on nothing at all
  h.Step(3);
  h.Release();
  h.Step();
  EXPECT_EQ(probe->drags, 0);
}

TEST_F(CanvasTest, TheJumpToWhereATouchLandsIsNoMovement) {
  GameObject* surface = ImageAt("DragSurface", nullptr, {0, 0}, {1080, 1920});
  auto* probe = surface->AddComponent<UiDragProbe>();
  h.Step();
  h.PressAt({100, 960});
  h.Step();
  h.Release();
  h.Step();
  // The pointer jumps 800 canvas units between the touches. Counted as movement, that would turn
  // the tower as soon as a finger landed.
  h.PressAt({900, 960});  // the finger lands far from where the last touch ended
  h.Step();
  // One drag call for each of the two press frames, both with zero movement.
  EXPECT_EQ(probe->drags, 2);
  EXPECT_FLOAT_EQ(probe->axisSum, 0.0f);
  h.Release();
  h.Step();
}

}  // namespace
}  // namespace rd::test
