// ringdrop: command line, backend choice, the frame loop.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_check.h"
#include "game/bot/AutoPlayer.h"
#include "game/names.h"
#include "game/persist/save_show.h"
#include "game/services/GPS.h"
#include "game/setup.h"
#include "platform/backend/headless/headless_device.h"
#include "platform/core/random.h"
#include "platform/device/instance_lock.h"
#include "platform/device/linux_device.h"
#include "platform/replay/script_player.h"
#include "platform/scene/engine.h"
#include "platform/scene/loader.h"
#include "platform/services/online_leaderboard.h"
#include "ringdrop_version.h"
#ifdef __EMSCRIPTEN__
#include "platform/backend/web/web_device.h"
#endif

#ifdef RINGDROP_HAVE_WINDOW
#include "platform/backend/sdl/sdl_window.h"
#include "platform/backend/window.h"
#endif

namespace {

constexpr float kHeadlessFrameSeconds = 1.0f / 60.0f;

int RunHeadless(rd::Engine& engine, const Options& o, const rd::ScriptPlayer* script) {
  // A replay runs to its last action unless told how long to run.
  long long frames = o.frames > 0 ? o.frames : script && script->lastFrame() > 0 ? script->lastFrame() : 600;
  for (long long i = 0; i < frames && !engine.quitRequested(); ++i) {
    engine.Frame(kHeadlessFrameSeconds);
    if (!engine.loadError().empty()) return 1;  // the engine has said what and where
  }
  return 0;
}

// The bot plays until it has passed the levels asked for; a level is well under ten
// minutes of game, so a run that takes longer than that per level has failed.
int RunAutoplay(rd::Engine& engine, const Options& o) {
  const long long cap = o.frames > 0 ? o.frames : o.levels > 0 ? 36'000LL * o.levels : 600;
  for (long long i = 0; i < cap && !bot::Done() && !engine.quitRequested(); ++i) {
    engine.Frame(kHeadlessFrameSeconds);
    if (!engine.loadError().empty()) return 1;  // the engine has said what and where
  }
  bot::PrintSummary();
  return bot::Done() || o.levels == 0 ? 0 : 1;
}

// Checks that failed, or were never reached, fail the run.
int WithScriptResult(int code, rd::Engine& engine, rd::ScriptPlayer* script) {
  if (!script) return code;
  script->ReportUnreached(engine);
  return code == 0 && script->failures() > 0 ? 1 : code;
}

// A game without its assets cannot start: say where it looked and how to point it elsewhere.
bool CheckAssets(const Options& o) {
  const std::string dir = rd::AssetDirectory();
  if (rd::LooksLikeAssetDirectory(dir)) return true;
  std::string looked = dir;
  const char* env = std::getenv("RINGDROP_ASSETS");
  if (o.assetDir.empty() && (!env || !*env)) {
    looked.clear();
    for (const std::string& d : rd::AssetDirectoryCandidates()) looked += (looked.empty() ? "" : " or ") + d;
  }
  std::fprintf(stderr, "ringdrop: no game assets (scenes/Main.json) in %s; give their folder with --assets DIR\n",
               looked.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<Options> parsed = ParseOptions(args, error);
  if (!parsed) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), UsageText());
    return 2;
  }
  const Options& o = *parsed;
  if (o.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("ringdrop %s\n", RINGDROP_VERSION);
    return 0;
  }
  // Without HOME or XDG_DATA_HOME there is no place for the data that is not a guess (the
  // working directory would scatter saves wherever the game was started).
  const std::string dataDir = o.dataDir.empty() ? rd::DefaultDataDirectory() : o.dataDir;
  if (dataDir.empty()) {
    std::fprintf(stderr,
                 "ringdrop: neither XDG_DATA_HOME nor HOME is set, so there is no data directory; "
                 "give one with --data-dir DIR\n");
    return 2;
  }
  if (!o.saveCommand.empty()) {
    std::vector<std::string> rest(o.saveCommand.begin() + 1, o.saveCommand.end());
    return persist::SaveShowCommand(rest, dataDir, std::cout, std::cerr);
  }
  if (!o.runCheck.empty()) {
    if (!o.assetDir.empty()) rd::SetAssetDirectory(o.assetDir);
    if (!CheckAssets(o)) return 1;
    return RunCheckCommand(o.runCheck, std::cout, std::cerr);
  }
