// The draw path allocates nothing once a scene is on screen: meshes, trails and particles
// reuse their buffers frame after frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "harness/harness.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/render/camera.h"
#include "platform/render/components.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/material_library.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Counts every allocation of the process while `counting` is set. (GCC cannot see that the
// pair below belongs together and warns about free on new'd memory; it is the same heap.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The nothrow pair too (std::stable_sort's buffer): otherwise a sanitizer's own nothrow new
// would be freed by the delete above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace rd {
namespace {

TEST(DrawPath, AllocatesNothingFrameAfterFrame) {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  test::Harness h;
  h.LoadEmpty();
  GameObject* cam = h.scene().CreateObject("Camera");
  cam->transform()->SetLocalPosition({0, 2, -10});
  cam->AddComponent<Camera>();
  h.scene().CreateObject("Light")->AddComponent<Light>();
  const char* shadings[] = {"lit", "unlit", "glow"};
  for (int i = 0; i < 40; ++i) {
    GameObject* o = h.scene().CreateObject("Piece" + std::to_string(i));
    o->transform()->SetLocalPosition({static_cast<float>(i % 8) - 4.0f, static_cast<float>(i / 8) - 2.0f, 0});
    auto* f = o->AddComponent<MeshFilter>();
    f->shape = i % 2 ? "sphere" : "box";
    f->size = {0.5f, 0.5f, 0.5f};
    f->radius = 0.3f;
    auto* r = o->AddComponent<MeshRenderer>();
    Material* m = MaterialLibrary::GetOrCreate("AllocTest" + std::to_string(i % 5));
    m->shading = shadings[i % 3];
    m->color.a = i % 5 == 4 ? 0.5f : 1.0f;
    r->material = m;
    if (i == 7) r->OwnMaterial().color = {1, 0, 0, 1};
  }
  GameObject* ball = h.scene().CreateObject("Ball");
  ball->tag = "Ball";
  ball->AddComponent<MeshFilter>()->shape = "sphere";
  ball->AddComponent<MeshRenderer>();
  ball->AddComponent<TrailRenderer>();
  auto* stars = ball->AddComponent<ParticleSystem>();
  stars->duration = 100.0f;
  GameObject* fw = h.scene().CreateObject("Fireworks");
  auto* fireworks = fw->AddComponent<ParticleSystem>();
  fireworks->preset = "fireworks";
  fireworks->duration = 100.0f;
  fireworks->count = 120;

  SdlWindow window;
  WindowOptions o;
  o.noVsync = true;
  std::string error;
  ASSERT_TRUE(window.Open(h.engine(), o, error)) << error;
  stars->Play();
  fireworks->Play();
  auto& renderer = window.renderer();
  auto move = [&](int i) { ball->transform()->SetLocalPosition({0, 2.0f + 0.05f * static_cast<float>(i % 40), -2}); };
  for (int i = 0; i < 30; ++i) {
    move(i);
    h.Step();
  }
  ASSERT_GT(renderer.stats().meshDraws, 30);
  ASSERT_GT(renderer.stats().particles, 40);
  ASSERT_GT(renderer.stats().trailVertices, 4);

  // The counter sees allocations at all.
  allocations = 0;
  counting = true;
  ::operator delete(::operator new(16));  // a call, not a new-expression: never elided
  counting = false;
  ASSERT_EQ(allocations, 1);

  long total = 0;
  for (int i = 30; i < 90; ++i) {
    move(i);
    allocations = 0;
    counting = true;
    renderer.Draw(h.engine());
    counting = false;
    total += allocations;
  }
  EXPECT_EQ(total, 0);

  // A new shape is built and cached once: that frame does allocate, the next does not.
  GameObject* extra = h.scene().CreateObject("Extra");
  auto* f = extra->AddComponent<MeshFilter>();
  f->shape = "cylinder";
  extra->AddComponent<MeshRenderer>();
  allocations = 0;
  counting = true;
  renderer.Draw(h.engine());
  counting = false;
  EXPECT_GT(allocations, 0);
  allocations = 0;
  counting = true;
  renderer.Draw(h.engine());
  counting = false;
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace rd
