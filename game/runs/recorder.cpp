#include "game/runs/recorder.h"

#include <random>

#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "platform/device/device.h"
#include "platform/scene/scene.h"
#include "platform/services/leaderboard.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/keyboard.h"

namespace runs {

std::function<void(const FinishedRun&)>& RunRecorder::OnFinished() {
  static std::function<void(const FinishedRun&)> f;
  return f;
}

bool LevelCompleted(const Server& server) { return server.BarFloat > 0.0f && server.CountTowersServer == 0; }

Server* RunRecorder::FindServer(rd::Engine& engine) {
  if (!manager_ && engine.scene()) manager_ = engine.scene()->Find(names::kManager);
  rd::GameObject* m = manager_.get();
  return m ? m->GetComponent<Server>() : nullptr;
}

void RunRecorder::SceneLoaded(rd::Engine& engine) {
  manager_ = nullptr;
  recording_ = false;
  pendingPauses_.clear();
  if (replaying_ || !engine.scene() || engine.scene()->name() != names::kMainScene) return;
  recording_ = true;
  run_ = Run{};
  run_.build = BuildId();
  Start& s = run_.start;
  rd::Device& device = engine.device();
  // The start-up has not run yet: it will load the record the engine keeps (one not on disk
  // yet), or else the file. An unreadable file is a first start for the game, and so it is
  // for the replay.
  if (auto* keeper = engine.GetSystem<persist::SaveKeeper>(); keeper && keeper->unsaved) {
    s.record = *keeper->unsaved;
  } else {
    persist::SaveReadResult saved = persist::ReadSaveFileAt(persist::SaveFilePath(device.DataDirectory()));
    if (saved.status == persist::SaveReadStatus::Loaded) s.record = saved.record;
  }
  s.random = rd::Random::Tell();
  s.gameTime = engine.time.time;
  s.frameCount = engine.time.frameCount;
  s.timeScale = engine.time.timeScale;
  s.clockTicks = device.NowTicks();
  s.language = device.SystemLanguage();
  s.reachable = device.IsReachable();
}

void RunRecorder::SceneUnloading(rd::Engine&) {
  manager_ = nullptr;
  recording_ = false;
}

void RunRecorder::AppPaused(rd::Engine&, bool paused) {
  if (!recording_) return;
  (inFrame_ ? frame_.pausesDuring : pendingPauses_).push_back(paused);
}

void RunRecorder::ReadInput(rd::Engine& engine) {
  if (replaying_) {
    // A script's pause came while the frame read its input; it comes back at the same point.
    if (playing_)
      for (bool p : playing_->pausesDuring) engine.SetAppPaused(p);
    return;
  }
  if (!recording_) return;
  inFrame_ = true;
  frame_ = Frame{};
  frame_.seconds = engine.time.realDeltaTime;
  frame_.pausesBefore = std::move(pendingPauses_);
  pendingPauses_.clear();
  // A confirm key came between frames; the keyboard clicks for it in this frame.
  if (auto* keys = engine.GetSystem<rd::KeyboardControl>()) frame_.confirm = keys->confirmPending();
  if (auto* canvas = engine.GetSystem<rd::CanvasSystem>()) {
    frame_.viewportWidth = canvas->viewportWidth();
    frame_.viewportHeight = canvas->viewportHeight();
  }
}

void RunRecorder::AfterUpdate(rd::Engine&) {
  if (replaying_) {
    if (playing_) rd::Input::Impose(playing_->pointer);
    return;
  }
  if (recording_ && inFrame_) frame_.pointer = rd::Input::Observe();
}

void RunRecorder::Draw(rd::Engine& engine) {
  if (replaying_ || !recording_ || !inFrame_) return;
  inFrame_ = false;
  run_.frames.push_back(std::move(frame_));
  if (run_.frames.size() > kMaxFrames) {
    // Too long to replay on a board: this run is not kept.
    recording_ = false;
    run_ = Run{};
    return;
  }
  if (Server* server = FindServer(engine); server && LevelCompleted(*server)) Finish(engine, *server);
}

void RunRecorder::Finish(rd::Engine&, const Server& server) {
  recording_ = false;
  run_.score = server.Score;
  FinishedRun done{NewRunId(), Encode(run_), server.Score};
  run_ = Run{};
  if (auto& watch = OnFinished()) watch(done);
  if (rd::LeaderboardService* service = rd::LeaderboardService::Get())
    service->SubmitRun(done.id, std::move(done.bytes), done.score);
}

std::string NewRunId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t v = device();
    for (int k = 0; k < 8; ++k) id.push_back(kHex[(v >> (4 * k)) & 15]);
  }
  return id;
}

}  // namespace runs
