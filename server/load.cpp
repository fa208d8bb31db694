// ringdrop-board-load: a load generator for the board server, on loopback only. Many
// keep-alive connections mix reads (top ten, rank with neighbours) and run submissions,
// bounded in requests and in time; prints throughput and p50/p99 per kind.
#include <utility>  // before asio: its awaitable uses std::exchange

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/board_rules.h"
#include "server/util.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const char* kUsage =
    "usage: ringdrop-board-load --port N [--connections 64] [--threads 4] [--seconds 10] [--requests 200000]\n"
    "         [--players 1000000] [--board ID] [--submit-percent 20] [--token T --run FILE]\n"
    "         [--run-id ID]\n"
    "Targets 127.0.0.1 only. Reads pick players 0..players-1 (ids are the number as 32 hex digits).\n"
    "Submissions carry new run ids, or all --run-id ID: a run the server already holds, answered 200\n"
    "from its verdict (the path of a client sending a verified run again).\n";

// Pads with zeros to 32 digits: 255 becomes thirty zeros and "ff". A 64-bit value fills at most
// the last 16. The buffer has room for the 32 digits and the terminator.
std::string Hex32(unsigned long long v) {
  char b[40];
  std::snprintf(b, sizeof b, "%032llx", v);
  return b;
}

// kKinds is the count and sizes the arrays below; kNames must keep the same order.
enum Kind { kTop, kAround, kSubmit, kKinds };
const char* kNames[kKinds] = {"top ten", "rank +-2", "submit"};

// One per connection, written by that connection's coroutine alone, so no lock is needed. The
// figures are merged after the threads have been joined.
struct Stats {
  std::vector<double> ms[kKinds];
  long long errors[kKinds] = {};
};

}  // namespace

