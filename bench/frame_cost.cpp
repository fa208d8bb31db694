// The headless cost of one frame of play, logic and physics, with a ten-ring tower: the
// ball bouncing, and the same while the tower sways under a held drag (every piece's
// kinematic body then moves each step). Set RINGDROP_CALLGRIND_FRAMES=N to run N frames
// of the turning case once with callgrind's collection switched on around them only
// (scripts/bench-callgrind).
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "game/field/MoveAll.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/setup.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/scene/engine.h"
#include "platform/scene/scene.h"
#include "platform/ui/canvas_system.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Main at a level with ten rings, in play, the ball bouncing on the top ring.
class TenRingGame {
 public:
  TenRingGame() : dir_(std::filesystem::temp_directory_path() / ("ringdrop-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    device_.dataDir = dir_.string();
    device_.ticks = rd::kFixedClockTicks;
    rd::Random::Seed(7);
    engine_ = std::make_unique<rd::Engine>(device_);
    game::InstallSystems(*engine_);
    std::string error;
    if (!engine_->LoadSceneNow(std::string(names::kMainScene), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    engine_->Frame(kFrame);
    // Level 301 has ten rings; a chance of obstacles so small that none stands in the way.
    SaveLoad& save = *manager()->GetComponent<SaveLoad>();
    save.LevelLoad = 300;
    save.LevelMultipillerLoad = 491;
    save.CountTowersLoad = 10;
    save.LetChanceLoad = 100000;
    save.RestartGameBoolLoad = true;
    save.Save();
    engine_->LoadScene(std::string(names::kMainScene));
    engine_->Frame(kFrame);
    engine_->Frame(kFrame);
    Server& server = *manager()->GetComponent<Server>();
    if (server.CountTowersServer != 10) {
      std::fprintf(stderr, "expected a ten-ring tower, got %d\n", server.CountTowersServer);
      std::exit(1);
    }
    // Every bounce lands on a touched piece; the penalties must not end the run.
    server.Score = 1'000'000'000;
    for (int i = 0; i < 120; ++i) engine_->Frame(kFrame);
  }
  ~TenRingGame() {
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  rd::GameObject* manager() const { return engine_->scene()->Find(names::kManager); }
  rd::Engine& engine() { return *engine_; }

  // Holds the pointer down on the drag surface; each Turn() moves it a little further.
  void PressDragSurface() {
    auto* canvas = engine_->GetSystem<rd::CanvasSystem>();
    x_ = 0.5f * static_cast<float>(canvas->viewportWidth());
    y_ = 0.55f * static_cast<float>(canvas->viewportHeight());
    rd::GameObject* hit = canvas->HitTest({x_, y_});
    if (!hit || !hit->GetComponent<MoveAll>()) {
      std::fprintf(stderr, "the middle of the screen does not press the drag surface\n");
      std::exit(1);
    }
    rd::Input::MovePointer({x_, y_});
    engine_->Frame(kFrame);
    rd::Input::SetPointerDown(true);
    engine_->Frame(kFrame);
    const rd::Quaternion before = tower()->transform()->rotation();
    for (int i = 0; i < 10; ++i) {
      Turn();
      engine_->Frame(kFrame);
    }
    if (tower()->transform()->rotation() == before || !engine_->scene()->FindWithTag(names::kBall)) {
      std::fprintf(stderr, "the drag does not turn the tower, or the ball is gone\n");
      std::exit(1);
    }
  }
  rd::GameObject* tower() const { return engine_->scene()->FindWithTag(names::kAllSegments); }
  // Sways the tower by about 9° each way, so the ball keeps landing on the same piece
  // and the level never ends under the benchmark.
  void Turn() {
    x_ += (step_++ / 10) % 2 == 0 ? 3.0f : -3.0f;
    rd::Input::MovePointer({x_, y_});
  }

 private:
  std::filesystem::path dir_;
  rd::HeadlessDevice device_;
  std::unique_ptr<rd::Engine> engine_;
  float x_ = 0, y_ = 0;
  long long step_ = 0;
};

// A run whose ball has gone measures an idle tower, not play.
void CheckStillPlaying(TenRingGame& game, benchmark::State& state) {
  if (!game.engine().scene()->FindWithTag(names::kBall)) state.SkipWithError("the ball is gone");
}

void BM_FrameTenRings(benchmark::State& state) {
  TenRingGame game;
  for (auto _ : state) game.engine().Frame(kFrame);
  CheckStillPlaying(game, state);
}
BENCHMARK(BM_FrameTenRings)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FrameTenRingsTurning(benchmark::State& state) {
  TenRingGame game;
  game.PressDragSurface();
  for (auto _ : state) {
    game.Turn();
    game.engine().Frame(kFrame);
  }
  CheckStillPlaying(game, state);
}
BENCHMARK(BM_FrameTenRingsTurning)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (const char* n = std::getenv("RINGDROP_CALLGRIND_FRAMES")) {
    const int frames = std::atoi(n);
    TenRingGame game;
    game.PressDragSurface();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < frames; ++i) {
      game.Turn();
      game.engine().Frame(kFrame);
    }
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("frames %d\n", frames);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
