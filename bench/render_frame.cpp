// Frame time of the windowed game at 720 x 1280 on Mesa's llvmpipe (SDL's offscreen
// driver): one engine frame, drawn and finished on the GPU. Run it as
//   taskset -c 0,1 scripts/bench
// to see the figure on two cores.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/backend/headless/headless_device.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/core/random.h"
#include "platform/render/gl/renderer.h"
#include "platform/runtime.h"
#include "platform/scene/registry.h"

namespace {

void BM_RenderFrame(benchmark::State& state) {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  char dir[] = "/tmp/ringdrop-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  rd::HeadlessDevice device;
  device.dataDir = dir;
  rd::Random::Seed(7);
  rd::Engine engine(device);
  rd::InstallEngineSystems(engine);
  std::string error;
  if (!engine.LoadSceneNow("Loading", error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  rd::WindowOptions o;
  o.width = 720;
  o.height = 1280;
  o.noVsync = true;
  rd::SdlWindow window;
  if (!window.Open(engine, o, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Into play: the loading scene hands over, then the start control is pressed.
  for (int i = 0; i < 10; ++i) window.Frame(1.0f / 60.0f);
  if (engine.scene())
    if (rd::GameObject* manager = engine.scene()->Find("Manager"))
      rd::ComponentRegistry::Invoke(*manager, "Server.PlayGame");
  for (int i = 0; i < 60; ++i) window.Frame(1.0f / 60.0f);
  window.Finish();

  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(state.max_iterations));
  int draws = 0, texts = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    window.Frame(1.0f / 60.0f);
    window.Finish();
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    draws = window.renderer().stats().meshDraws;
    texts = window.renderer().stats().texts;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms.empty() ? 0.0 : ms[ms.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["mesh_draws"] = draws;
  std::printf("render_frame: median %.2f ms a frame over %zu frames at 720x1280 (%d mesh draws, %d texts) on %s\n",
              median, ms.size(), draws, texts, window.glDescription().c_str());
}

BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
