#pragma once
// A board server in miniature for the client's tests: the API's answers from memory, a
// transport that hands requests to it in process, and a loopback HTTP server in front of it
// for the real libcurl transport.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/http.h"

namespace rd::test {

/// The API's answers, kept in memory. Thread-safe: the HTTP server answers from its thread.
class FakeBoard {
 public:
  /// Answers one request (path with query, as sent).
  HttpResponse Answer(const HttpRequest& request);

  /// When set, answers every request instead (a server that is down, or broken).
  std::function<std::optional<HttpResponse>(const HttpRequest&)> override;

  /// Times each run id was posted.
  std::map<std::string, int> posts;
  /// Every request, in order ("POST /v1/runs").
  std::vector<std::string> log;
  /// Names by player id.
  std::map<std::string, std::string> names;
  /// Best scores by player id.
  std::map<std::string, long long> scores;
  /// Token handed out at registration.
  std::string token = "t0k3n.s1gned-by-the-server";
  std::mutex mutex;

  int Count(const std::string& prefix);
  /// Adds players with scores to the board (ids "f0", "f1", ...).
  void Seed(int players);

 private:
  int nextId_ = 0;
};

/// A transport answering from a FakeBoard in the caller's thread (or holding answers back).
class FakeTransport : public HttpTransport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeBoard> board) : board_(std::move(board)) {}
  void Send(HttpRequest request, Done done) override { done(board_->Answer(request)); }

 private:
  std::shared_ptr<FakeBoard> board_;
};

/// A loopback HTTP/1.1 server (keep-alive, one connection at a time) in front of a FakeBoard.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::shared_ptr<FakeBoard> board);
  ~LoopbackServer();
  /// "http://127.0.0.1:PORT".
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  /// Thread ids the server answered on.
  std::thread::id thread() const { return thread_.get_id(); }

 private:
  void Run();
  void Serve(int fd);
  std::shared_ptr<FakeBoard> board_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace rd::test