#ifdef RINGDROP_HAVE_WINDOW
  // A window nobody can see, running until killed, looks like a hung terminal over ssh.
  const std::string driver = rd::ChooseVideoDriver();
  if (!o.headless && o.screenshot.empty() && o.frames <= 0 && (driver == "offscreen" || driver == "dummy")) {
    std::fprintf(stderr,
                 "ringdrop: no display (DISPLAY and WAYLAND_DISPLAY are unset); run with --headless, or "
                 "render offscreen with --frames N or --screenshot FILE\n");
    return 2;
  }
#endif

  if (!o.assetDir.empty()) rd::SetAssetDirectory(o.assetDir);
  if (!CheckAssets(o)) return 1;

  std::optional<rd::Script> script;
  if (!o.script.empty()) {
    script = rd::LoadScript(o.script, error);
    if (!script) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
  }

  // A headless run is reproducible unless asked otherwise; a played game differs each time.
  const unsigned long long defaultSeed = o.headless ? 1 : static_cast<unsigned long long>(rd::LocalNowTicks());
  rd::Random::Seed(o.seed.value_or(defaultSeed));
  std::unique_ptr<rd::Device> device;
  if (o.headless) {
    auto headless = std::make_unique<rd::HeadlessDevice>();
    headless->dataDir = dataDir;
    headless->language = o.lang.empty() ? rd::LocaleLanguage() : o.lang;
    headless->reachable = rd::AnyNetworkInterfaceUp();
    device = std::move(headless);
  } else {
#ifdef __EMSCRIPTEN__
    device = std::make_unique<rd::WebDevice>(o.lang);
#else
    device = std::make_unique<rd::LinuxDevice>(dataDir, o.lang);
#endif
  }
  rd::InstanceLock lock;
  if (!lock.Acquire(dataDir, error)) {
    std::fprintf(stderr, "ringdrop: %s\n", error.c_str());
    return 1;
  }

  // On the heap: the browser's frame loop unwinds main's stack and keeps calling frames.
  auto enginePtr = std::make_unique<rd::Engine>(*device);
  rd::Engine& engine = *enginePtr;
  game::InstallSystems(engine);
  game::WriteSavesInBackground(engine);
  if (!o.board.empty()) {
    if (std::unique_ptr<rd::HttpTransport> http = rd::MakeDefaultHttpTransport())
      rd::InstallOnlineLeaderboard(engine, {o.board, GPS::leaderboard_best_score}, std::move(http));
    else
      std::fprintf(stderr, "ringdrop: this build has no way to reach %s; the leaderboard stays on this device\n",
                   o.board.c_str());
  }
  if (o.autoplay) {
    bot::Settings bs;
    bs.levels = o.levels;
    bot::Install(engine, bs);
  }
  std::shared_ptr<rd::ScriptPlayer> player;
  if (script) {
    player = std::make_shared<rd::ScriptPlayer>(engine, std::move(*script));
    engine.AddSystem(player);
  }
  if (!engine.LoadSceneNow(std::string(names::kLoadingScene), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (o.headless && o.autoplay) return WithScriptResult(RunAutoplay(engine, o), engine, player.get());
  if (o.headless) return WithScriptResult(RunHeadless(engine, o, player.get()), engine, player.get());
#ifdef RINGDROP_HAVE_WINDOW
  rd::WindowOptions w;
  w.frames = o.frames;
  w.screenshotPath = o.screenshot;
  // A player's window fits the display and reopens where it was; a screenshot keeps its size.
  w.fitDisplay = o.screenshot.empty();
  if (w.fitDisplay) w.placeFile = device->DataDirectory() + "/window.json";
  // The demo closes once the levels asked for are passed; without --levels it plays on.
  if (o.autoplay && o.levels > 0) w.beforeFrame = [](rd::Engine&) { return !bot::Done(); };
  return WithScriptResult(rd::RunWindowed(engine, w), engine, player.get());
#else
  std::fprintf(stderr, "ringdrop: built without a window; use --headless\n");
  return 2;
#endif
}
