#pragma once
// Records each run of "Main" as it is played and hands a run that completed its level
// to the leaderboard service, which may send it to a board that replays it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/runs/run_file.h"
#include "platform/core/handle.h"
#include "platform/scene/engine.h"
#include "platform/scene/object.h"

class Server;

namespace runs {

/// A completed run ready to submit.
struct FinishedRun {
  /// 32 lowercase hex digits, unique per run.
  std::string id;
  std::vector<std::uint8_t> bytes;
  long long score = 0;
};

/// The engine system that records; every engine gets one (a replay removes it).
class RunRecorder : public rd::System {
 public:
  void SceneLoaded(rd::Engine& engine) override;
  void SceneUnloading(rd::Engine& engine) override;
  void AppPaused(rd::Engine& engine, bool paused) override;
  void ReadInput(rd::Engine& engine) override;
  void AfterUpdate(rd::Engine& engine) override;
  void Draw(rd::Engine& engine) override;

  /// Whether a run of "Main" is being recorded now.
  bool recording() const { return recording_; }
  /// Frames recorded in the current run.
  std::size_t frames() const { return run_.frames.size(); }

  /// Called with each completed run as well as the leaderboard service (tests watch it).
  static std::function<void(const FinishedRun&)>& OnFinished();

  /// Replay side: instead of recording, puts `frame`'s pointer and pauses back during the
  /// frames that follow (null stops). The frame must outlive its use.
  void Play(const Frame* frame) { playing_ = frame; }
  /// Whether this system plays a run back rather than recording.
  bool replaying() const { return replaying_; }
  /// Switches to playing back for the rest of this engine's life.
  void BecomeReplayer() { replaying_ = true; }

  /// The manager's `Server` of the loaded scene, or null.
  Server* FindServer(rd::Engine& engine);

 private:
  void Finish(rd::Engine& engine, const Server& server);

  bool recording_ = false;
  bool inFrame_ = false;
  bool replaying_ = false;
  const Frame* playing_ = nullptr;
  Run run_;
  Frame frame_;
  std::vector<bool> pendingPauses_;
  rd::Ref<rd::GameObject> manager_;
};

/// Whether `server`'s level is complete: a tower was built and its last platform broken.
bool LevelCompleted(const Server& server);

/// A new run id: 128 random bits from the system, as 32 lowercase hex digits.
std::string NewRunId();

}  // namespace runs
