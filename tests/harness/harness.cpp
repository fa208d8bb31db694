/*
 * Runs the game without a window for tests. A Harness gives the engine its own temporary data
 * directory, a fixed clock and a seeded random source, loads scenes at once and advances time in
 * frames of 1/60 s. Pointer actions only change the Input state, which is shared through static
 * calls; the game reacts in the frames that follow, so PressAt, MovePointerBy and Release need a
 * Step after them, while Tap and Drag run their own.
 */
#include "harness/harness.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <optional>

#include "game/setup.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/scene/loader.h"
#include "platform/ui/canvas_system.h"

namespace rd::test {

// The process id keeps parallel test programs apart and the counter keeps objects in one program
// apart, as in ringdrop-test-4242-0 and ringdrop-test-4242-1. A directory left by an earlier
// process with the same id is cleared first.
TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path() /
              ("ringdrop-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  path_ = base.string();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports a file system error instead of throwing, which a destructor must
  // not do.
  std::filesystem::remove_all(path_, ec);
}

Harness::Harness(std::uint64_t seed) {
  device_.dataDir = dir_.path();
  device_.language = "English";
  device_.ticks = kFixedClockTicks;  // so day counts are reproducible
  Random::Seed(seed);
  engine_ = std::make_unique<Engine>(device_);
  game::InstallSystems(*engine_);
}

Harness::~Harness() { engine_.reset(); }

bool Harness::Load(const std::string& sceneName) {
  error_.clear();
  bool ok = engine_->LoadSceneNow(sceneName, error_);
  EXPECT_TRUE(ok) << error_;
  return ok;
}

bool Harness::LoadFile(const std::string& path, const std::string& sceneName) {
  error_.clear();
  // The factory stays installed for later loads. Main and Loading still come from the assets, so a
  // sceneName of either ignores path.
  engine_->SetSceneFactory([path](Engine& e, const std::string& name, std::string& err) {
    return name == "Main" || name == "Loading" ? LoadSceneFile(e, name, err) : LoadSceneFromPath(e, name, path, err);
  });
  return engine_->LoadSceneNow(sceneName, error_);
}

void Harness::LoadEmpty(const std::string& sceneName) {
  engine_->SetSceneFactory(
      [](Engine& e, const std::string& name, std::string&) { return std::make_unique<Scene>(e, name); });
  engine_->LoadSceneNow(sceneName, error_);
}

void Harness::Step(int n) {
  for (int i = 0; i < n; ++i) engine_->Frame(kFrameSeconds);
}

void Harness::PressAt(Vector2 canvasPoint) {
  auto* canvas = engine_->GetSystem<CanvasSystem>();
  Input::MovePointer(canvas ? canvas->CanvasToWindow(canvasPoint) : canvasPoint);
  Input::SetPointerDown(true);
}

void Harness::MovePointerBy(float dxPixels, float dyPixels) {
  Vector2 p = Input::PointerPosition();
  Input::MovePointer({p.x + dxPixels, p.y + dyPixels});
}

void Harness::Release() { Input::SetPointerDown(false); }

namespace {
std::optional<Vector2> WindowCentre(Engine& e, GameObject* o) {
  auto* canvas = e.GetSystem<CanvasSystem>();
  if (!o || !canvas) return std::nullopt;
  auto r = canvas->WindowRectOf(*o);
  if (!r) return std::nullopt;
  return Vector2{r->x + r->width * 0.5f, r->y + r->height * 0.5f};
}
}  // namespace

bool Harness::Tap(const std::string& name) {
  auto at = WindowCentre(*engine_, Find(name));
  if (!at) return false;
  Input::MovePointer(*at);
  Input::SetPointerDown(true);
  Step();
  Input::SetPointerDown(false);
  Step();
  return true;
}

bool Harness::Drag(const std::string& name, float dxPixels, int frames) {
  auto at = WindowCentre(*engine_, Find(name));
  if (!at || frames < 1) return false;
  Input::MovePointer(*at);
  Input::SetPointerDown(true);
  Step();
  // Counted from the start point: 90 pixels over 3 frames give offsets 30, 60 and 90.
  for (int i = 1; i <= frames; ++i) {
    // Exact positions, so the whole drag adds up to dxPixels.
    Input::MovePointer({at->x + dxPixels * static_cast<float>(i) / static_cast<float>(frames), at->y});
    Step();
  }
  Input::SetPointerDown(false);
  Step();
  return true;
}

GameObject* Harness::Find(std::string_view name) const {
  return engine_->scene() ? engine_->scene()->Find(name) : nullptr;
}

GameObject* Harness::FindAny(std::string_view name) const {
  GameObject* found = nullptr;
  if (!engine_->scene()) return nullptr;
  engine_->scene()->ForEachObject([&](GameObject& o) {
    // With duplicate names, the first object visited wins.
    if (!found && o.name == name) found = &o;
  });
  return found;
}

}  // namespace rd::test
