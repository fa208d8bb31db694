/*
 * Keeps finished runs in a queue on disk, sends them one after another to a score server, and
 * draws that server's rankings in the in-game board. Work enters through SubmitRun, SetPlayerName
 * and Authenticate, which change the state and call Pump; Pump has at most one register, rename or
 * submit request under way and waits until retryAt_ after a failure. The transport's callback only
 * puts the answer into a locked inbox. ReadInput empties that inbox each frame, Handle applies the
 * answers, and Pump runs again. The components near the end turn button presses into calls on the
 * service.
 */
#include "platform/services/online_leaderboard.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/device/private_file.h"
#include "platform/ui/components.h"

namespace rd {

namespace {

using nlohmann::json;
using namespace board_panel;

// The files are the player's own but sit where anything may happen to them: read them as
// untrusted, with bounded sizes and counts.
constexpr std::size_t kMaxIdentityBytes = 64 * 1024;
constexpr std::size_t kMaxQueueBytes = 8 * 1024 * 1024;
// Applies both when the queue file is loaded and when a run is added.
constexpr std::size_t kMaxQueuedRuns = 64;
constexpr std::size_t kMaxRunBytes = 256 * 1024;
// Counts this server's own entry too; SaveIdentity leaves one place free for it.
constexpr std::size_t kMaxServers = 16;
constexpr std::size_t kTopRows = 10;
// Neighbours asked for, and accepted, on each side of the player's own row: five rows at the most.
constexpr int kAround = 2;
constexpr double kMaxBackoffSeconds = 120.0;
// In the order of the tabs and of views_; PeriodIndex turns a period into an index here, and the
// same words go into the request's query.
constexpr const char* kPeriods[3] = {"day", "week", "all"};

// Both length limits are inclusive.
bool IsHex(const std::string& s, std::size_t minLen, std::size_t maxLen) {
  return s.size() >= minLen && s.size() <= maxLen && IsLowerHex(s);
}

// A token goes into a header line: printable ASCII without spaces, so it can end no line.
bool IsToken(const std::string& s) {
  if (s.empty() || s.size() > 1024) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// The server's one-line reason, bounded and without line breaks, for the log.
std::string Reason(const HttpResponse& r) {
  // Status 0 means no answer came, so there is no body to read and the transport's own error is
  // the reason.
  if (r.status == 0) return r.error.empty() ? "no answer" : r.error;
  std::string what = "HTTP " + std::to_string(r.status);
  // Parsing without exceptions gives a discarded value for a body that is not JSON; is_object is
  // then false and the bare status is the reason.
  json j = json::parse(r.body, nullptr, false);
  if (j.is_object() && j.contains("error") && j["error"].is_string()) {
    std::string e = j["error"].get<std::string>();
    if (e.size() > 200) e.resize(200);
    for (char& c : e)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    what += ": " + e;
  }
  return what;
}

// A name from the server, made safe to draw: control characters dropped, bounded.
std::string Displayable(const std::string& name) {
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  // Checked after the control characters are gone, so a name that is only spoilt by them is still
  // shown; what stays invalid is drawn as a question mark.
  if (!IsValidPlayerName(out)) return "?";
  return out;
}

// Rank and score are required, and a rank below 1 refuses the entry. The id and name are optional:
// an entry without an id stays in the list but is not marked as the player's own.
std::optional<OnlineLeaderboardService::Entry> ParseEntry(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto rank = e.find("rank");
  auto score = e.find("score");
  if (rank == e.end() || !rank->is_number_integer() || score == e.end() || !score->is_number_integer())
    return std::nullopt;
  OnlineLeaderboardService::Entry out;
  out.rank = rank->get<long long>();
  out.score = score->get<std::int64_t>();
  if (out.rank < 1) return std::nullopt;
  if (auto id = e.find("id"); id != e.end() && id->is_string()) out.id = id->get<std::string>();
  if (auto name = e.find("name"); name != e.end() && name->is_string())
    out.name = Displayable(name->get<std::string>());
  return out;
}

// The limit counts accepted entries, not elements read: with a limit of 2, a list of one malformed
// entry followed by three good ones gives the first two good ones. Anything but an array gives an
// empty list.
std::vector<OnlineLeaderboardService::Entry> ParseEntries(const json& list, std::size_t most) {
  std::vector<OnlineLeaderboardService::Entry> out;
  if (!list.is_array()) return out;
  for (const json& e : list) {
    if (out.size() >= most) break;
    if (auto entry = ParseEntry(e)) out.push_back(*entry);
  }
  return out;
}

// The remainder is 0 to 8999, so the names run from Player1000 to Player9999. Two players may draw
// the same one; the server's id tells them apart, not the name.
std::string DefaultName() {
  std::random_device rd;
  return "Player" + std::to_string(1000 + rd() % 9000);
}

// Only the board's own refusal of the run drops it: a bad request, a run id another player
// holds, a body too large. Anything else (no such route, a proxy's page, a server error)
// says nothing about the run, which then waits and goes again.
bool RefusedForGood(const HttpResponse& r) {
  // The status alone is not enough: a 400 whose JSON body has a string under "error" drops the
  // run, while a 400 with an HTML page keeps it.
  if (r.status != 400 && r.status != 409 && r.status != 413 && r.status != 422) return false;
  json j = json::parse(r.body, nullptr, false);
  return j.is_object() && j.contains("error") && j["error"].is_string();
}

// Null when no service is installed or when the local one is, so callers have to test the result.
OnlineLeaderboardService* Online() { return dynamic_cast<OnlineLeaderboardService*>(LeaderboardService::Get()); }

}  // namespace

// Returns an empty string when the address is usable, otherwise the line to show. The constructor
// of the service relies on the scheme that is demanded here.
std::string CheckBoardUrl(const std::string& url) {
  std::string rest;
  if (url.rfind("http://", 0) == 0) rest = url.substr(7);
  else if (url.rfind("https://", 0) == 0) rest = url.substr(8);
  else return "--board: " + url + " is not an http:// or https:// address";
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return "--board: the address has a space or control character";
  // Without a slash, find gives npos and the whole rest is the host. A port stays part of it here.
  std::string host = rest.substr(0, rest.find('/'));
  if (host.empty()) return "--board: " + url + " names no host";
  if (host.find('@') != std::string::npos) return "--board: a user name or password in the address is not taken";
  if (url.find_first_of("?#") != std::string::npos) return "--board: the address takes no query or fragment";
  return {};
}

// The trailing slashes go first because each path sent starts with one, and because the URL is the
// key of this server's entry in the identity file: with and without the slash must find the same
// id and token.
OnlineLeaderboardService::OnlineLeaderboardService(Engine& engine, OnlineBoardSettings settings,
                                                   std::unique_ptr<HttpTransport> transport)
    : LeaderboardService(engine), settings_(std::move(settings)), transport_(std::move(transport)) {
  while (!settings_.url.empty() && settings_.url.back() == '/') settings_.url.pop_back();
  // A board on this machine is reached without any network: the device's reachability
  // (an interface other than loopback up) does not apply to it.
  std::string host = settings_.url.substr(settings_.url.find("://") + 3);
  host = host.substr(0, host.find('/'));
  if (host.rfind('[', 0) == 0) host = host.substr(1, host.find(']') - 1);
  else host = host.substr(0, host.find(':'));
  boardOnThisMachine_ = host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
  // Has to come after the URL is trimmed, since the saved id is looked up under it.
  LoadFiles();
}

bool OnlineLeaderboardService::Reachable() const { return boardOnThisMachine_ || engine_.device().IsReachable(); }

// The transport goes before the other members. A callback that still runs late holds its own share
// of the inbox and no pointer to this service, so it writes into living memory.
OnlineLeaderboardService::~OnlineLeaderboardService() { transport_.reset(); }

std::string OnlineLeaderboardService::IdentityPath() const {
  return engine_.device().DataDirectory() + "/board-player.json";
}
std::string OnlineLeaderboardService::QueuePath() const {
  return engine_.device().DataDirectory() + "/board-queue.json";
}

// An unknown period counts as "all", so the result is a valid index into views_ whatever string
// comes in.
int OnlineLeaderboardService::PeriodIndex(const std::string& period) {
  for (int i = 0; i < 3; ++i)
    if (period == kPeriods[i]) return i;
  return 2;
}

std::vector<std::string> OnlineLeaderboardService::queuedRunIds() const {
  std::vector<std::string> ids;
  for (const QueuedRun& r : queue_) ids.push_back(r.runId);
  return ids;
}

void OnlineLeaderboardService::LoadFiles() {
  // Runs once; the calls at the head of the other methods return here. A second load would
  // overwrite newer state with what is on disk.
  if (loaded_) return;
  loaded_ = true;
  // Tells a file over the size limit, which is set aside, from one that gave no text for another
  // reason, which is left alone.
  bool tooLarge = false;
  if (auto text = ReadSmallFile(IdentityPath(), kMaxIdentityBytes, tooLarge)) {
    json j = json::parse(*text, nullptr, false);
    bool ok = j.is_object() && j.contains("servers") && j["servers"].is_object();
    if (ok) {
      // The name and its pending flag belong to the player on all servers; only the id and token
      // are looked up by this server's URL.
      if (auto n = j.find("name"); n != j.end() && n->is_string() && IsValidPlayerName(n->get<std::string>()))
        name_ = n->get<std::string>();
      if (auto p = j.find("renamePending"); p != j.end() && p->is_boolean()) renamePending_ = p->get<bool>();
      if (auto s = j["servers"].find(settings_.url); s != j["servers"].end() && s->is_object()) {
        const json& e = *s;
        // Id and token are taken together or not at all. Without them the identity stays empty,
        // and Pump registers when there is work.
        if (e.contains("id") && e["id"].is_string() && e.contains("token") && e["token"].is_string() &&
            IsHex(e["id"].get<std::string>(), 1, 64) && IsToken(e["token"].get<std::string>()))
          identity_ = {e["id"].get<std::string>(), e["token"].get<std::string>()};
      }
    } else {
      SetAsideUnreadable(IdentityPath(), "board");
    }
  } else if (tooLarge) {
    SetAsideUnreadable(IdentityPath(), "board");
  }
  if (auto text = ReadSmallFile(QueuePath(), kMaxQueueBytes, tooLarge)) {
    json j = json::parse(*text, nullptr, false);
    if (j.is_object() && j.contains("runs") && j["runs"].is_array()) {
      // A malformed run is skipped by itself and the others are kept; only a file without a "runs"
      // array is set aside whole.
      for (const json& r : j["runs"]) {
        if (queue_.size() >= kMaxQueuedRuns) break;
        if (!r.is_object() || !r.contains("run_id") || !r["run_id"].is_string() || !r.contains("board") ||
            !r["board"].is_string() || !r.contains("score") || !r["score"].is_number_integer() || !r.contains("run") ||
            !r["run"].is_string())
          continue;
        QueuedRun q{r["run_id"].get<std::string>(), r["board"].get<std::string>(), r["score"].get<std::int64_t>(),
                    r["run"].get<std::string>()};
        // The decoded bytes are not kept: decoding is just the test that the text is valid, and
        // the run stays in base64, the form in which it is sent.
        if (!IsHexId(q.runId) || q.board.empty() || q.board.size() > 128 || !DecodeBase64(q.base64)) continue;
        // The first of two equal ids wins. HandleSubmit finds a run by its id, so ids in the queue
        // have to be unique.
        if (std::any_of(queue_.begin(), queue_.end(), [&](const QueuedRun& o) { return o.runId == q.runId; })) continue;
        queue_.push_back(std::move(q));
      }
    } else {
      SetAsideUnreadable(QueuePath(), "board");
    }
  } else if (tooLarge) {
    SetAsideUnreadable(QueuePath(), "board");
  }
  if (!queue_.empty()) Log::Line("board: " + std::to_string(queue_.size()) + " run(s) wait to be sent");
}

// Builds the file anew from the entries on disk and the state in memory, so it has to be called
// after each change to the name, the pending flag or the identity.
bool OnlineLeaderboardService::SaveIdentity() {
  // Keep what other servers gave this player; only this server's entry changes.
  json servers = json::object();
  bool tooLarge = false;
  // Read again at each save because the other servers' entries are not held in memory; if the file
  // cannot be parsed, they are not carried over.
  if (auto text = ReadSmallFile(IdentityPath(), kMaxIdentityBytes, tooLarge)) {
    json old = json::parse(*text, nullptr, false);
    // At most 15 foreign entries are copied, since 15 + 1 < 16 is false; with this server's own
    // the file holds 16 at the most.
    if (old.is_object() && old.contains("servers") && old["servers"].is_object())
      for (auto& [url, e] : old["servers"].items())
        if (url != settings_.url && servers.size() + 1 < kMaxServers && e.is_object()) servers[url] = e;
  }
  // An empty id writes no entry. That is how an identity the server refused disappears from the
  // disk as well.
  if (!identity_.id.empty()) servers[settings_.url] = {{"id", identity_.id}, {"token", identity_.token}};
  json j = {{"version", 1}, {"name", name_}, {"renamePending", renamePending_}, {"servers", servers}};
  // The token is the player's key to the board: the file is readable by the player alone.
  return WritePrivateFile(IdentityPath(), j.dump(2) + "\n", 0600, "board");
}

// Writes the whole queue each time, in sending order, so the file matches memory after a run is
// added or removed.
bool OnlineLeaderboardService::SaveQueue() {
  json runs = json::array();
  for (const QueuedRun& q : queue_)
    runs.push_back({{"run_id", q.runId}, {"board", q.board}, {"score", q.score}, {"run", q.base64}});
  return WritePrivateFile(QueuePath(), json({{"version", 1}, {"runs", runs}}).dump() + "\n", 0600, "board");
}

// Shared by all requests. `purpose` and `tag` travel with the callback and come back with the
// answer, which is how Handle knows what it belongs to: the tag is a run id for Submit and a
// period for the two view requests.
void OnlineLeaderboardService::Send(Purpose purpose, std::string tag, std::string method, const std::string& path,
                                    std::string body, bool authorised) {
  HttpRequest req;
  req.method = std::move(method);
  req.url = settings_.url + path;
  req.body = std::move(body);
  if (authorised) req.headers.push_back("Authorization: Bearer " + identity_.token);
  ++inFlight_;
  // The callback captures this copy and not `this`, as it may run on another thread or after the
  // service is gone.
  std::shared_ptr<Inbox> inbox = inbox_;
  transport_->Send(std::move(req), [inbox, purpose, tag = std::move(tag)](HttpResponse r) {
    // The transport may answer before its Send returns, so the caller must not hold this mutex
    // while sending.
    std::lock_guard<std::mutex> lock(inbox->mutex);
    inbox->arrived.push_back({purpose, tag, std::move(r)});
  });
}

void OnlineLeaderboardService::Authenticate(Callback done) {
  ++calls.authenticate;
  LoadFiles();
  // The refusal is queued as a sign-in answer, so signedIn() turns false when the callback is
  // delivered, not now.
  if (!initialized() || !Reachable() || failSignIn) {
    QueueAnswer(std::move(done), false, true);
    return;
  }
  // A stored id counts as signed in without asking the server. If the server has forgotten it, the
  // next rename or run gets a 401 or 403 and the identity is dropped then.
  if (!identity_.id.empty()) {
    QueueAnswer(std::move(done), true, true);
    return;
  }
  // The player asked: try now, whatever wait an earlier failure set.
  waitingSignIns_.push_back(std::move(done));
  // Ends the wait but leaves failures_ as it is, so another failure goes on from the longer waits.
  // If Pump cannot send now, the callback stays in waitingSignIns_ until a registration is
  // answered.
  retryAt_ = now_;
  Pump();
}

// Takes a run whether or not the player has signed in: it is queued, saved, and sent when the
// server can be reached. Invalid input is logged and dropped, and an id already in the queue is
// ignored.
void OnlineLeaderboardService::SubmitRun(const std::string& runId, std::vector<std::uint8_t> bytes,
                                         std::int64_t score) {
  LoadFiles();
  if (!IsHexId(runId) || bytes.empty() || bytes.size() > kMaxRunBytes || score < 0) {
    Log::Line("board: run " + runId.substr(0, 32) + " not queued: bad id, size " + std::to_string(bytes.size()) +
              " or score " + std::to_string(score));
    return;
  }
  if (std::any_of(queue_.begin(), queue_.end(), [&](const QueuedRun& q) { return q.runId == runId; })) return;
  if (queue_.size() >= kMaxQueuedRuns) {
    // Full (a long time offline): the lowest score is the one that matters least.
    auto lowest = std::min_element(queue_.begin(), queue_.end(),
                                   [](const QueuedRun& a, const QueuedRun& b) { return a.score < b.score; });
    // On a tie the older run stays: if the lowest queued score is 500, a new 500 is refused and a
    // new 501 takes its place.
    if (lowest->score >= score) {
      Log::Line("board: queue full, run " + runId + " (score " + std::to_string(score) + ") not kept");
      return;
    }
    Log::Line("board: queue full, run " + lowest->runId + " (score " + std::to_string(lowest->score) + ") dropped");
    // This may be the run being sent at the moment; HandleSubmit copes with an id that is no
    // longer in the queue.
    queue_.erase(lowest);
  }
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  queue_.push_back({runId, settings_.board, score, EncodeBase64(raw)});
  // Saved before anything is sent, so a game closed in the middle of the transfer still has the
  // run at the next start.
  SaveQueue();
  Pump();
}

// Returns false only for an invalid name; true means the name is kept here, not that the server
// has taken it.
bool OnlineLeaderboardService::SetPlayerName(const std::string& name) {
  LoadFiles();
  if (!IsValidPlayerName(name)) return false;
  // The same name with a rename still pending goes on, which makes confirming it again an
  // immediate new try.
  if (name == name_ && !renamePending_) return true;
  name_ = name;
  // Before registration there is nothing to rename, as the registration itself carries the name.
  renamePending_ = !identity_.id.empty();
  SaveIdentity();
  retryAt_ = now_;
  Pump();
  return true;
}

// Doubles the wait with each failure in a row: 2, 4, 8 and so on to 64 seconds, then 120, because
// 128 is over the limit. A Retry-After replaces that figure and is held to 600 seconds: 30 waits
// 30, 3600 waits 600.
void OnlineLeaderboardService::Backoff(int retryAfter) {
  ++failures_;
  double wait = std::min(kMaxBackoffSeconds, static_cast<double>(1 << std::min(failures_, 7)));
  if (retryAfter > 0) wait = std::min(600.0, static_cast<double>(retryAfter));
  retryAt_ = now_ + wait;
}

// Picks the next request in a fixed order: registration, as the others need its id and token, then
// a pending rename, then the oldest run. It is cheap to call at any time and returns at once when
// there is nothing to do.
void OnlineLeaderboardService::Pump() {
  // One flag for each kind, cleared in Handle when the answer arrives. The view requests set none
  // and may overlap with these.
  if (!transport_ || registering_ || submitting_ || renaming_) return;
  // Work first: asking the device about the network walks its interfaces, too dear per frame.
  const bool work = renamePending_ || !queue_.empty() || (identity_.id.empty() && !waitingSignIns_.empty());
  if (now_ < retryAt_ || !work || !Reachable()) return;
  // Reached for queued runs as well as for a sign-in, so a run left from earlier registers the
  // player by itself.
  if (identity_.id.empty()) {
    if (name_.empty()) {
      name_ = DefaultName();
      SaveIdentity();
    }
    registering_ = true;
    // Remembered because the name can change before the answer; HandleRegister compares the two to
    // see whether a rename is owed.
    registeredName_ = name_;
    Send(Purpose::Register, {}, "POST", "/v1/players", json({{"name", name_}}).dump(), false);
    return;
  }
  if (renamePending_) {
    renaming_ = true;
    Send(Purpose::Rename, {}, "PUT", "/v1/players/" + identity_.id + "/name", json({{"name", name_}}).dump(), true);
    return;
  }
  if (queue_.empty()) return;
  // The run stays in the queue while it is under way and leaves only on an answer. Its id goes
  // along as the tag because its position may have changed by then.
  const QueuedRun& q = queue_.front();
  submitting_ = true;
  Send(Purpose::Submit, q.runId, "POST", "/v1/runs",
       json({{"run_id", q.runId}, {"board", q.board}, {"score", q.score}, {"run", q.base64}}).dump(), true);
}

void OnlineLeaderboardService::ReadInput(Engine& engine) {
  LoadFiles();  // runs a closed game left behind go out without waiting for a request
  // The clock for the waits is a sum of frame times in seconds; retryAt_ is a point on it.
  now_ += engine.time.realDeltaTime;
  std::vector<Arrived> arrived;
  {
    // The lock covers only the swap. Handle may send a view request, and a transport that answers
    // at once would lock the same mutex again.
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    arrived.swap(inbox_->arrived);
  }
  for (Arrived& a : arrived) {
    --inFlight_;
    Handle(a);
  }
  // Delivers the callbacks queued by QueueAnswer. The base class keeps those in its own private
  // queue; queue_ in this class holds the runs.
  LeaderboardService::ReadInput(engine);
  // Last, so that a flag cleared by an answer above lets the next request go in the same frame.
  Pump();
}

void OnlineLeaderboardService::Handle(Arrived& a) {
  switch (a.purpose) {
    case Purpose::Register:
      // Cleared before the handler, because the callbacks it runs may call Authenticate or
      // SetPlayerName, and their Pump would otherwise stop at the flag.
      registering_ = false;
      HandleRegister(a.response);
      break;
    case Purpose::Rename: {
      renaming_ = false;
      const HttpResponse& r = a.response;
      if (r.status == 200) {
        renamePending_ = false;
        failures_ = 0;
        SaveIdentity();
        RequestView();
      } else if (r.status == 401 || r.status == 403) {
        Log::Line("board: the server no longer knows this player (" + Reason(r) + "); registering again");
        identity_ = {};
        // No rename is owed any more: the new registration sends the current name.
        renamePending_ = false;
        SaveIdentity();
        Backoff(r.retryAfter);
      } else if (r.status >= 400 && r.status < 500 && r.status != 408 && r.status != 429) {
        // The server will not have this name, so it is not sent again, though it stays the local
        // one. 408 and 429 are left out of this case because they speak of timing, not of the
        // name.
        Log::Line("board: name not taken: " + Reason(r));
        renamePending_ = false;
        SaveIdentity();
      } else {
        // The pending flag stays set, so Pump sends the rename again after the wait.
        Backoff(r.retryAfter);
      }
      break;
    }
    case Purpose::Submit:
      submitting_ = false;
      HandleSubmit(a.tag, a.response);
      break;
    case Purpose::Top:
    case Purpose::Around: HandleView(a.purpose, a.tag, a.response); break;
  }
}

void OnlineLeaderboardService::HandleRegister(const HttpResponse& r) {
  bool ok = false;
  if (r.status == 201 || r.status == 200) {
    json j = json::parse(r.body, nullptr, false);
    // The same checks as for the stored file: the id becomes part of request paths and the token
    // part of a header line.
    if (j.is_object() && j.contains("id") && j["id"].is_string() && j.contains("token") && j["token"].is_string() &&
        IsHex(j["id"].get<std::string>(), 1, 64) && IsToken(j["token"].get<std::string>())) {
      identity_ = {j["id"].get<std::string>(), j["token"].get<std::string>()};
      // A name changed while the registration was on its way still has to be sent.
      renamePending_ = name_ != registeredName_;
      ok = true;
      SaveIdentity();
      Log::Line("board: registered at " + settings_.url + " as " + identity_.id);
    } else {
      Log::Line("board: registration answered without a usable id and token");
    }
  } else {
    Log::Line("board: registration failed: " + Reason(r));
    // A name the server refuses would be refused forever: fall back to a plain one.
    if (r.status == 400) {
      name_ = DefaultName();
      SaveIdentity();
    }
  }
  if (!ok) Backoff(r.retryAfter);
  // Set before the callbacks run, so they already see the new state. It need not be queued, since
  // this runs inside ReadInput, on a later frame than the request.
  SetSignedIn(ok);
  std::vector<Callback> waiting;
  // A callback may ask to sign in again, which appends to waitingSignIns_; the swap keeps this
  // loop on its own list, and the new request waits for the next answer.
  waiting.swap(waitingSignIns_);
  for (Callback& done : waiting)
    if (done) done(ok);
  // An open board can now show the player's own place, which needs the new id.
  if (ok) RequestView();
}

void OnlineLeaderboardService::HandleSubmit(const std::string& runId, const HttpResponse& r) {
  // May find nothing, when the run was pushed out of a full queue while it was on its way; hence
  // the tests before each erase.
  auto it = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedRun& q) { return q.runId == runId; });
  if (r.status == 200 || r.status == 201 || r.status == 202) {
    json j = json::parse(r.body, nullptr, false);
    // A success status counts only if the body repeats the run's id.
    if (!j.is_object() || !j.contains("run_id") || j["run_id"] != runId) {
      // Not the board's answer (a proxy's page, a broken server): the run stays and goes again.
      Log::Line("board: run " + runId + " got an answer that is not the board's; kept for later");
      Backoff(r.retryAfter);
      return;
    }
    if (failures_ > 0) Log::Line("board: the server answers again");
    failures_ = 0;
    if (it != queue_.end()) queue_.erase(it);
    SaveQueue();
    Log::Line("board: run " + runId + " sent");
    return;
  }
  if (r.status == 401 || r.status == 403) {
    Log::Line("board: the server no longer knows this player (" + Reason(r) + "); registering again");
    // The run stays in the queue and goes out under the new identity once registration succeeds.
    identity_ = {};
    SaveIdentity();
    Backoff(r.retryAfter);
    return;
  }
  if (RefusedForGood(r)) {
    // The run itself is wrong: sending it again would be refused again.
    Log::Line("board: run " + runId + " refused: " + Reason(r));
    // No wait is set, so the next run can follow in the same frame.
    if (it != queue_.end()) queue_.erase(it);
    SaveQueue();
    return;
  }
  // Logs only the first failure in a row, so it has to be tested before Backoff raises the count.
  if (failures_ == 0)
    Log::Line("board: server not answering (" + Reason(r) + "); " + std::to_string(queue_.size()) + " run(s) wait");
  Backoff(r.retryAfter);
}

