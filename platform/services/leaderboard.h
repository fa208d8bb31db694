#pragma once
// The leaderboard service, kept on the device: sign-in while the network can be
// reached, best scores per board id in a small JSON file in the data directory,
// and an in-game board that lists them. Completion callbacks never run inside the
// request: they are queued and delivered at the start of a later frame.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/scene/engine.h"
#include "platform/scene/registry.h"
#include "platform/ui/components.h"

namespace rd {

/// Options of a leaderboard client; the game uses every option at its default.
struct LeaderboardConfig {
  /// Best scores kept per board.
  int keptScores = 10;
};

/// The words of the in-game board, in the game's language (the game sets them; English until then).
struct LeaderboardWords {
  /// Heading of the board's panel.
  std::string title = "BEST SCORES";
  /// The button that closes the board.
  std::string close = "CLOSE";
  /// Shown on a board with no scores.
  std::string noScores = "No scores yet";
  /// Shown when the player has not signed in.
  std::string notSignedIn = "Not signed in";
  /// Tab of the day's scores.
  std::string today = "TODAY";
  /// Tab of the week's scores.
  std::string week = "THIS WEEK";
  /// Tab of every score.
  std::string allTime = "ALL TIME";
  /// Heading of the player's own place.
  std::string yourRank = "YOUR RANK";
  /// Shown while the scores are asked for.
  std::string loading = "Loading…";
  /// Shown when the board cannot be reached.
  std::string unreachable = "Board not reachable";
  /// Followed by the number of scores not yet sent.
  std::string waiting = "Waiting to send:";
  /// The button that opens the name entry.
  std::string name = "NAME";
  /// Title of the name entry.
  std::string yourName = "YOUR NAME";
  /// Confirms the name entry.
  std::string ok = "OK";
};

/// The local leaderboard service (one per engine, reached with Get()); an online service
/// derives from it and takes its place.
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
  virtual void SubmitRun(const std::string& /*runId*/, std::vector<std::uint8_t> /*bytes*/, std::int64_t /*score*/) {}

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

  /// Words of the in-game board.
  LeaderboardWords words;

  /// Delivers the callbacks queued before this frame.
  void ReadInput(Engine&) override;

 protected:
  /// Queues `done(result)` for the next frame; `signIn` makes the answer set signedIn().
  void QueueAnswer(Callback done, bool result, bool signIn);
  /// Sets the sign-in state at once (an answer being delivered now).
  void SetSignedIn(bool value) { signedIn_ = value; }

  Engine& engine_;

 private:
  void Queue(Callback done, bool result);
  bool Store(const std::string& board, std::int64_t score);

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

/// Pieces of the in-game board, shared by the local and the online service.
namespace board_panel {
/// Replaces any open board with a fresh screen for `board`: a root canvas made last (so it
/// draws over the game's and takes the presses first), an opaque shade, and an opaque panel,
/// which is returned.
GameObject* OpenScreen(Scene& scene, const std::string& board);
/// The open board's root, or null.
GameObject* FindScreen(Scene& scene);
/// A canvas element at (x, y) of size w × h under `parent`.
GameObject* AddElement(Scene& scene, GameObject* parent, const std::string& name, float x, float y, float w, float h);
/// A shadowed text on `o`.
Text* AddText(GameObject* o, const std::string& s, int size);
/// A button calling `handler` on `target`, with a caption.
GameObject* AddButton(Scene& scene, GameObject* parent, const std::string& name, float x, float y, float w, float h,
                      Color color, const std::string& caption, int fontSize, GameObject* target,
                      const std::string& handler);
/// Colour of the panel.
inline constexpr Color kPanel{0.12f, 0.14f, 0.22f, 1.0f};
/// Colour of the player's own row.
inline constexpr Color kOwnRow{0.26f, 0.32f, 0.5f, 1.0f};
/// Colour of the best row's words.
inline constexpr Color kGold{1.0f, 0.84f, 0.2f, 1.0f};
}  // namespace board_panel

}  // namespace rd
