// The renderer in a real GL context on SDL's offscreen driver: what lands where on screen,
// how draws are grouped, particles, trails and the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "harness/harness.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/render/camera.h"
#include "platform/render/components.h"
#include "platform/render/gl/canvas_painter.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/gl/text.h"
#include "platform/render/material_library.h"
#include "platform/ui/components.h"

namespace rd {
namespace {

constexpr int kW = 216, kH = 384;

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    h_.LoadEmpty();
    GameObject* cam = h_.scene().CreateObject("Camera");
    cam->transform()->SetLocalPosition({0, 0, -10});
    camera_ = cam->AddComponent<Camera>();
    camera_->backgroundTop = camera_->backgroundBottom = Color{0.5f, 0.5f, 0.5f, 1};
    WindowOptions o;
    o.width = kW;
    o.height = kH;
    o.noVsync = true;
    std::string error;
    ASSERT_TRUE(window_.Open(h_.engine(), o, error)) << error;
  }

  /// An unlit box of a plain colour.
  GameObject* Box(const std::string& name, Vector3 at, Color c, float size = 1.0f) {
    GameObject* o = h_.scene().CreateObject(name);
    o->transform()->SetLocalPosition(at);
    auto* f = o->AddComponent<MeshFilter>();
    f->shape = "box";
    f->size = {size, size, size};
    auto* r = o->AddComponent<MeshRenderer>();
    Material* m = MaterialLibrary::GetOrCreate("RendererTest" + name);
    m->color = c;
    m->shading = "unlit";
    r->material = m;
    return o;
  }

  /// Draws a frame and reads it back.
  void Draw() {
    h_.Step();
    pixels_ = window_.ReadPixels(w_, h_px_);
  }
  std::uint32_t At(int x, int y) const {
    const unsigned char* p = pixels_.data() + (static_cast<std::size_t>(y) * w_ + x) * 3;
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  int Count(std::uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < h_px_; ++y)
      for (int x = 0; x < w_; ++x) n += At(x, y) == colour;
    return n;
  }
  /// An element of the test's canvas (made at the first), `w` by `h` reference units at `at`.
  GameObject* CanvasElement(const std::string& name, float w, float h, Vector3 at = {0, 0, 0}) {
    if (!canvas_) {
      canvas_ = h_.scene().CreateObject("Canvas");
      canvas_->AddComponent<Canvas>();
    }
    GameObject* e = h_.scene().CreateObject(name, canvas_);
    e->transform()->SetLocalPosition(at);
    auto* rt = e->AddComponent<RectTransform>();
    rt->width = w;
    rt->height = h;
    return e;
  }
  /// The blue of every pixel, summed: a red ball adds none, so a shadow shows as a drop.
  long long Blue() const {
    long long sum = 0;
    for (int y = 0; y < h_px_; ++y)
      for (int x = 0; x < w_; ++x) sum += static_cast<long long>(At(x, y) & 0xFFu);
    return sum;
  }
  const gl::RenderStats& stats() { return window_.renderer().stats(); }

  test::Harness h_;
  SdlWindow window_;
  Camera* camera_ = nullptr;
  GameObject* canvas_ = nullptr;
  std::vector<unsigned char> pixels_;
  int w_ = 0, h_px_ = 0;
};

TEST_F(RendererTest, TheCameraLooksDownItsZWithXToTheRightAndYUp) {
  Box("Right", {2, 0, 0}, {1, 0, 0, 1});
  Box("Up", {0, 2, 0}, {0, 1, 0, 1});
  Box("Behind", {0, 0, -20}, {0, 0, 1, 1});  // behind the camera: not seen
  Draw();
  ASSERT_EQ(w_, kW);
  ASSERT_EQ(h_px_, kH);
  // Where a world point lands: x = +2 is right of centre, y = +2 above it.
  EXPECT_EQ(At(kW / 2 + kW / 4, kH / 2), 0xFF0000u);
  EXPECT_EQ(At(kW / 2, kH / 2 - kH / 6), 0x00FF00u);
  EXPECT_NE(At(kW / 2 - kW / 4, kH / 2), 0xFF0000u);
  EXPECT_EQ(Count(0x0000FFu), 0);
  // The background is the camera's colour (at the bottom, below the soft glow up top).
  std::uint32_t corner = At(2, kH - 3);
  EXPECT_NEAR(static_cast<int>(corner >> 16), 128, 3);
}