// Parses the flags, spawns the connections on their loops, runs these until the request or time
// bound is met, then merges the samples and prints them. Bad usage returns 2.
int main(int argc, char** argv) {
  int port = 0, connections = 64, threads = 4, seconds = 10, submitPercent = 20;
  long long maxRequests = 200000, players = 1000000;
  std::string board = "CgkI0rD8kq0WEAIQAQ", token, runFile, fixedRunId;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on as it reads, so the loop does not take the value for a flag. It must be called
    // once per flag.
    auto v = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") port = std::stoi(v());
    else if (a == "--connections") connections = std::clamp(std::stoi(v()), 1, 1024);
    else if (a == "--threads") threads = std::clamp(std::stoi(v()), 1, 64);
    else if (a == "--seconds") seconds = std::clamp(std::stoi(v()), 1, 120);
    else if (a == "--requests") maxRequests = std::clamp(std::stoll(v()), 1LL, 5'000'000LL);
    else if (a == "--players") players = std::max(1LL, std::stoll(v()));
    else if (a == "--board") board = v();
    else if (a == "--submit-percent") submitPercent = std::clamp(std::stoi(v()), 0, 100);
    else if (a == "--token") token = v();
    else if (a == "--run") runFile = v();
    else if (a == "--run-id") fixedRunId = v();
    else {
      std::fprintf(stderr, "unknown flag %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (port <= 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string runB64;
  // With --submit-percent 0 the load is reads alone and needs neither token nor run file.
  if (submitPercent > 0) {
    std::ifstream f(runFile, std::ios::binary);
    if (token.empty() || !f) {
      std::fprintf(stderr, "submissions need --token and a readable --run file\n");
      return 2;
    }
    runB64 = rd::EncodeBase64(std::string(std::istreambuf_iterator<char>(f), {}));
  }
  // The run's score is in the file; the server checks the body's against it.
  long long runScore = -1;
  if (!runB64.empty()) {
    std::ifstream f(runFile + ".score");
    f >> runScore;
  }

  // Shared by all connections, so --requests bounds the whole load and not each connection.
  std::atomic<long long> issued{0};
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // Sized before any coroutine starts and not resized, since each keeps a reference to its
  // element.
  std::vector<Stats> stats(static_cast<std::size_t>(connections));
  // Connections are coroutines on a few event-loop threads, as redis-benchmark's are on
  // one: a thread per connection would add its own wake-ups to every figure.
  std::vector<std::unique_ptr<asio::io_context>> loops;
  for (int t = 0; t < threads; ++t) loops.push_back(std::make_unique<asio::io_context>());
  const tcp::endpoint target(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  // The coroutines reach the captured variables through this lambda object, so it must outlive
  // them. It does, as main joins the loop threads before leaving its scope.
  auto connection = [&](int c) -> asio::awaitable<void> {
    Stats& st = stats[static_cast<std::size_t>(c)];
    // Run ids must differ from any earlier load's: a known id is answered, not queued.
    std::random_device seed;
    std::mt19937_64 rng((static_cast<unsigned long long>(seed()) << 32) ^ seed() ^ static_cast<unsigned long long>(c));
    // The executor is that of the loop the coroutine was spawned on, which keeps the socket on one
    // thread.
    tcp::socket sock(co_await asio::this_coro::executor);
    beast::error_code ec;
    co_await sock.async_connect(target, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    sock.set_option(tcp::no_delay(true), ec);
    beast::flat_buffer buf;
    // The deadline is tested first, so a late pass takes no number from the budget. A request
    // already sent when time runs out is still awaited and counted.
    while (Clock::now() < deadline && issued.fetch_add(1) < maxRequests) {
      const int roll = static_cast<int>(rng() % 100);
      // With 20 percent, rolls 0 to 19 submit; of the 80 left, the 40 odd ones read the top ten
      // and the 40 even ones a rank.
      Kind kind = roll < submitPercent ? kSubmit : (roll % 2 ? kTop : kAround);
      http::request<http::string_body> req;
      req.version(11);
      req.keep_alive(true);
      req.set(http::field::host, "127.0.0.1");
      if (kind == kTop) {
        req.method(http::verb::get);
        req.target("/v1/boards/" + board + "/top?period=all&n=10");
      } else if (kind == kAround) {
        req.method(http::verb::get);
        req.target("/v1/boards/" + board + "/players/" + Hex32(rng() % static_cast<unsigned long long>(players)) +
                   "?period=all&around=2");
      } else {
        req.method(http::verb::post);
        req.target("/v1/runs");
        req.set(http::field::authorization, "Bearer " + token);
        req.set(http::field::content_type, "application/json");
        // The JSON is joined by hand without escaping, so board and --run-id must not contain
        // quotes or backslashes. Hex and base64 text need no escaping.
        req.body() = "{\"run_id\":\"" + (fixedRunId.empty() ? Hex32(rng()) : fixedRunId) + "\",\"board\":\"" + board +
                     "\",\"score\":" + std::to_string(runScore) + ",\"run\":\"" + runB64 + "\"}";
      }
      req.prepare_payload();
      // Taken once the request is built, so the figure covers the write and the full answer but
      // not the client's own preparation.
      const auto t0 = Clock::now();
      co_await http::async_write(sock, req, asio::redirect_error(asio::use_awaitable, ec));
      http::response<http::string_body> res;
      if (!ec) co_await http::async_read(sock, buf, res, asio::redirect_error(asio::use_awaitable, ec));
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      // After a transport error the stream cannot be used again: the error is counted without a
      // latency, and the connection is not reopened.
      if (ec) {
        ++st.errors[kind];
        break;
      }
      // An answer of 300 or above counts as an error, yet its time stays among the samples.
      if (res.result_int() >= 300) ++st.errors[kind];
      st.ms[kind].push_back(ms);
    }
  };
  const auto started = Clock::now();
  // Dealt out in turn: 64 connections on 4 threads make 16 each. Nothing runs until the threads
  // below call run().
  for (int c = 0; c < connections; ++c)
    asio::co_spawn(*loops[static_cast<std::size_t>(c % threads)], connection(c), asio::detached);
  std::vector<std::thread> running;
  // With no work guard, run() returns when the loop's last coroutine has ended, and that is what
  // lets the joins finish. A loop given no connection returns at once.
  for (auto& l : loops) running.emplace_back([&l] { l->run(); });
  for (auto& t : running) t.join();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%-10s %10s %12s %9s %9s %8s\n", "kind", "requests", "per second", "p50 ms", "p99 ms", "non-2xx");
  long long total = 0;
  for (int k = 0; k < kKinds; ++k) {
    std::vector<double> all;
    long long errors = 0;
    for (auto& s : stats) {
      all.insert(all.end(), s.ms[k].begin(), s.ms[k].end());
      errors += s.errors[k];
    }
    // A kind without samples gets no row; the percentile lookups below need at least one.
    if (all.empty()) continue;
    std::sort(all.begin(), all.end());
    total += static_cast<long long>(all.size());
    // Percentiles are picked by index from the sorted samples: of 200, p50 is number 100 and p99
    // number 198, counted from 0. The index n * 99 / 100 stays below n, so it is in range even for
    // one sample.
    std::printf("%-10s %10zu %12.0f %9.3f %9.3f %8lld\n", kNames[k], all.size(), static_cast<double>(all.size()) / wall,
                all[all.size() / 2], all[all.size() * 99 / 100], errors);
  }
  std::printf("%-10s %10lld %12.0f   (%d connections, %.1f s)\n", "all", total, static_cast<double>(total) / wall,
              connections, wall);
  return 0;
}
