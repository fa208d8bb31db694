// Frame time of the windowed game at 720 x 1280 on Mesa's llvmpipe (SDL's offscreen
// driver), in real play: the bot steers a ten-ring tower, levels end and the next one
// loads, each frame is finished on the GPU before the clock stops. Figures per screen a
// player sees (play, the level's end, game over), as median, p99 and max.
// Run it through scripts/bench, which pins it to two cores as a low-end phone has.
//   bench_render_frame [--frames N] [--warmup N] [--level-ends N]
// Under callgrind (--collect-atstart=no) only the timed frames are counted: with
// LP_NUM_THREADS=0 the rasteriser works on the calling thread, and the instructions of a
// frame are a figure a busy machine cannot move.
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/quiet_bot.h"
#include "bench/scratch_dir.h"
#include "game/bot/AutoPlayer.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/backend/sdl/sdl_window.h"
#include "platform/core/random.h"
#include "platform/render/gl/renderer.h"
#include "platform/runtime.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Wall time per frame, and the CPU time the whole process (with llvmpipe's threads) spent
// on it: on a shared machine the wall time also holds the waits for a core, the CPU time
// does not, so it is the steadier figure for comparing two builds.
struct Figures {
  std::vector<double> ms, cpu;
  void Print(const char* what) const {
    if (ms.empty()) {
      std::printf("  %-12s no frames\n", what);
      return;
    }
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    auto at = [&](double q) {
      return s[std::min(s.size() - 1, static_cast<std::size_t>(q * static_cast<double>(s.size())))];
    };
    const long over = std::count_if(s.begin(), s.end(), [](double v) { return v > 16.7; });
    std::vector<double> c = cpu;
    std::sort(c.begin(), c.end());
    std::printf(
        "  %-12s %5zu frames  median %6.2f ms  p99 %6.2f ms  max %6.2f ms  over 16.7 ms: %4ld   "
        "cpu median %6.2f p99 %6.2f max %6.2f\n",
        what, s.size(), at(0.5), at(0.99), s.back(), over, c[c.size() / 2],
        c[std::min(c.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(c.size())))], c.back());
  }
};

bool Visible(const rd::Ref<rd::GameObject>& r) { return r && r->activeInHierarchy(); }

// Counts scene loads: a new scene may well sit at the old one's address.
class LoadCounter : public rd::System {
 public:
  void SceneLoaded(rd::Engine&) override { ++loads; }
  long loads = 0;
};

}  // namespace

int main(int argc, char** argv) {
  int frames = 600, warmup = 60, levelEnds = 2;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--warmup") && i + 1 < argc) warmup = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--level-ends") && i + 1 < argc) levelEnds = std::atoi(argv[++i]);
  }
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const bench::ScratchDir dir("ringdrop-bench");
  if (dir.path().empty()) {
    std::fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  rd::HeadlessDevice device;
  device.dataDir = dir.path();
  device.ticks = rd::kFixedClockTicks;
  rd::Random::Seed(7);
  rd::Engine engine(device);
  bench::InstallQuietBot(engine, 0);  // plays on; the timed frames decide the end
  auto loads = std::make_shared<LoadCounter>();
  engine.AddSystem(loads);
  std::string error;
  // A save at level 301: ten rings, and a chance of obstacles so small that none stands
  // in the bot's way, so the timed frames are play and level ends, not game overs.
  if (!engine.LoadSceneNow(std::string(names::kMainScene), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  engine.Frame(kFrame);
  {
    SaveLoad& save = *engine.scene()->Find(names::kManager)->GetComponent<SaveLoad>();
    save.LevelLoad = 300;
    save.LevelMultipillerLoad = 491;
    save.CountTowersLoad = 10;
    save.LetChanceLoad = 100000;
    save.Save();
  }
  if (!engine.LoadSceneNow(std::string(names::kLoadingScene), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  rd::WindowOptions o;
  o.width = 720;
  o.height = 1280;
  o.noVsync = true;
  rd::SdlWindow window;
  if (!window.Open(engine, o, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The first second: the loading scene hands over and the bot presses play.
  for (int i = 0; i < warmup; ++i) {
    window.Frame(kFrame);
    window.Finish();
  }

  Figures all, play, levelEnd, gameOver, other;
  int rings = 0, draws = 0, levels = 0;
  const int levelsBefore = bot::LevelsPassed();
  auto timed = [&](bool keep) {
    const long before = loads->loads;
    const double c0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    if (keep) CALLGRIND_TOGGLE_COLLECT;
    window.Frame(kFrame);
    window.Finish();
    if (keep) CALLGRIND_TOGGLE_COLLECT;
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuMs() - c0;
    if (!keep) return;
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    all.ms.push_back(ms);
    all.cpu.push_back(cpu);
    auto add = [&](Figures& f) {
      f.ms.push_back(ms);
      f.cpu.push_back(cpu);
    };
    rd::GameObject* manager = engine.scene() ? engine.scene()->Find(names::kManager) : nullptr;
    Server* server = manager ? manager->GetComponent<Server>() : nullptr;
    // The frame that ends a level and loads the next one belongs to the level's end.
    if (loads->loads != before || (server && Visible(server->NextLevelButton))) {
      add(levelEnd);
    } else if (server && Visible(server->RestartButton)) {
      add(gameOver);
    } else if (server && engine.scene()->FindWithTag(names::kBall)) {
      add(play);
      rings = std::max(rings, server->CountTowersServer);
      draws = std::max(draws, window.renderer().stats().meshDraws);
    } else {
      add(other);
    }
  };
  // The start of a level: the full tower, the ball bouncing on its top rings.
  for (int i = 0; i < frames; ++i) timed(true);
  // The ends of levels: the middle of each level runs at a 1 x 1 viewport, untimed (the
  // game is the same, only the pixels are spared); the last rings, the bursts, the passed
  // screen and the next level's first seconds are timed at full size.
  // Rings still below the ball (each ring has one floor tagged "Platform").
  auto platforms = [&]() -> std::size_t {
    rd::Scene* sc = engine.scene();
    rd::GameObject* ball = sc ? sc->FindWithTag(names::kBall) : nullptr;
    if (!ball) return 100;
    const float y = ball->transform()->position().y;
    std::size_t n = 0;
    for (rd::GameObject* f : sc->FindAllWithTag(names::kPlatform)) n += f->transform()->position().y < y ? 1 : 0;
    return n;
  };
  for (int end = 0; end < levelEnds; ++end) {
    const int passed = bot::LevelsPassed();
    window.renderer().SetViewport(1, 1, o.width, o.height);
    for (int i = 0; i < 60 * 600 && platforms() > 1 && bot::LevelsPassed() == passed; ++i) timed(false);
    window.renderer().SetViewport(o.width, o.height, o.width, o.height);
    // Texts laid out for the small viewport render anew at full size: not a player's frame.
    for (int i = 0; i < 20; ++i) timed(false);
    for (int i = 0; i < 60 * 120 && bot::LevelsPassed() == passed; ++i) timed(true);
    for (int i = 0; i < 180; ++i) timed(true);
  }
  levels = bot::LevelsPassed() - levelsBefore;
  std::printf(
      "render_frame: 720x1280, %d play frames after a %d-frame warm-up and %d level ends, %d-ring tower, "
      "%d levels passed, up to %d mesh draws, %s\n",
      frames, warmup, levelEnds, rings, levels, draws, window.glDescription().c_str());
  all.Print("all frames");
  play.Print("play");
  levelEnd.Print("level end");
  gameOver.Print("game over");
  if (!other.ms.empty()) other.Print("other");
  return 0;
}
