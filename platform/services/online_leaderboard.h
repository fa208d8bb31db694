#pragma once
// The online leaderboard: the same requests as the local board, answered by a board server.
// Nothing here waits for the network: requests go out through an HttpTransport and their
// answers are taken up at the start of a later frame, on the main thread. Runs to submit wait
// in a queue file until the server has taken them, so a closed game or a server that is down
// loses none; each run keeps its id, and the server counts an id once however often it comes.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/board_rules.h"
#include "platform/services/http.h"
#include "platform/services/leaderboard.h"
#include "platform/ui/components.h"

namespace rd {

/// Where the online board is.
struct OnlineBoardSettings {
  /// The server's address ("http://host:port", no trailing slash needed).
  std::string url;
  /// The board runs are submitted to (the game's leaderboard id).
  std::string board;
};

/// Checks a board address given on the command line: http or https, a host, no spaces or
/// control characters, no user name or password. Empty `error` when it is fine.
std::string CheckBoardUrl(const std::string& url);

/// The online leaderboard service; takes the local service's place in the engine. A reported
/// score is kept on the device as the local board keeps it: the server takes scores only as
/// runs it can replay.
class OnlineLeaderboardService : public LeaderboardService {
 public:
  /// Reads the identity and queue files from the device's data directory.
  OnlineLeaderboardService(Engine& engine, OnlineBoardSettings settings, std::unique_ptr<HttpTransport> transport);
  /// Stops the transport first, so no answer arrives into a half-destroyed service.
  ~OnlineLeaderboardService() override;

  /// Registers the player with the server once (kept in the identity file), then answers true.
  void Authenticate(Callback done) override;
  /// Opens the online board: top ten and the player's own rank, for a period.
  void ShowLeaderboard(const std::string& board) override;
  /// Queues the run (kept in the queue file) and sends it when the server answers.
  void SubmitRun(const std::string& runId, std::vector<std::uint8_t> bytes, std::int64_t score) override;

  /// Shows a period on the open board: "day", "week" or "all".
  void ShowPeriod(const std::string& period);
  /// Opens the name entry over the board.
  void OpenNameEntry();
  /// Sets the player's name (sent to the server now or once it answers); false when the
  /// name is not one the board takes.
  bool SetPlayerName(const std::string& name);

  /// Takes up the answers that have arrived and sends what waits.
  void ReadInput(Engine& engine) override;

  /// Runs waiting to be sent.
  std::size_t queuedRuns() const { return queue_.size(); }
  /// Ids of the runs waiting, oldest first.
  std::vector<std::string> queuedRunIds() const;
  /// The player's id at this server; empty before registration.
  const std::string& playerId() const { return identity_.id; }
  /// The player's name.
  const std::string& playerName() const { return name_; }
  /// The period the board shows.
  const std::string& period() const { return period_; }
  /// Requests sent but not yet answered.
  int requestsInFlight() const { return inFlight_; }
  /// Path of the identity file (data directory + "/board-player.json").
  std::string IdentityPath() const;
  /// Path of the queue file (data directory + "/board-queue.json").
  std::string QueuePath() const;
  /// Board address as given.
  const std::string& url() const { return settings_.url; }

  /// One row of a board.
  struct Entry {
    /// Place on the board, from 1.
    long long rank = 0;
    /// The player's id at the server.
    std::string id;
    /// The name shown.
    std::string name;
    /// Best score in the period.
    std::int64_t score = 0;
  };
  /// What the server told of one period.
  struct View {
    /// Answers: none yet, arrived, or failed.
    enum class State { Loading, Loaded, Failed } top = State::Loading, own = State::Loading;
    /// The top of the board, best first.
    std::vector<Entry> entries;
    /// The player's own rank with neighbours (empty when the player has no score there).
    std::vector<Entry> around;
  };
  /// The last answers for `period`.
  const View& view(const std::string& period) { return views_[PeriodIndex(period)]; }

 private:
  struct Identity {
    std::string id;
    std::string token;
  };
  struct QueuedRun {
    std::string runId;
    std::string board;
    std::int64_t score = 0;
    std::string base64;
  };
  // What an answer belongs to.
  enum class Purpose { Register, Rename, Submit, Top, Around };
  struct Arrived {
    Purpose purpose;
    std::string tag;  // the run id or the period
    HttpResponse response;
  };
  // Answers land here from the transport's thread and wait for the main thread.
  struct Inbox {
    std::mutex mutex;
    std::vector<Arrived> arrived;
  };

  static int PeriodIndex(const std::string& period);
  bool Reachable() const;
  void LoadFiles();
  bool SaveIdentity();
  bool SaveQueue();
  void Send(Purpose purpose, std::string tag, std::string method, const std::string& path, std::string body,
            bool authorised);
  void Handle(Arrived& a);
  void HandleRegister(const HttpResponse& r);
  void HandleSubmit(const std::string& runId, const HttpResponse& r);
  void HandleView(Purpose purpose, const std::string& period, const HttpResponse& r);
  void Pump();
  void Backoff(int retryAfter);
  void RequestView();
  void DrawBoard();

  OnlineBoardSettings settings_;
  bool boardOnThisMachine_ = false;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  bool loaded_ = false;
  Identity identity_;
  std::string name_;
  // The name the last registration was sent with.
  std::string registeredName_;
  // The name the server has not yet heard.
  bool renamePending_ = false;
  std::deque<QueuedRun> queue_;
  std::vector<Callback> waitingSignIns_;
  bool registering_ = false;
  bool submitting_ = false;
  bool renaming_ = false;
  int inFlight_ = 0;
  // Clock seconds of this service (frames' real time), and when the next try is allowed.
  double now_ = 0.0;
  double retryAt_ = 0.0;
  int failures_ = 0;
  std::string period_ = "all";
  View views_[3];
  std::string shownBoard_;
  // Declared last, destroyed first: its thread stops before anything it answers into goes.
  std::unique_ptr<HttpTransport> transport_;
};

/// The online board's period buttons: "LeaderboardPeriod.Select" shows `period`.
class LeaderboardPeriod : public Component {
  RD_COMPONENT(LeaderboardPeriod)
 public:
  /// The period shown: "day", "week" or "all".
  std::string period;
  /// Shows `period` on the open board.
  void Select();
};

/// The board's name button: "LeaderboardNameButton.Open" opens the name entry.
class LeaderboardNameButton : public Component {
  RD_COMPONENT(LeaderboardNameButton)
 public:
  /// Opens the name entry over the board.
  void Open();
};

/// The name entry over the board: typed characters, erase, confirm, cancel.
class LeaderboardNameEntry : public Component {
  RD_COMPONENT(LeaderboardNameEntry)
 public:
  /// What has been typed so far.
  std::string typed;
  /// The text showing it.
  Ref<Text> field;
  /// Removes the last character.
  void Erase();
  /// Takes the typed name and closes the entry (a name the board refuses keeps it open).
  void Confirm();
  /// Closes the entry without a change.
  void Cancel();
  /// Adds one character (the keys call this).
  void Type(const std::string& key);
};

/// One key of the name entry: "LeaderboardKey.Press" types `key`.
class LeaderboardKey : public Component {
  RD_COMPONENT(LeaderboardKey)
 public:
  /// The text the key adds (a character, or " ").
  std::string key;
  /// Types `key` into the open name entry.
  void Press();
};

/// Replaces the engine's leaderboard service with the online one for `settings`.
void InstallOnlineLeaderboard(Engine& engine, OnlineBoardSettings settings, std::unique_ptr<HttpTransport> transport);

}  // namespace rd