void OnlineLeaderboardService::HandleView(Purpose purpose, const std::string& period, const HttpResponse& r) {
  // The period is the one the request was made for, not the one on show: an answer for a tab the
  // player has left is stored and not drawn.
  View& v = views_[PeriodIndex(period)];
  // Any status but 200 leaves a null value, which fails the object tests below and ends as Failed.
  json j = r.status == 200 ? json::parse(r.body, nullptr, false) : json();
  if (purpose == Purpose::Top) {
    if (j.is_object() && j.contains("entries") && j["entries"].is_array()) {
      v.entries = ParseEntries(j["entries"], kTopRows);
      v.top = View::State::Loaded;
    } else {
      v.top = View::State::Failed;
    }
  } else {
    // For the player's own place a 404 is an answer, not a failure: no score there yet. Loaded
    // with an empty list makes DrawBoard say so.
    if (r.status == 404) {
      v.around.clear();
      v.own = View::State::Loaded;
    } else if (j.is_object() && j.contains("rank") && j["rank"].is_number_integer() && j.contains("score") &&
               j["score"].is_number_integer() && j["rank"].get<long long>() >= 1) {
      // Neighbours above, then the player, then those below: at rank 5 the rows are 3, 4, 5, 6, 7.
      // A missing list counts as empty, so the leader simply has no rows above.
      v.around = ParseEntries(j.value("above", json::array()), kAround);
      // Uses the local id and name, so the row is marked as the player's own and shows a new name
      // before the server has it.
      Entry me{j["rank"].get<long long>(), identity_.id, name_, j["score"].get<std::int64_t>()};
      v.around.push_back(me);
      for (Entry& e : ParseEntries(j.value("below", json::array()), kAround)) v.around.push_back(e);
      v.own = View::State::Loaded;
    } else {
      v.own = View::State::Failed;
    }
  }
  if (period == period_) DrawBoard();
}