TEST_F(RendererTest, DrawsAreGroupedByMaterialAndFollowTheirFilters) {
  const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  std::vector<GameObject*> boxes;
  for (int i = 0; i < 30; ++i) {
    const std::string name = std::string("B").append(std::to_string(i % 3));  // GCC 12 -Wrestrict misfires on "B" + ...
    GameObject* b = Box(name, {-3.0f + 0.2f * i, -2.0f + (i % 5), 5}, colours[i % 3], 0.3f);
    // Every third box shares one of three materials.
    b->GetComponent<MeshRenderer>()->material = MaterialLibrary::Find("RendererTestB" + std::to_string(i % 3));
    boxes.push_back(b);
  }
  Draw();
  EXPECT_EQ(stats().meshDraws, 30);
  EXPECT_EQ(stats().distinctMaterials, 3);
  EXPECT_EQ(stats().materialBinds, 3);

  // A tinted copy is a material of its own; a hidden object is not drawn at all.
  boxes[0]->GetComponent<MeshRenderer>()->OwnMaterial().color = {1, 1, 0, 1};
  boxes[1]->SetActive(false);
  Draw();
  EXPECT_EQ(stats().meshDraws, 29);
  EXPECT_EQ(stats().materialBinds, 4);
}

TEST_F(RendererTest, ChangedMeshParametersChangeWhatIsDrawn) {
  GameObject* b = Box("Grow", {0, 0, 0}, {1, 0, 1, 1}, 1.0f);
  Draw();
  int small = Count(0xFF00FFu);
  b->GetComponent<MeshFilter>()->size = {3, 3, 3};
  Draw();
  int big = Count(0xFF00FFu);
  EXPECT_GT(small, 100);
  EXPECT_GT(big, small * 5);  // about nine times the area
}

TEST_F(RendererTest, ASphereMarkedForItPutsABlobShadowOnTheGroundBelow) {
  // Looking straight down at a lit floor, a small sphere floating above it.
  camera_->transform()->SetLocalPosition({0, 8, 0});
  camera_->transform()->SetLocalRotation(Quaternion::Euler(90, 0, 0));
  GameObject* floor = Box("Floor", {0, 0, 0}, {0.8f, 0.8f, 0.8f, 1}, 1.0f);
  floor->GetComponent<MeshFilter>()->size = {12, 1, 12};
  floor->GetComponent<MeshRenderer>()->material->shading = "lit";
  GameObject* ball = Box("Ball", {0, 1.5f, 0}, {1, 0, 0, 1}, 1.0f);
  auto* shape = ball->GetComponent<MeshFilter>();
  shape->shape = "sphere";
  shape->radius = 0.25f;
  Draw();
  const long long without = Blue();
  ball->GetComponent<MeshRenderer>()->blobShadow = true;
  Draw();
  const long long with = Blue();
  EXPECT_LT(with, without);
  // Only spheres cast it.
  shape->shape = "box";
  Draw();
  const long long boxWith = Blue();
  ball->GetComponent<MeshRenderer>()->blobShadow = false;
  Draw();
  EXPECT_EQ(boxWith, Blue());
}

TEST_F(RendererTest, OnlyMeshesWithinTheBallsReachAreDrawnWithItsShadow) {
  camera_->transform()->SetLocalPosition({0, 8, 0});
  camera_->transform()->SetLocalRotation(Quaternion::Euler(90, 0, 0));
  // A floor stretched by its transform, whose middle is far off to the right but which
  // runs under the ball.
  GameObject* floor = Box("LongFloor", {5, 0, 0}, {0.8f, 0.8f, 0.8f, 1}, 1.0f);
  floor->transform()->SetLocalScale({16, 1, 3});
  floor->GetComponent<MeshRenderer>()->material->shading = "lit";
  // Out of the shadow's reach: deep below the ball, beside it, and above it.
  Box("Deep", {-1, -4, 2.5f}, {0, 0, 1, 1}, 0.5f);
  Box("Aside", {-1, 0, -3}, {0, 0, 1, 1}, 0.5f);
  Box("Above", {-1, 4, 0.6f}, {0, 0, 1, 1}, 0.5f);
  GameObject* ball = Box("Ball", {-1, 3, 0}, {1, 0, 0, 1}, 1.0f);
  ball->GetComponent<MeshFilter>()->shape = "sphere";
  ball->GetComponent<MeshFilter>()->radius = 0.25f;
  Draw();
  const long long without = Blue();
  ball->GetComponent<MeshRenderer>()->blobShadow = true;
  Draw();
  EXPECT_LT(Blue(), without);
  EXPECT_EQ(stats().meshDraws, 5);
  EXPECT_EQ(stats().drawsWithoutShadow, 3);
  // Without a ball nothing pays for the shadow.
  ball->SetActive(false);
  Draw();
  EXPECT_EQ(stats().drawsWithoutShadow, 4);
}

