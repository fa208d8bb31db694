/*
 * Plays a recorded run again on a headless game and accepts it only if the level completes on the
 * run's last frame with the claimed score. Replay first decodes the bytes and checks build, start
 * values and frames, so a bad run is refused before a scratch directory or an engine exists. It
 * then restores the recorded start, loads the scene and steps the frames. Replay itself drives the
 * viewport, confirm key, clock and the pauses between frames, while a RunRecorder switched to
 * playback puts back the pointer and the pauses within a frame.
 */
#include "game/runs/replay.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "game/runs/headless_game.h"
#include "game/runs/recorder.h"
#include "game/runs/run_file.h"
#include "platform/core/log.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/keyboard.h"

namespace runs {

namespace {

// Counts only the processor time of the calling thread, so waiting for the disk or work done on
// other threads is not charged. Only the difference between two readings is of use.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The replay's saves go to a directory of its own, in memory where the system has one:
// the game flushes each save to disk, which is no use here.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path(ec);
    // The process id and a counter shared by the whole process keep replays running at the same
    // time in separate directories. A directory left by an earlier process with the same id is
    // cleared first.
    path_ = (base / ("ringdrop-replay-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What outlives one engine in the process, put back when the replay ends.
class ProcessStateGuard {
 public:
  // Remembers the generator's position as it is now, so the guard must exist before the replay
  // seeks to the run's own position. Log output is dropped until the guard goes.
  ProcessStateGuard() : random_(rd::Random::Tell()) {
    rd::Log::SetSink([](std::string_view) {});
  }
  ~ProcessStateGuard() {
    rd::Log::SetSink(nullptr);
    rd::Random::SeekTo(random_);
    rd::Input::Reset();
  }

 private:
  rd::Random::Position random_;
};

bool Finite(float f) { return std::isfinite(f); }

// A run claims its start: the start values must be ones the game can reach.
std::string CheckStart(const Run& run, const ReplayLimits& limits) {
  const Start& s = run.start;
  if (s.random.draws > limits.maxRandomDraws)
    return "start state out of bounds: " + std::to_string(s.random.draws) +
           " generator draws before the run (at most " + std::to_string(limits.maxRandomDraws) + ")";
  // The finite test is needed because NaN compares false with both bounds and would pass them.
  if (!std::isfinite(s.gameTime) || s.gameTime < 0.0 || s.gameTime > 1e9)
    return "start state out of bounds: game time " + std::to_string(s.gameTime);
  if (s.frameCount < 0) return "start state out of bounds: frame count " + std::to_string(s.frameCount);
  // The loading scene runs at 1, the game at 1.3, a paused game at 0.
  if (!(s.timeScale == 0.0f || s.timeScale == 1.0f || s.timeScale == 1.3f))
    return "start state out of bounds: time scale " + std::to_string(s.timeScale);
  // A run without a record began as a first start, so there are no saved values to check.
  if (s.record) {
    const persist::Sohraniatel& r = *s.record;
    if (r.LevelSave < 0 || r.LevelSave > limits.maxLevel)
      return "start state out of bounds: level " + std::to_string(r.LevelSave) + " (0 to " +
             std::to_string(limits.maxLevel) + ")";
    if (r.LetChanceSave < 0 || r.LetChanceSave > 10)
      return "start state out of bounds: obstacle chance " + std::to_string(r.LetChanceSave) + " (0 to 10)";
    // Relies on the level check above: RingsForLevel is only asked about a level already known to
    // be in range.
    if (r.CountTowersSave < 0 || r.CountTowersSave > RingsForLevel(r.LevelSave))
      return "start state out of bounds: " + std::to_string(r.CountTowersSave) + " rings at level " +
             std::to_string(r.LevelSave);
    if (r.LevelMultipillerSave < 0 || r.LevelMultipillerSave > (1 << 24))
      return "start state out of bounds: multiplier " + std::to_string(r.LevelMultipillerSave);
  }
  for (std::size_t i = 0; i < run.frames.size(); ++i) {
    const Frame& f = run.frames[i];
    if (!Finite(f.seconds) || f.seconds < 0.0f || f.seconds > rd::kMaxFrameSeconds)
      return "frame " + std::to_string(i) + " lasts " + std::to_string(f.seconds) + " s (0 to 0.1)";
    const auto& p = f.pointer;
    if (!Finite(p.deltaX) || !Finite(p.pressAt.x) || !Finite(p.pressAt.y) || !Finite(p.releaseAt.x) ||
        !Finite(p.releaseAt.y))
      return "frame " + std::to_string(i) + " has a pointer value that is not a number";
  }
  return {};
}

}  // namespace

ReplayResult Replay(const std::vector<std::uint8_t>& bytes, const ReplayLimits& limits) {
  ReplayResult result;
  const double cpuStart = ThreadCpuSeconds();
  std::string error;
  std::optional<Run> decoded = Decode(bytes, error);
  if (!decoded) {
    result.reason = error;
    return result;
  }
  const Run& run = *decoded;
  result.claimed = run.score;
  // Another build may play the same input differently, so its score could not be compared.
  if (run.build != BuildId()) {
    result.reason = "run from another build (\"" + run.build + "\"; this board replays \"" + BuildId() + "\")";
    return result;
  }
  if (std::string bad = CheckStart(run, limits); !bad.empty()) {
    result.reason = bad;
    return result;
  }
  if (run.frames.empty()) {
    result.reason = "run has no frames";
    return result;
  }

  ScratchDir dir;
  // Without a record no file is written, and the game finds an empty directory, as on a first
  // start.
  if (run.start.record) {
    persist::SaveWriteResult w = persist::WriteSaveFile(dir.path(), *run.start.record);
    if (!w.ok) {
      result.reason = "replay could not set up its save file: " + w.error;
      return result;
    }
  }
  // Locals are destroyed in reverse order: the game goes first, then this guard restores the
  // process state, then the scratch directory is removed. The game can therefore still use its
  // save directory while it shuts down.
  ProcessStateGuard guard;
  rd::Random::SeekTo(run.start.random);
  HeadlessGame game({dir.path(), run.start.language, run.start.reachable, run.start.clockTicks});
  rd::Engine& engine = game.engine();
  auto* player = engine.GetSystem<RunRecorder>();
  auto* canvas = engine.GetSystem<rd::CanvasSystem>();
  auto* keys = engine.GetSystem<rd::KeyboardControl>();
  if (!player) {
    result.reason = "replay has no run player in this build";
    return result;
  }
  // Must come before the scene is loaded. A recorder still in recording mode would start a new run
  // in SceneLoaded and, on completion, submit the replay to the leaderboard service as a fresh
  // run.
  player->BecomeReplayer();
  engine.time.time = run.start.gameTime;
  engine.time.frameCount = run.start.frameCount;
  engine.time.timeScale = run.start.timeScale;
  if (!engine.LoadSceneNow(std::string(names::kMainScene), error)) {
    result.reason = "replay cannot load the game scene: " + error;
    return result;
  }

  long long completedAt = -1;
  double clockSeconds = 0.0;
  for (std::size_t i = 0; i < run.frames.size(); ++i) {
    const Frame& f = run.frames[i];
    // These are the events that came between frames when the run was recorded, so they are applied
    // before the frame is stepped. Pauses from within a frame come back through the player's
    // ReadInput.
    for (bool p : f.pausesBefore) engine.SetAppPaused(p);
    if (canvas && f.viewportWidth > 0) canvas->SetViewport(f.viewportWidth, f.viewportHeight);
    if (keys && f.confirm) keys->Confirm();
    clockSeconds += f.seconds;
    // The clock is worked out from the start and the summed seconds, not moved on from its last
    // value, so cutting to whole ticks never adds up over frames. Ten frames of 0.1 s leave it
    // about one second past the start.
    game.SetClock(run.start.clockTicks + static_cast<std::int64_t>(clockSeconds * rd::kTicksPerSecond));
    player->Play(&f);
    engine.Frame(f.seconds);
    player->Play(nullptr);
    result.frames = static_cast<long long>(i) + 1;
    if (!engine.loadError().empty()) {
      result.reason = "replay stopped at frame " + std::to_string(i) + ": " + engine.loadError();
      return result;
    }
    // The recorder makes the same test after adding a frame and ends the run there, so in a
    // faithful replay this first holds on the last frame.
    if (Server* server = player->FindServer(engine); server && LevelCompleted(*server)) {
      completedAt = static_cast<long long>(i);
      result.score = server->Score;
      if (auto* save = server->gameObject()->GetComponent<SaveLoad>()) result.level = save->LevelLoad;
      // The bar holds ten per ring, and adding 0.5 before the cast rounds to the nearest: 120
      // gives 12.5 and so 12 rings. A negative level skips the comparison.
      const int rings = static_cast<int>(server->BarFloat / 10.0f + 0.5f);
      if (result.level >= 0 && rings != RingsForLevel(result.level)) {
        result.reason = "tower of " + std::to_string(rings) + " rings at level " + std::to_string(result.level) +
                        ", which has " + std::to_string(RingsForLevel(result.level));
        result.cpuSeconds = ThreadCpuSeconds() - cpuStart;
        return result;
      }
      break;
    }
    // The budget is checked now and then: the clock costs more than a frame's arithmetic.
    if ((i & 31) == 31 && ThreadCpuSeconds() - cpuStart > limits.cpuSeconds) {
      result.reason =
          "replay over its time budget of " + std::to_string(limits.cpuSeconds) + " s at frame " + std::to_string(i);
      result.cpuSeconds = ThreadCpuSeconds() - cpuStart;
      return result;
    }
  }
  result.cpuSeconds = ThreadCpuSeconds() - cpuStart;
  // A run of 600 frames must complete at index 599; finishing earlier means the recording holds
  // frames that the game would not have recorded.
  const long long last = static_cast<long long>(run.frames.size()) - 1;
  if (completedAt < 0) {
    result.reason =
        "the replay does not complete the level in the run's " + std::to_string(run.frames.size()) + " frames";
  } else if (completedAt != last) {
    result.reason = "the replay completes the level at frame " + std::to_string(completedAt) +
                    ", the run ends at frame " + std::to_string(last);
  } else if (result.score != run.score) {
    result.reason =
        "the replay scores " + std::to_string(result.score) + ", the run claims " + std::to_string(run.score);
  } else {
    result.ok = true;
  }
  return result;
}

}  // namespace runs
