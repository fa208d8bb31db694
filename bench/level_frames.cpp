// Headless frames (logic and physics) while the bot plays through many levels: every
// frame is timed, the ones that end a level and build the next one included, so a hitch
// at a level's end shows as the maximum.
//   bench_level_frames [--levels N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/bot/AutoPlayer.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/core/random.h"
#include "platform/core/scene.h"
#include "platform/runtime.h"

namespace {

class LoadCounter : public rd::System {
 public:
  void SceneLoaded(rd::Engine&) override { ++loads; }
  long loads = 0;
};

void Print(const char* what, std::vector<double> us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * static_cast<double>(us.size())))]; };
  const long over = std::count_if(us.begin(), us.end(), [](double v) { return v > 4000.0; });
  std::printf("  %-18s %7zu frames  median %8.1f us  p99 %8.1f us  max %8.1f us  over 4 ms: %ld\n", what, us.size(),
              at(0.5), at(0.99), us.back(), over);
}

}  // namespace

int main(int argc, char** argv) {
  int levels = 100;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--levels") && i + 1 < argc) levels = std::atoi(argv[++i]);
  char dir[] = "/tmp/ringdrop-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  rd::HeadlessDevice device;
  device.dataDir = dir;
  device.ticks = 638'712'864'000'000'000LL;
  rd::Random::Seed(7);
  rd::Engine engine(device);
  rd::InstallEngineSystems(engine);
  std::FILE* quiet = std::fopen("/dev/null", "w");
  bot::Settings bs;
  bs.levels = levels;
  bs.out = quiet ? quiet : stdout;
  bot::Install(engine, bs);
  auto loads = std::make_shared<LoadCounter>();
  engine.AddSystem(loads);
  std::string error;
  if (!engine.LoadSceneNow("Loading", error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<double> all, transitions, afterLoad;
  const long long cap = 36'000LL * levels;
  bool firstMain = true;
  bool nextIsFirst = false;
  for (long long i = 0; i < cap && !bot::Done(); ++i) {
    const long before = loads->loads;
    const auto t0 = std::chrono::steady_clock::now();
    engine.Frame(1.0f / 60.0f);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    // The very first load of the process (Loading to Main) is the start-up, not a level's end.
    const bool loaded = loads->loads != before;
    if (loaded && firstMain) {
      firstMain = false;
      nextIsFirst = true;
      continue;
    }
    if (nextIsFirst) {
      nextIsFirst = false;
      continue;
    }
    all.push_back(us);
    if (loaded) transitions.push_back(us);
    else if (!all.empty() && all.size() >= 2 && loads->loads == before && i > 0 && afterLoad.size() < transitions.size())
      afterLoad.push_back(us);
  }
  std::printf("level_frames: headless, %d levels passed, %zu frames, %zu level ends\n", bot::LevelsPassed(), all.size(),
              transitions.size());
  Print("all frames", all);
  Print("level-end frame", transitions);
  Print("frame after it", afterLoad);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return bot::Done() ? 0 : 1;
}