TEST_F(RendererTest, TransparentMaterialsBlendOverTheBackground) {
  Draw();
  const int background = static_cast<int>(At(kW / 2, kH / 2) >> 16);
  Box("Glass", {0, 0, 0}, {1, 1, 1, 0.5f}, 2.0f);
  Draw();
  EXPECT_NEAR(static_cast<int>(At(kW / 2, kH / 2) >> 16), (255 + background) / 2, 3);
}

TEST_F(RendererTest, ParticlesPlayForTheirDurationInGameTime) {
  GameObject* o = h_.scene().CreateObject("Stars");
  auto* ps = o->AddComponent<ParticleSystem>();
  ps->duration = 0.5f;
  ps->count = 30;
  Draw();
  EXPECT_EQ(stats().particles, 0);
  ps->Play();
  Draw();
  EXPECT_GT(stats().particles, 0);
  // A paused game (time scale 0) holds them where they are.
  h_.engine().time.timeScale = 0.0f;
  for (int i = 0; i < 60; ++i) Draw();
  EXPECT_TRUE(ps->isPlaying());
  h_.engine().time.timeScale = 1.0f;
  for (int i = 0; i < 40; ++i) Draw();
  EXPECT_FALSE(ps->isPlaying());
  EXPECT_EQ(stats().particles, 0);
  // Played again, it starts over.
  ps->Play();
  Draw();
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_GT(stats().particles, 0);
}

// Sparks, stars and streaks have a program each; drawn in one frame, each system must
// look exactly as it does alone (its own vertices, its own shape).
TEST_F(RendererTest, ParticlesOfEveryShapeInOneFrameLookAsTheyDoAlone) {
  gl::SceneQuality q;
  q.scale = 1.0f;
  q.edgeFilter = false;  // pixels of one system only: a filter would blur them into their neighbours
  window_.renderer().SetQuality(q);
  std::vector<ParticleSystem*> systems;
  const struct {
    const char* preset;
    float x, y;
    Color color;
  } kSystems[] = {{"burst", -1.5f, -3.0f, {1, 0.2f, 0.2f, 1}},
                  {"stars", 1.5f, -3.0f, {0.2f, 1, 0.2f, 1}},
                  {"fireworks", 0.0f, 0.5f, {0.2f, 0.2f, 1, 1}}};  // its shells rise from here
  for (const auto& k : kSystems) {
    GameObject* o = h_.scene().CreateObject(k.preset);
    o->transform()->SetLocalPosition({k.x, k.y, 0});
    auto* ps = o->AddComponent<ParticleSystem>();
    ps->preset = k.preset;
    ps->color = k.color;
    ps->speed = 0.6f;
    ps->size = 0.25f;
    ps->duration = 2.0f;
    ps->Play();
    systems.push_back(ps);
  }
  // The same moment of every emission, with only the chosen systems playing.
  auto drawPlaying = [&](std::size_t only) {
    for (std::size_t i = 0; i < systems.size(); ++i) {
      systems[i]->playing_ = only == systems.size() || i == only;
      systems[i]->elapsed_ = 0.4f;
    }
    Draw();
    return pixels_;
  };
  const std::vector<unsigned char> together = drawPlaying(systems.size());
  EXPECT_GT(stats().particles, 0);
  std::vector<unsigned char> expected = drawPlaying(0);
  const std::vector<unsigned char> background = [&] {
    for (auto* ps : systems) ps->playing_ = false;
    Draw();
    return pixels_;
  }();
  ASSERT_NE(expected, background);
  for (std::size_t i = 1; i < systems.size(); ++i) {
    const std::vector<unsigned char> alone = drawPlaying(i);
    ASSERT_NE(alone, background) << kSystems[i].preset;
    for (std::size_t p = 0; p < alone.size(); ++p)
      if (alone[p] != background[p]) expected[p] = alone[p];
  }
  EXPECT_EQ(together, expected);
}