void OnlineLeaderboardService::RequestView() {
  if (!transport_ || shownBoard_.empty()) return;
  Scene* scene = engine_.scene();
  // Without an open board there is nothing to fill, so registrations and renames can call this
  // freely.
  if (!scene || !FindScreen(*scene)) return;
  const std::string base = "/v1/boards/" + shownBoard_;
  Send(Purpose::Top, period_, "GET", base + "/top?period=" + period_ + "&n=" + std::to_string(kTopRows), {}, false);
  // The own place is asked for by id, so a player who is not registered sends only the first
  // request.
  if (!identity_.id.empty())
    Send(Purpose::Around, period_, "GET",
         base + "/players/" + identity_.id + "?period=" + period_ + "&around=" + std::to_string(kAround), {}, false);
}

void OnlineLeaderboardService::ShowLeaderboard(const std::string& board) {
  ++calls.show;
  LoadFiles();
  Scene* scene = engine_.scene();
  if (!scene) return;
  // Board ids go into the path: take only the plain ones.
  shownBoard_ =
      std::all_of(board.begin(), board.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) &&
              !board.empty() && board.size() <= 128
          ? board
          : std::string();
  // Must come before DrawBoard and RequestView, as both look for the open screen and do nothing
  // without one.
  OpenScreen(*scene, board);
  for (View& v : views_) {
    v.top = View::State::Loading;
    // No request for the own place goes out without an id, so it must not be left at Loading.
    v.own = identity_.id.empty() ? View::State::Loaded : View::State::Loading;
  }
  DrawBoard();
  RequestView();
}

