// What the store costs on the real Main scene: one refresh of the 100 slots with the
// save file written (as every selection does), and one frame of the daily countdowns.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>

#include "game/economy/Store.h"
#include "game/economy/TimerDay.h"
#include "game/names.h"
#include "game/setup.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/scene/engine.h"

namespace {

struct MainScene {
  std::string dir = (std::filesystem::temp_directory_path() / ("ringdrop-bench-" + std::to_string(getpid()))).string();
  rd::HeadlessDevice device;
  std::unique_ptr<rd::Engine> engine;
  rd::GameObject* manager = nullptr;

  MainScene() {
    std::filesystem::create_directories(dir);
    device.dataDir = dir;
    device.ticks = rd::kFixedClockTicks;
    engine = std::make_unique<rd::Engine>(device);
    game::InstallSystems(*engine);
    std::string error;
    if (!engine->LoadSceneNow(std::string(names::kMainScene), error)) throw std::runtime_error(error);
    engine->Frame(1.0f / 60.0f);
    manager = engine->scene()->Find(names::kManager);
  }
  ~MainScene() {
    engine.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_CheckStoreWithSave(benchmark::State& state) {
  MainScene m;
  auto* store = m.manager->GetComponent<Store>();
  for (auto _ : state) store->CheckStore();
}
BENCHMARK(BM_CheckStoreWithSave)->Unit(benchmark::kMicrosecond);

void BM_TimerDayFrame(benchmark::State& state) {
  MainScene m;
  auto* timer = m.manager->GetComponent<TimerDay>();
  for (auto _ : state) {
    m.device.clockOffsetTicks += 166'666;  // a frame of clock time
    timer->Update();
  }
}
BENCHMARK(BM_TimerDayFrame)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
