/*
 * Plays the leaderboard server for client tests, with players, best scores and a request log held
 * in memory. A request is logged, offered to the test's hook, then matched by method and path;
 * registration hands out the token that later writes must carry. The loopback server reads HTTP
 * from a socket and passes each request to the same answering code, so both transports meet one
 * behaviour. One mutex guards the answering, since the server does it on its own thread, and short
 * polls let that thread notice the stop flag.
 */
#include "platform/services/fake_board.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace rd::test {

using nlohmann::json;

namespace {
HttpResponse Json(int status, const json& j) { return {status, j.dump(), 0, {}}; }
HttpResponse Error(int status, const std::string& what) { return Json(status, {{"error", what}}); }

// Returns a parameter's value undecoded, or an empty string if it is absent. For "?period=all&n=5"
// and key "n" it passes over "period=all" and gives "5".
std::string Query(const std::string& path, const std::string& key) {
  auto q = path.find('?');
  if (q == std::string::npos) return {};
  std::string rest = path.substr(q + 1);
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t end = rest.find('&', at);
    std::string kv = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (kv.rfind(key + "=", 0) == 0) return kv.substr(key.size() + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}
}  // namespace

// Counts tries, including those the hook or a wrong token turned away; `posts` counts only runs
// that got past both.
int FakeBoard::Count(const std::string& prefix) {
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

void FakeBoard::Seed(int players) {
  std::lock_guard<std::mutex> lock(mutex);
  for (int i = 0; i < players; ++i) {
    std::string id = "f" + std::to_string(i);
    names[id] = "Fan" + std::to_string(i);
    scores[id] = 1000 - 10 * i;
  }
}

// The lock is held for the whole answer, the hook included, so a hook must not call Count or Seed:
// the mutex is not recursive.
HttpResponse FakeBoard::Answer(const HttpRequest& r) {
  std::lock_guard<std::mutex> lock(mutex);
  std::string path = r.url.substr(r.url.find("/v1/"));
  log.push_back(r.method + " " + path);
  if (override)
    if (auto forced = override(r)) return *forced;
  std::string auth;
  for (const std::string& h : r.headers)
    if (h.rfind("Authorization: Bearer ", 0) == 0) auth = h.substr(22);
  std::string bare = path.substr(0, path.find('?'));
  // With exceptions off, bad JSON becomes a discarded value and an empty body becomes null;
  // registration answers 400 to both.
  json body = json::parse(r.body.empty() ? "null" : r.body, nullptr, false);

  if (r.method == "POST" && bare == "/v1/players") {
    if (!body.is_object() || !body["name"].is_string()) return Error(400, "name: missing");
    std::string id = "a" + std::to_string(nextId_++);
    names[id] = body["name"];
    // The token is a shared prefix plus the id, so it can be checked without being stored, and
    // changing `token` invalidates those already handed out.
    return Json(201, {{"id", id}, {"token", token + id}});
  }
  if (r.method == "PUT" && bare.rfind("/v1/players/", 0) == 0) {
    std::string id = bare.substr(12, bare.find('/', 12) - 12);
    if (auth != token + id) return Error(401, "token: wrong");
    names[id] = body["name"];
    return Json(200, {{"id", id}, {"name", body["name"]}});
  }
  if (r.method == "POST" && bare == "/v1/runs") {
    std::string player;
    for (auto& [id, n] : names)
      if (auth == token + id) player = id;
    if (player.empty()) return Error(401, "token: wrong");
    std::string runId = body["run_id"];
    // A new id starts at zero. The first post answers 202 and may raise the best score; a repeat
    // answers 200 and leaves the scores alone.
    int& seen = posts[runId];
    ++seen;
    if (seen == 1) scores[player] = std::max(scores[player], body["score"].get<long long>());
    return Json(seen == 1 ? 202 : 200, {{"run_id", runId}, {"status", "pending"}});
  }
  if (r.method == "GET" && bare.rfind("/v1/boards/", 0) == 0) {
    std::vector<std::pair<long long, std::string>> ranked;
    for (auto& [id, s] : scores) ranked.push_back({s, id});
    // Equal scores are ordered by id, which keeps ranks repeatable: two players tied behind the
    // leader get ranks 2 and 3.
    std::sort(ranked.begin(), ranked.end(),
              [](auto& a, auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    auto entry = [&](std::size_t i) {
      return json{
          {"rank", i + 1}, {"id", ranked[i].second}, {"name", names[ranked[i].second]}, {"score", ranked[i].first}};
    };
    std::string period = Query(path, "period");
    if (bare.size() > 4 && bare.substr(bare.size() - 4) == "/top") {
      json entries = json::array();
      std::size_t n = std::stoul(Query(path, "n"));
      for (std::size_t i = 0; i < ranked.size() && i < n; ++i) entries.push_back(entry(i));
      return Json(200, {{"board", "b"}, {"period", period}, {"entries", entries}});
    }
    std::string id = bare.substr(bare.rfind('/') + 1);
    for (std::size_t i = 0; i < ranked.size(); ++i)
      if (ranked[i].second == id) {
        // Up to two neighbours on each side. At i = 3 of six, above holds ranks 2 and 3 and below
        // holds 5 and 6; the test on i keeps the unsigned subtraction from wrapping near the top.
        json above = json::array(), below = json::array();
        for (std::size_t k = i >= 2 ? i - 2 : 0; k < i; ++k) above.push_back(entry(k));
        for (std::size_t k = i + 1; k < ranked.size() && k <= i + 2; ++k) below.push_back(entry(k));
        return Json(200, {{"rank", i + 1}, {"score", ranked[i].first}, {"above", above}, {"below", below}});
      }
    return Error(404, "player: no score on this board");
  }
  return Error(404, "path: unknown");
}

LoopbackServer::LoopbackServer(std::shared_ptr<FakeBoard> board) : board_(std::move(board)) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back before the thread
  // starts.
  a.sin_port = 0;
  ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_, 8);
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  // Join before closing, so that the thread never polls a descriptor that is already closed.
  thread_.join();
  ::close(listen_);
}

void LoopbackServer::Run() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    ::close(fd);
  }
}