// After the first scene hands over, the programs play needs are used once each, a frame
// apart, by draws that must not show.
TEST_F(RendererTest, ProgramsWarmUpUnseenAfterTheFirstScene) {
  gl::SceneQuality q;
  q.scale = 1.0f;
  q.edgeFilter = false;
  window_.renderer().SetQuality(q);
  // Particles drawn before leave their vertices behind for a careless warm-up to show.
  auto* sparks = h_.scene().CreateObject("Sparks")->AddComponent<ParticleSystem>();
  sparks->preset = "burst";
  sparks->size = 2.0f;
  sparks->speed = 0.1f;
  sparks->Play();
  Draw();
  ASSERT_GT(stats().particles, 0);
  h_.LoadEmpty("Next");
  GameObject* cam = h_.scene().CreateObject("Camera");
  cam->transform()->SetLocalPosition({0, 0, -10});
  auto* camera = cam->AddComponent<Camera>();
  camera->backgroundTop = camera->backgroundBottom = Color{0.2f, 0.3f, 0.4f, 1};
  Box("Block", {0, 0, 0}, {1, 0.5f, 0, 1});
  Draw();
  const std::vector<unsigned char> first = pixels_;
  for (int i = 0; i < 16; ++i) {
    Draw();
    EXPECT_EQ(pixels_, first) << "frame " << i + 1 << " after the hand-over";
    EXPECT_EQ(stats().particles, 0);
  }
}

TEST_F(RendererTest, ATrailFollowsMovementAndFadesWhenItStops) {
  GameObject* o = Box("Ball", {0, 0, 0}, {1, 1, 1, 1}, 0.3f);
  auto* trail = o->AddComponent<TrailRenderer>();
  trail->time = 0.25f;
  trail->startColor = {1, 0, 0, 1};
  trail->endColor = {1, 0, 0, 1};
  for (int i = 0; i < 10; ++i) {
    o->transform()->SetLocalPosition({0, 0.2f * static_cast<float>(i), 0});
    Draw();
  }
  EXPECT_GT(stats().trailVertices, 8);
  // The ribbon is on screen, below the box it follows (which rose from the middle).
  int red = 0;
  for (int y = kH / 2 - kH / 8; y < kH / 2; ++y)
    red += (At(kW / 2, y) >> 16) > 200 && ((At(kW / 2, y) >> 8) & 0xFF) < 80;
  EXPECT_GT(red, 5);
  for (int i = 0; i < 30; ++i) Draw();  // still for longer than a point lives
  EXPECT_EQ(stats().trailVertices, 0);
}