void OnlineLeaderboardService::ShowPeriod(const std::string& period) {
  // Stores the constant and not the argument, so period_ holds one of the three known words even
  // after an unknown one.
  period_ = kPeriods[PeriodIndex(period)];
  View& v = views_[PeriodIndex(period_)];
  v.top = View::State::Loading;
  v.own = identity_.id.empty() ? View::State::Loaded : View::State::Loading;
  DrawBoard();
  RequestView();
}

void OnlineLeaderboardService::DrawBoard() {
  Scene* scene = engine_.scene();
  GameObject* root = scene ? FindScreen(*scene) : nullptr;
  if (!root) return;
  GameObject* panel = nullptr;
  for (auto& c : root->children())
    if (c->name == "LeaderBoardPanel" && c->activeSelf()) panel = c.get();
  if (!panel) return;
  // Redrawn whole on each answer: the old content goes at the end of the frame, hidden now.
  for (auto& c : panel->children())
    if (c->name == "LeaderBoardContent" && c->activeSelf()) {
      c->SetActive(false);
      scene->Destroy(c.get());
    }
  // All that is drawn hangs under this one element, so the next redraw removes it in one step. The
  // name entry hangs on the root instead and survives a redraw.
  GameObject* content = AddElement(*scene, panel, "LeaderBoardContent", 0, 0, 960, 1480);
  AddText(AddElement(*scene, content, "LeaderBoardTitle", 0, 650, 880, 110), words.title, 64)->bold = true;

  const std::string* captions[3] = {&words.today, &words.week, &words.allTime};
  const char* tabNames[3] = {"LeaderBoardTabDay", "LeaderBoardTabWeek", "LeaderBoardTabAll"};
  for (int i = 0; i < 3; ++i) {
    bool selected = period_ == kPeriods[i];
    GameObject* tab = AddButton(*scene, content, tabNames[i], -300.0f + 300.0f * static_cast<float>(i), 540, 290, 90,
                                selected ? kGold : Color{0.3f, 0.34f, 0.48f, 1}, *captions[i], 36, nullptr,
                                "LeaderboardPeriod.Select");
    // The handler sits on the tab itself, which does not exist until AddButton returns, so the
    // target is set afterwards.
    tab->GetComponent<Button>()->target = tab;
    tab->AddComponent<LeaderboardPeriod>()->period = kPeriods[i];
    if (selected) tab->GetComponentInChildren<Text>()->color = kPanel;
  }

  const View& v = views_[PeriodIndex(period_)];
  auto row = [&](GameObject* parent, const std::string& name, float y, const Entry& e) {
    GameObject* o = AddElement(*scene, parent, name, 0, y, 860, 60);
    // The first test matters: with no identity, an entry that came without an id would compare
    // equal to the empty one.
    bool mine = !identity_.id.empty() && e.id == identity_.id;
    if (mine) o->AddComponent<Image>()->color = kOwnRow;
    Text* left =
        AddText(AddElement(*scene, o, name + "Name", -10, 0, 820, 60), std::to_string(e.rank) + ".  " + e.name, 42);
    left->alignment = "left";
    Text* right = AddText(AddElement(*scene, o, name + "Score", 10, 0, 820, 60), std::to_string(e.score), 42);
    right->alignment = "right";
    if (e.rank == 1) left->color = right->color = kGold;
  };
  // Ten rows run from 440 down to 440 - 9 × 64 = -136, above the next heading at -230.
  for (std::size_t i = 0; i < v.entries.size(); ++i)
    row(content, "LeaderBoardRow" + std::to_string(i), 440.0f - 64.0f * static_cast<float>(i), v.entries[i]);
  // The message appears only when there are no rows; rows from an earlier answer stay up while a
  // new one is awaited or has failed.
  if (v.entries.empty()) {
    const std::string& say = v.top == View::State::Loading  ? words.loading
                             : v.top == View::State::Failed ? words.unreachable
                                                            : words.noScores;
    AddText(AddElement(*scene, content, "LeaderBoardEmpty", 0, 200, 880, 100), say, 50);
  }

  AddText(AddElement(*scene, content, "LeaderBoardYourRank", 0, -230, 880, 70), words.yourRank, 44)->bold = true;
  if (identity_.id.empty()) {
    AddText(AddElement(*scene, content, "LeaderBoardOwnEmpty", 0, -320, 880, 70), words.notSignedIn, 42);
  } else if (v.own != View::State::Loaded || v.around.empty()) {
    const std::string& say = v.own == View::State::Loading  ? words.loading
                             : v.own == View::State::Failed ? words.unreachable
                                                            : words.noScores;
    AddText(AddElement(*scene, content, "LeaderBoardOwnEmpty", 0, -320, 880, 70), say, 42);
  } else {
    for (std::size_t i = 0; i < v.around.size(); ++i)
      row(content, "LeaderBoardOwnRow" + std::to_string(i), -300.0f - 62.0f * static_cast<float>(i), v.around[i]);
  }

  // Includes the run being sent, which leaves the queue only when it is answered.
  if (!queue_.empty())
    AddText(AddElement(*scene, content, "LeaderBoardStatus", 0, -560, 880, 60),
            words.waiting + " " + std::to_string(queue_.size()), 36);
  GameObject* nameButton = AddButton(*scene, content, "LeaderBoardName", -230, -655, 420, 110, {0.3f, 0.5f, 0.85f, 1},
                                     words.name, 52, nullptr, "LeaderboardNameButton.Open");
  nameButton->GetComponent<Button>()->target = nameButton;
  nameButton->AddComponent<LeaderboardNameButton>();
  AddButton(*scene, content, "LeaderBoardClose", 230, -655, 420, 110, {0.95f, 0.35f, 0.35f, 1}, words.close, 52, root,
            "LeaderboardBoard.Close");
}