// Requests on one connection until the client closes it or the server stops.
void LoopbackServer::Serve(int fd) {
  // Bytes read past the end of one request stay here and begin the next one on the same
  // connection.
  std::string buf;
  while (!stop_) {
    std::size_t headEnd;
    while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stop_) return;
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
      if (buf.size() > (1 << 20)) return;
    }
    std::string head = buf.substr(0, headEnd);
    HttpRequest req;
    std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    req.method = head.substr(0, sp1);
    req.url = "http://loopback" + head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t length = 0;
    // `at` stands on the line break before each header. The first one ends the request line, and a
    // head without headers skips the loop.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos && at < head.size();) {
      std::size_t end = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      // The length is used here and not passed on; the other header lines keep their original
      // case, which the token check relies on.
      if (lower.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
      else req.headers.push_back(line);
      at = end;
    }
    while (buf.size() < headEnd + 4 + length) {
      pollfd p{fd, POLLIN, 0};
      if (stop_) return;
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
    }
    req.body = buf.substr(headEnd + 4, length);
    buf.erase(0, headEnd + 4 + length);
    HttpResponse r = board_->Answer(req);
    std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                      " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(r.body.size()) +
                      "\r\n";
    if (r.retryAfter) out += "Retry-After: " + std::to_string(r.retryAfter) + "\r\n";
    out += "\r\n" + r.body;
    // A write may take only part of the data, so the rest is sent from where it stopped.
    for (std::size_t sent = 0; sent < out.size();) {
      ssize_t n = ::write(fd, out.data() + sent, out.size() - sent);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
}

}  // namespace rd::test