TEST_F(RendererTest, DrawsCanvasPanelsFillsButtonsAndCachedTexts) {
  // A bar across the middle, filled to a quarter from the left.
  GameObject* bar = CanvasElement("Bar", 1000, 200);
  auto* img = bar->AddComponent<Image>();
  img->sprite = "rect";
  img->color = {0, 0, 1, 1};
  img->filled = true;
  img->fillAmount = 0.25f;
  // A button low on the screen.
  GameObject* button = CanvasElement("Button", 600, 200, {0, -600, 0});
  auto* bi = button->AddComponent<Image>();
  bi->sprite = "rect";
  bi->color = {1, 1, 1, 1};
  auto* b = button->AddComponent<Button>();
  // A text high up.
  GameObject* label = CanvasElement("Label", 900, 200, {0, 600, 0});
  auto* text = label->AddComponent<Text>();
  text->text = "Level: 1";
  text->fontSize = 120;
  text->color = {1, 1, 1, 1};
  Draw();

  const int midY = kH / 2;
  EXPECT_EQ(At(kW / 2 - kW * 4 / 10, midY), 0x0000FFu);  // inside the filled quarter
  EXPECT_NE(At(kW / 2 + kW / 10, midY), 0x0000FFu);      // past the fill
  const int buttonY = kH / 2 + kH * 600 / 1920;
  EXPECT_EQ(At(kW / 2, buttonY), 0xFFFFFFu);
  b->pressed_ = true;
  Draw();
  std::uint32_t pressed = At(kW / 2, buttonY);
  EXPECT_LT(pressed >> 16, 0xE0u);  // darker while held
  EXPECT_EQ(pressed >> 16, pressed & 0xFF);
  b->pressed_ = false;
  b->interactable = false;
  Draw();
  EXPECT_NE(At(kW / 2, buttonY), 0xFFFFFFu);  // faded while not interactable

  // Texts are rendered once and reused; a new string renders again, a new colour does not.
  long long renders = window_.renderer().canvas().textRenders();
  Draw();
  Draw();
  EXPECT_EQ(window_.renderer().canvas().textRenders(), renders);
  text->color = {1, 0, 0, 1};
  Draw();
  EXPECT_EQ(window_.renderer().canvas().textRenders(), renders);
  text->text = "Level: 2";
  Draw();
  EXPECT_EQ(window_.renderer().canvas().textRenders(), renders + 1);
  // Another object showing the same words (a copy of a floating text) reuses their pixels.
  GameObject* copy = h_.scene().Clone(*label);
  copy->transform()->SetParent(canvas_->transform(), false);
  Draw();
  EXPECT_EQ(window_.renderer().canvas().textRenders(), renders + 1);
  copy->GetComponent<Text>()->text = "Level: 3";
  Draw();
  EXPECT_EQ(window_.renderer().canvas().textRenders(), renders + 2);
  // Some of the text's pixels are red now.
  int red = 0;
  for (int y = 0; y < kH / 4; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint32_t c = At(x, y);
      red += (c >> 16) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60;
    }
  EXPECT_GT(red, 20);
}

TEST_F(RendererTest, ACounterTickingOnDoesNotPushOutTheTextsShownAgain) {
  // Words shown, then hidden for a while (the end-of-level button's).
  GameObject* label = CanvasElement("Label", 900, 200, {0, 600, 0});
  auto* text = label->AddComponent<Text>();
  text->text = "Next level";
  text->fontSize = 120;
  Draw();
  label->SetActive(false);
  // A score counting on, through far more values than the recent texts hold.
  GameObject* score = CanvasElement("Score", 900, 200);
  auto* counter = score->AddComponent<Text>();
  counter->fontSize = 120;
  for (int i = 0; i < 100; ++i) {
    counter->text = std::to_string(i);
    Draw();
  }
  // The same words on a new object (the next level's screen): their pixels are at hand.
  const long long renders = window_.renderer().canvas().textRenders();
  GameObject* again = h_.scene().Clone(*label);
  again->transform()->SetParent(canvas_->transform(), false);
  again->SetActive(true);
  Draw();
  EXPECT_EQ(window_.renderer().canvas().textRenders(), renders);
  // The counter's passing values were not kept: one shown again is made again.
  counter->text = "3";
  Draw();
  EXPECT_EQ(window_.renderer().canvas().textRenders(), renders + 1);
}

TEST_F(RendererTest, MeshesWhollyOutOfViewAreLeftOutAndOnesAcrossItsEdgeAreDrawn) {
  // At 10 units from the camera the view reaches about 3.2 units to either side.
  Box("Seen", {0, 0, 0}, {1, 0, 0, 1});
  Box("FarLeft", {-12, 0, 0}, {0, 1, 0, 1});
  Box("Below", {0, -20, 0}, {0, 1, 0, 1});
  Box("Behind", {0, 0, -14}, {0, 1, 0, 1});
  // Its middle is out of view, a corner of it in.
  GameObject* edge = Box("AcrossTheEdge", {4.3f, 0, 0}, {0, 0, 1, 1}, 4.0f);
  Draw();
  EXPECT_EQ(stats().meshDraws, 2);
  EXPECT_EQ(stats().meshesOutOfView, 3);
  EXPECT_EQ(At(kW / 2, kH / 2), 0xFF0000u);
  EXPECT_EQ(At(kW - 3, kH / 2), 0x0000FFu);
  // A stretched mesh's bound stretches with it: a thin box far out but long enough to
  // reach into view is drawn.
  edge->transform()->SetLocalPosition({12, 0, 0});
  edge->transform()->SetLocalScale({5, 0.1f, 0.1f});
  Draw();
  EXPECT_EQ(stats().meshDraws, 2);
  EXPECT_GT(Count(0x0000FFu), 10);
}

