// Frame cost of the engine alone: 1,000 objects headless, each with a per-frame hook.
#include <benchmark/benchmark.h>

#include "bench/empty_scene.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

namespace {

class Spinner : public rd::Component {
  RD_COMPONENT(Spinner)
 public:
  void Update() override { transform()->Rotate({0, 1, 0}, engine().time.deltaTime * 10.0f); }
};
REFLECT_COMPONENT(Spinner) {}

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered = ::rd::RegisterComponents<Spinner>();

void BM_EngineFrame1000Objects(benchmark::State& state) {
  rd::HeadlessDevice device;
  rd::Engine engine(device);
  rd::Scene& scene = bench::LoadEmptyScene(engine);
  rd::GameObject* root = scene.CreateObject("Root");
  for (int i = 0; i < 1000; ++i) {
    // Ten levels of nesting at most, like a tower under its root.
    rd::GameObject* o = scene.CreateObject("Object" + std::to_string(i), i % 10 == 0 ? nullptr : root);
    o->AddComponent<Spinner>();
  }
  engine.Frame(1.0f / 60.0f);
  for (auto _ : state) engine.Frame(1.0f / 60.0f);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EngineFrame1000Objects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
