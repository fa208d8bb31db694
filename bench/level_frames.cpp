// Headless frames (logic and physics) while the bot plays through many levels: every
// frame is timed, the ones that end a level and build the next one included, so a hitch
// at a level's end shows as the maximum.
//   bench_level_frames [--levels N] [--collect after|none]
// Under callgrind (--collect-atstart=no), only the frames after a load are counted; with
// --collect none the program toggles nothing, for a run that picks its own functions
// (--toggle-collect='rd::Engine::LoadSceneNow*' counts the loads).
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/quiet_bot.h"
#include "bench/scratch_dir.h"
#include "game/bot/AutoPlayer.h"
#include "game/names.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/core/random.h"
#include "platform/runtime.h"
#include "platform/scene/scene.h"

namespace {

class LoadCounter : public rd::System {
 public:
  void SceneLoaded(rd::Engine&) override { ++loads; }
  long loads = 0;
};

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// Wall time, and the thread's CPU time: on a busy machine the wall time also holds the
// waits for a core, the CPU time does not (it still holds page faults and cache misses).
struct Times {
  std::vector<double> wall, cpu;
  void Add(double w, double c) {
    wall.push_back(w);
    cpu.push_back(c);
  }
};

void Print(const char* what, Times t) {
  if (t.wall.empty()) return;
  auto stats = [](std::vector<double>& v, double& med, double& p99, double& max, long& over) {
    std::sort(v.begin(), v.end());
    med = v[v.size() / 2];
    p99 = v[std::min(v.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(v.size())))];
    max = v.back();
    over = std::count_if(v.begin(), v.end(), [](double x) { return x > 4000.0; });
  };
  double m, p, x, cm, cp, cx;
  long o, co;
  stats(t.wall, m, p, x, o);
  stats(t.cpu, cm, cp, cx, co);
  std::printf(
      "  %-16s %7zu frames  median %7.1f us  p99 %7.1f us  max %8.1f us  over 4 ms: %3ld   "
      "cpu median %7.1f p99 %7.1f max %8.1f over 4 ms: %3ld\n",
      what, t.wall.size(), m, p, x, o, cm, cp, cx, co);
}

}  // namespace

int main(int argc, char** argv) {
  int levels = 100;
  bool collectAfter = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--levels") && i + 1 < argc) levels = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--collect") && i + 1 < argc) collectAfter = std::strcmp(argv[++i], "none") != 0;
  }
  const bench::ScratchDir dir("ringdrop-bench");
  if (dir.path().empty()) return 1;
  rd::HeadlessDevice device;
  device.dataDir = dir.path();
  device.ticks = rd::kFixedClockTicks;
  rd::Random::Seed(7);
  rd::Engine engine(device);
  bench::InstallQuietBot(engine, levels);
  auto loads = std::make_shared<LoadCounter>();
  engine.AddSystem(loads);
  std::string error;
  if (!engine.LoadSceneNow(std::string(names::kLoadingScene), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Times all, transitions, afterLoad;
  const long long cap = 36'000LL * levels;
  bool firstMain = true;
  bool nextIsFirst = false;
  bool justLoaded = false;
  for (long long i = 0; i < cap && !bot::Done(); ++i) {
    const long before = loads->loads;
    const bool after = justLoaded;
    const double c0 = ThreadCpuUs();
    const auto t0 = std::chrono::steady_clock::now();
    if (after && collectAfter) CALLGRIND_TOGGLE_COLLECT;
    engine.Frame(1.0f / 60.0f);
    if (after && collectAfter) CALLGRIND_TOGGLE_COLLECT;
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = ThreadCpuUs() - c0;
    // The very first load of the process (Loading to Main) is the start-up, not a level's end.
    const bool loaded = loads->loads != before;
    justLoaded = loaded;
    if (loaded && firstMain) {
      firstMain = false;
      nextIsFirst = true;
      continue;
    }
    if (nextIsFirst) {
      nextIsFirst = false;
      continue;
    }
    all.Add(us, cpu);
    if (loaded) transitions.Add(us, cpu);
    else if (after) afterLoad.Add(us, cpu);
  }
  std::printf("level_frames: headless, %d levels passed, %zu frames, %zu scene loads\n", bot::LevelsPassed(),
              all.wall.size(), transitions.wall.size());
  Print("all frames", all);
  Print("level-end frame", transitions);
  Print("frame after it", afterLoad);
  return bot::Done() ? 0 : 1;
}