// Each of an outlined and shadowed text's quads shows its own part: the glyphs in the
// text's colour, the rim around them in the outline's colour, and the soft shadow below.
TEST_F(RendererTest, ATextShowsItsGlyphsItsRimAndItsShadow) {
  GameObject* label = CanvasElement("Label", 900, 300);
  auto* text = label->AddComponent<Text>();
  text->text = "HI";
  text->fontSize = 200;
  text->bold = true;
  text->color = {1, 1, 1, 1};
  text->outlineColor = {1, 0, 0, 1};
  struct Seen {
    int white, red, darker;
  };
  auto look = [&](bool outline, bool shadow) {
    text->outline = outline;
    text->shadow = shadow;
    Draw();
    Seen seen{};
    for (int y = 0; y < h_px_; ++y)
      for (int x = 0; x < w_; ++x) {
        const std::uint32_t c = At(x, y);
        const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF), b = static_cast<int>(c & 0xFF);
        seen.white += r > 240 && g > 240 && b > 240;
        seen.red += r > 200 && g < 60 && b < 60;
        seen.darker += r < 100 && g < 100 && b < 100;  // the background is mid grey
      }
    return seen;
  };
  const Seen plain = look(false, false), rimmed = look(true, false), shadowed = look(false, true);
  EXPECT_GT(plain.white, 200);
  EXPECT_EQ(plain.red, 0);
  EXPECT_EQ(plain.darker, 0);
  EXPECT_GT(rimmed.red, 100) << "the rim";
  EXPECT_GT(rimmed.white, plain.white / 2) << "the glyphs over it";
  EXPECT_GT(shadowed.darker, 50) << "the shadow";
  EXPECT_EQ(shadowed.red, 0);
}

// A text's texture is one texel larger on a side that would be a power of two (a software
// rasteriser compiles its programs anew for such textures). Its glyphs must still land texel
// for pixel: as much ink on screen as in the text's pixels, and none left out at its edges.
TEST_F(RendererTest, ATextLandsTexelForPixelWhateverTheSizeOfItsTexture) {
  gl::FontSet fonts;
  std::string error;
  ASSERT_TRUE(fonts.Open(error)) << error;
  GameObject* label = CanvasElement("Label", 1000, 1000);
  const float unit = static_cast<float>(kW) / canvas_->GetComponent<Canvas>()->referenceWidth;
  auto* text = label->AddComponent<Text>();
  text->text = "HIH";
  text->color = {1, 1, 1, 1};
  const int wrap = static_cast<int>(std::lround(1000.0f * unit));
  auto powerOfTwo = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
  // The first size whose texture is a power of two neither way, wide, and tall.
  int plain = 0, wide = 0, tall = 0;
  for (int size = 12; size <= 120 && (!plain || !wide || !tall); ++size) {
    const gl::TextBitmap b = fonts.Render(text->text, size, false, wrap, "center");
    int& slot = powerOfTwo(b.width) ? wide : powerOfTwo(b.height) ? tall : plain;
    if (!slot) slot = size;
  }
  ASSERT_TRUE(plain && wide && tall) << plain << " " << wide << " " << tall;
  text->color.a = 0.0f;
  Draw();
  const std::vector<unsigned char> bare = pixels_;
  text->color.a = 1.0f;
  for (int size : {plain, wide, tall}) {
    const gl::TextBitmap b = fonts.Render(text->text, size, false, wrap, "center");
    double ink = 0.0;
    for (std::size_t i = 0; i < b.texels.size(); i += 2) ink += b.texels[i] / 255.0;
    text->fontSize = static_cast<int>(std::lround(static_cast<float>(size) / unit));
    Draw();
    double seen = 0.0;
    for (std::size_t i = 2; i < pixels_.size(); i += 3) seen += std::max(0, pixels_[i] - bare[i]) / (255.0 - bare[i]);
    EXPECT_NEAR(seen / ink, 1.0, 0.01) << "size " << size << ", a texture of " << b.width << " x " << b.height;
  }
}