void OnlineLeaderboardService::OpenNameEntry() {
  Scene* scene = engine_.scene();
  GameObject* root = scene ? FindScreen(*scene) : nullptr;
  if (!root) return;
  for (auto& c : root->children())
    if (c->GetComponent<LeaderboardNameEntry>()) return;  // already open
  LoadFiles();
  GameObject* entry = AddElement(*scene, root, "LeaderBoardNameEntry", 0, 0, 960, 1480);
  entry->AddComponent<Image>()->color = kPanel;
  auto* state = entry->AddComponent<LeaderboardNameEntry>();
  // Starts from the current name, so the player edits it and Cancel can simply throw the copy
  // away.
  state->typed = name_;
  AddText(AddElement(*scene, entry, "LeaderBoardNameTitle", 0, 620, 880, 110), words.yourName, 64)->bold = true;
  GameObject* fieldBox = AddElement(*scene, entry, "LeaderBoardNameBox", 0, 470, 860, 120);
  fieldBox->AddComponent<Image>()->color = {0.05f, 0.06f, 0.1f, 1};
  Text* field = AddText(AddElement(*scene, fieldBox, "LeaderBoardNameField", 0, 0, 840, 110), name_, 60);
  field->bold = true;
  state->field = field;
  // Letters and digits in a grid of six; the space bar, erase and the two answers below it.
  const std::string keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string k(1, keys[i]);
    // The index gives column and row: "H" is 7, so column 1, row 1, at x = -225, y = 195. The last
    // key, 35, lands at x = 375, y = -305.
    float x = -375.0f + 150.0f * static_cast<float>(i % 6);
    float y = 320.0f - 125.0f * static_cast<float>(i / 6);
    GameObject* key = AddButton(*scene, entry, "LeaderBoardKey" + k, x, y, 136, 112, {0.3f, 0.34f, 0.48f, 1}, k, 52,
                                nullptr, "LeaderboardKey.Press");
    key->GetComponent<Button>()->target = key;
    key->AddComponent<LeaderboardKey>()->key = k;
  }
  // The width matches four key columns with their gaps, from -443 to 143; the erase key covers the
  // other two, from 157 to 443.
  GameObject* space = AddButton(*scene, entry, "LeaderBoardKeySpace", -150, -440, 586, 112, {0.3f, 0.34f, 0.48f, 1}, "",
                                52, nullptr, "LeaderboardKey.Press");
  space->GetComponent<Button>()->target = space;
  space->AddComponent<LeaderboardKey>()->key = " ";
  AddButton(*scene, entry, "LeaderBoardKeyErase", 300, -440, 286, 112, {0.5f, 0.36f, 0.3f, 1}, "<", 56, entry,
            "LeaderboardNameEntry.Erase");
  AddButton(*scene, entry, "LeaderBoardNameOk", -230, -640, 420, 120, {0.3f, 0.7f, 0.4f, 1}, words.ok, 56, entry,
            "LeaderboardNameEntry.Confirm");
  AddButton(*scene, entry, "LeaderBoardNameCancel", 230, -640, 420, 120, {0.95f, 0.35f, 0.35f, 1}, words.close, 56,
            entry, "LeaderboardNameEntry.Cancel");
}

