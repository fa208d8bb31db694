#pragma once
// The leaderboard service, kept on the device: sign-in while the network can be
// reached, best scores per board id in a small JSON file in the data directory,
// and an in-game board that lists them. Completion callbacks never run inside the
// request: they are queued and delivered at the start of a later frame.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/scene/registry.h"

namespace rd {

/// Options of a leaderboard client; the game uses every option at its default.
struct LeaderboardConfig {
  /// Best scores kept per board.
  int keptScores = 10;
};

/// The local leaderboard service (one per engine, reached with Get()).
class LeaderboardService : public System {
 public:
  /// Completion callback: true for success.
  using Callback = std::function<void(bool)>;

  /// A service of `engine`, using its device for reachability and the data directory.
  explicit LeaderboardService(Engine& engine) : engine_(engine) {}

  /// The service of the running engine, or null when none is installed.
  static LeaderboardService* Get();

  /// Initialises the service with a client configuration (repeatable).
  virtual void Initialize(const LeaderboardConfig& config);
  /// Makes this service the active social and leaderboard provider.
  virtual void Activate();
  /// Signs the local player in; `done` receives the result on a later frame.
  virtual void Authenticate(Callback done);
  /// Reports a score to a board; `done` receives the result on a later frame.
  virtual void ReportScore(std::int64_t score, const std::string& board, Callback done);
  /// Opens the in-game board of best scores for `board`, on a canvas of its own over the game's.
  virtual void ShowLeaderboard(const std::string& board);
  /// Hands over a finished run that completed its level: `bytes` is the run file, `runId` its
  /// unique id (32 lowercase hex), `score` the score it reached. A board that proves scores by
  /// replay sends it on; the local board has nothing to prove and ignores it.
  virtual void SubmitRun(const std::string& /*runId*/, std::vector<std::uint8_t> /*bytes*/,
                         std::int64_t /*score*/) {}

  /// Best scores stored for `board`, highest first.
  std::vector<std::int64_t> BestScores(const std::string& board) const;
  /// Path of the score file: data directory + "/leaderboards.json".
  std::string FilePath() const;

  /// Whether the last sign-in that has been answered succeeded.
  bool signedIn() const { return signedIn_; }
  /// Whether Initialize has run.
  bool initialized() const { return initialized_; }
  /// Whether Activate has run.
  bool active() const { return active_; }
  /// Callbacks waiting for the next frame.
  std::size_t pendingCallbacks() const { return queue_.size(); }

  /// Headless setting: sign-in fails even while the network can be reached.
  bool failSignIn = false;

  /// What the game asked of the service (observed by tests and scripts).
  struct Calls {
    /// Initialize requests.
    int initialize = 0;
    /// Activate requests.
    int activate = 0;
    /// Sign-in requests.
    int authenticate = 0;
    /// Score reports.
    int report = 0;
    /// Requests to show a board.
    int show = 0;
  };
  /// Counts of requests since the engine started.
  Calls calls;
  /// Every reported (board, score), in order, stored or not.
  std::vector<std::pair<std::string, std::int64_t>> reports;

  /// Delivers the callbacks queued before this frame.
  void ReadInput(Engine&) override;

 private:
  void Queue(Callback done, bool result);
  bool Store(const std::string& board, std::int64_t score);

  Engine& engine_;
  LeaderboardConfig config_;
  bool initialized_ = false;
  bool active_ = false;
  bool signedIn_ = false;
  struct Pending {
    Callback done;
    bool result;
    // Set when an answer changes the sign-in state as it is delivered.
    bool signInAnswer;
  };
  std::vector<Pending> queue_;
};

/// The in-game board's root: its close button calls "LeaderboardBoard.Close".
class LeaderboardBoard : public Component {
  RD_COMPONENT(LeaderboardBoard)
 public:
  /// The board shown.
  std::string board;
  /// Removes the board from the screen.
  void Close();
};

}  // namespace rd