TEST_F(RendererTest, AFadeIsFullAtItsTopEdgeAndClearAtItsBottom) {
  GameObject* band = CanvasElement("Band", 1000, 400);
  auto* img = band->AddComponent<Image>();
  img->sprite = "fade";
  img->color = {1, 0, 0, 1};
  Draw();
  const int half = kH * 200 / 1920;
  const std::uint32_t top = At(kW / 2, kH / 2 - half + 2), bottom = At(kW / 2, kH / 2 + half - 2);
  EXPECT_GT(top >> 16, 0xF0u);
  EXPECT_LT((top >> 8) & 0xFF, 0x20u) << "red at the top edge";
  const std::uint32_t beside = At(2, kH / 2 + half - 2);  // the background at the same height
  EXPECT_NEAR(static_cast<int>((bottom >> 8) & 0xFF), static_cast<int>((beside >> 8) & 0xFF), 12)
      << "next to clear at the bottom";
}

}  // namespace
}  // namespace rd

namespace rd {
namespace {

// The 3D pass may be drawn smaller and scaled up; the canvas is drawn over it at the
// window's own size. A box must land where it did, and a panel's edge must stay as sharp
// as at full size: its own colour on the same pixels, up to its border.
TEST_F(RendererTest, AScaledScenePassKeepsItsPlacesAndTheCanvasItsSharpness) {
  Box("Right", {2, 0, 0}, {1, 0, 0, 1});
  GameObject* panel = CanvasElement("Panel", 600, 300, {0, -600, 0});
  auto* img = panel->AddComponent<Image>();
  img->sprite = "rect";
  img->color = {0, 1, 0, 1};

  struct Seen {
    std::uint32_t right;
    int panelPixels;
    float scale;
  };
  auto look = [&](float scale) {
    gl::SceneQuality q;
    q.scale = scale;
    window_.renderer().SetQuality(q);
    Draw();
    return Seen{At(kW / 2 + kW / 4, kH / 2), Count(0x00FF00u), stats().sceneScale};
  };
  const Seen full = look(1.0f);
  const Seen half = look(0.5f);
  EXPECT_EQ(full.scale, 1.0f);
  EXPECT_NEAR(half.scale, 0.5f, 0.01f);
  EXPECT_EQ(full.right, 0xFF0000u);
  EXPECT_EQ(half.right, 0xFF0000u);
  EXPECT_GT(full.panelPixels, 1000);
  EXPECT_EQ(half.panelPixels, full.panelPixels);
}

TEST_F(RendererTest, OnASoftwareRasteriserTheAdaptiveScaleFollowsTheFrameTime) {
  gl::Renderer& r = window_.renderer();
  if (!r.softwareRaster()) GTEST_SKIP() << "GPU timers steer the scale on this driver";
  Box("Middle", {0, 0, 0}, {1, 0, 0, 1});
  window_.renderer().SetQuality(gl::SceneQuality{});
  const float start = r.sceneScale();
  auto frames = [&](int n, float ms) {
    for (int i = 0; i < n; ++i) {
      h_.Step();
      r.FrameTook(ms);
    }
    return r.sceneScale();
  };
  // Far over the budget, the scale reaches its floor within a fifth of a second.
  const float slow = frames(12, 30.0f);
  EXPECT_LT(slow, start);
  EXPECT_EQ(slow, gl::SceneQuality{}.minScale);
  EXPECT_EQ(frames(400, 30.0f), slow);
  // Frames of a window shrunk to a dot are cheap at any scale: they must not raise it.
  r.SetViewport(1, 1, kW, kH);
  EXPECT_EQ(frames(400, 1.0f), slow);
  r.SetViewport(kW, kH, kW, kH);
  EXPECT_EQ(frames(1200, 1.0f), 1.0f);
  // One hitch among fast frames leaves it where it is.
  frames(1, 200.0f);
  EXPECT_EQ(frames(100, 1.0f), 1.0f);
  // A little over the budget costs one step, not a plunge.
  const float budget = gl::SceneQuality{}.budgetMs;
  EXPECT_EQ(frames(20, budget * 1.1f), 1.0f - 1.0f / 16.0f);
}

}  // namespace
}  // namespace rd