void LeaderboardPeriod::Select() {
  if (OnlineLeaderboardService* s = Online()) s->ShowPeriod(period);
}

void LeaderboardNameButton::Open() {
  if (OnlineLeaderboardService* s = Online()) s->OpenNameEntry();
}

void LeaderboardNameEntry::Type(const std::string& key) {
  // Tests the name as it would become, so a refused key leaves the text as it was.
  if (!IsValidPlayerName(typed + key)) return;  // sixteen characters at most
  // No leading space; trailing ones must be allowed while typing, and Confirm cuts them.
  if (typed.empty() && key == " ") return;
  typed += key;
  if (field) field->text = typed;
}

// Continuation bytes have the form 10xxxxxx, so the loop steps back to the lead byte: "Zoë" is
// four bytes and is cut to two, "Zo". The keys type ASCII only, but the name it starts from may
// hold longer characters.
void LeaderboardNameEntry::Erase() {
  if (typed.empty()) return;
  // Back over one whole UTF-8 character.
  std::size_t i = typed.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(typed[i]) & 0xC0) == 0x80) --i;
  typed.resize(i);
  if (field) field->text = typed;
}

void LeaderboardNameEntry::Confirm() {
  std::string name = typed;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  OnlineLeaderboardService* s = Online();
  // A refused name leaves the entry open for correction.
  if (!s || !s->SetPlayerName(name)) return;
  // Destroying takes effect later, so hiding it now takes it off the screen at once.
  gameObject()->SetActive(false);
  scene().Destroy(gameObject());
  // Redraws the board and asks again, so the rows show the new name.
  s->ShowPeriod(s->period());
}

