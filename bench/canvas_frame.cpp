// What the canvas and the headless audio cost per frame on the game scene: the animator
// pass and the audio pass walk every object; a press hit-tests the whole canvas.
#include <benchmark/benchmark.h>

#include "game/names.h"
#include "game/setup.h"
#include "platform/audio/headless_audio.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/scene/engine.h"
#include "platform/ui/canvas_system.h"

namespace {

struct MainScene {
  rd::HeadlessDevice device;
  std::unique_ptr<rd::Engine> engine;
  MainScene() {
    device.dataDir = "/tmp/ringdrop-bench-canvas";
    device.ticks = rd::kFixedClockTicks;
    engine = std::make_unique<rd::Engine>(device);
    game::InstallSystems(*engine);
    std::string error;
    if (!engine->LoadSceneNow(std::string(names::kMainScene), error)) throw std::runtime_error(error);
    engine->Frame(1.0f / 60.0f);
  }
  std::size_t Objects() const {
    std::size_t n = 0;
    engine->scene()->ForEachObject([&](rd::GameObject&) { ++n; });
    return n;
  }
};

void BM_AnimatorPass(benchmark::State& state) {
  MainScene m;
  auto* canvas = m.engine->GetSystem<rd::CanvasSystem>();
  // One clip running, held at its start (dt 0), as while a bar unfolds.
  m.engine->scene()->Find("SettingBarImage")->GetComponent<rd::Animator>()->Play("SettingBarOpen");
  for (auto _ : state) canvas->AdvanceAnimators(*m.engine, 0.0f);
  state.counters["objects"] = static_cast<double>(m.Objects());
}
BENCHMARK(BM_AnimatorPass)->Unit(benchmark::kMicrosecond);

void BM_AudioPass(benchmark::State& state) {
  MainScene m;
  auto* audio = m.engine->GetSystem<rd::HeadlessAudio>();
  for (auto _ : state) audio->Advance(*m.engine, 1.0f / 60.0f);
  state.counters["objects"] = static_cast<double>(m.Objects());
}
BENCHMARK(BM_AudioPass)->Unit(benchmark::kMicrosecond);

void BM_HitTestCentre(benchmark::State& state) {
  MainScene m;
  auto* canvas = m.engine->GetSystem<rd::CanvasSystem>();
  for (auto _ : state) benchmark::DoNotOptimize(canvas->HitTest({270, 480}));
}
BENCHMARK(BM_HitTestCentre)->Unit(benchmark::kMicrosecond);

void BM_MainFrame(benchmark::State& state) {
  MainScene m;
  for (auto _ : state) m.engine->Frame(1.0f / 60.0f);
}
BENCHMARK(BM_MainFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