void LeaderboardNameEntry::Cancel() {
  gameObject()->SetActive(false);
  scene().Destroy(gameObject());
}

// Walks up from the key to the entry that holds it, so a key needs no pointer to it. A key outside
// an entry does nothing.
void LeaderboardKey::Press() {
  for (Transform* t = transform()->parent(); t; t = t->parent())
    if (auto* entry = t->gameObject()->GetComponent<LeaderboardNameEntry>()) {
      entry->Type(key);
      return;
    }
}

// The buttons above name their handlers as "Component.Method" strings; a name changed here has to
// be changed there too.
REFLECT_COMPONENT(LeaderboardPeriod) {
  FIELD(period);
  METHOD(Select);
}
REFLECT_COMPONENT(LeaderboardNameButton) { METHOD(Open); }
// Type is not listed because no button names it; LeaderboardKey::Press calls it directly.
REFLECT_COMPONENT(LeaderboardNameEntry) {
  FIELD(typed);
  FIELD(field);
  METHOD(Erase);
  METHOD(Confirm);
  METHOD(Cancel);
}
REFLECT_COMPONENT(LeaderboardKey) {
  FIELD(key);
  METHOD(Press);
}

// The old service is removed first, so that Get() finds the new one. Nothing is carried over:
// words, counts, waiting callbacks and the initialised state start afresh, so this belongs before
// the game sets the service up. The URL must have its scheme, as CheckBoardUrl demands.
void InstallOnlineLeaderboard(Engine& engine, OnlineBoardSettings settings, std::unique_ptr<HttpTransport> transport) {
  engine.RemoveSystem<LeaderboardService>();
  engine.AddSystem(std::make_shared<OnlineLeaderboardService>(engine, std::move(settings), std::move(transport)));
}

}  // namespace rd
