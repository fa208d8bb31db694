/*
 * Carries HTTP/1.1 between client sockets and Api on single-threaded event loops. ServeHttp builds
 * the loops and the listening socket, then runs each loop on its own thread. Accept, a coroutine
 * on the first loop, hands sockets to the loops in turn; there Serve reads a request, awaits
 * Api::Handle and writes the answer, again and again until keep-alive ends. The static State links
 * them to StopHttp: loops, acceptor, stop flag and count of open connections. A loop's connection
 * list belongs to its thread, so StopHttp reaches it by posting to the loop.
 */
#include "server/http_server.h"

#include <sched.h>

#include <utility>  // before asio: its awaitable uses std::exchange

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace board {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdle = std::chrono::seconds(30);
constexpr auto kLinger = std::chrono::seconds(1);
// The 431 answer in Serve spells this number out as 16384, so the two must change together.
constexpr std::size_t kHeaderLimit = 16 * 1024;

// Used inside redirect_error, which puts a failure in ec; on its own use_awaitable would throw it
// out of the coroutine.
const auto kAwait = asio::use_awaitable;

// A connection as its loop sees it: shutting down closes the ones waiting for a request.
struct Conn {
  beast::tcp_stream* stream;
  bool idle;
};

struct Loop {
  asio::io_context io{1};
  std::list<Conn*> conns;  // this loop's thread alone
};

struct State {
  std::vector<std::unique_ptr<Loop>> loops;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::atomic<bool> stopping{false};
  // Connections given to Serve: Accept adds one before the coroutine starts and Leave takes it
  // off. Those turned away by RefuseBusy are not counted, so StopHttp does not wait for them.
  std::atomic<int> open{0};
};
State state;

std::string ErrorBody(const std::string& what) { return nlohmann::json{{"error", what}}.dump(); }

// Takes the body by reference, which works because callers co_await it in the same expression that
// makes the string. Spawned on its own with a temporary, it would read a dead string. The write
// error stays in the local ec, as callers close the connection in either case.
Task<void> WriteSimple(beast::tcp_stream& s, int status, const std::string& body, unsigned version) {
  http::response<http::string_body> res{static_cast<http::status>(status), version};
  res.set(http::field::content_type, "application/json");
  res.keep_alive(false);
  res.body() = body;
  res.prepare_payload();
  beast::error_code ec;
  s.expires_after(kIdle);
  co_await http::async_write(s, res, asio::redirect_error(kAwait, ec));
}

// After refusing a request whose body is still coming: stop sending and read a bounded
// amount, so the client finishes its write and reads the answer instead of a reset.
Task<void> LingerClose(beast::tcp_stream& s) {
  beast::error_code ec;
  s.socket().shutdown(tcp::socket::shutdown_send, ec);
  char sink[16384];
  // Stops after 8 MiB, which is 512 full reads of 16384 bytes, or as soon as the client closes or
  // sends nothing for kLinger.
  for (std::size_t drained = 0; drained < (8u << 20);) {
    s.expires_after(kLinger);
    std::size_t n = co_await s.async_read_some(asio::buffer(sink), asio::redirect_error(kAwait, ec));
    if (ec) break;
    drained += n;
  }
}

// A body too large is refused before it is read, or while it is read past the limit.
Task<void> RefuseBody(beast::tcp_stream& s, const std::string& what, unsigned version) {
  co_await WriteSimple(s, 413, ErrorBody(what), version);
  co_await LingerClose(s);
}

// Quiet ends of a connection: the peer closed, went silent, or the server is stopping.
bool Quiet(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == beast::error::timeout || ec == asio::error::operation_aborted;
}

Task<void> Serve(tcp::socket sock, Api& api, const Config& config, Loop& loop) {
  beast::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  // If the peer has already gone, the endpoint comes back default-constructed and the address
  // reads 0.0.0.0.
  const std::string client = sock.remote_endpoint(ec).address().to_string();
  beast::tcp_stream stream(std::move(sock));
  Conn self{&stream, true};
  auto registered = loop.conns.insert(loop.conns.end(), &self);
  // Undoes the registration on every way out of the coroutine. Declared after stream and self, it
  // is destroyed before them, so the list does not hold a pointer to a dead connection. The list
  // iterator stays valid while other connections come and go.
  struct Leave {
    Loop& loop;
    std::list<Conn*>::iterator at;
    ~Leave() {
      loop.conns.erase(at);
      --state.open;
    }
  } leave{loop, registered};

  // Outlives the single request: a read may bring in the start of the next pipelined request, and
  // those bytes must be there for the next parser. The parser itself handles one message, so it is
  // made anew each time round.
  beast::flat_buffer buffer;
  while (!state.stopping) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(config.maxBody);
    // Idle only while waiting for a header. StopHttp cancels idle streams, and the read then ends
    // with operation_aborted, which Quiet accepts; a request already being handled is left to
    // finish.
    self.idle = true;
    stream.expires_after(kIdle);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(kAwait, ec));
    self.idle = false;
    if (Quiet(ec)) break;
    if (ec == http::error::body_limit) {
      co_await RefuseBody(stream, "body over the limit, at most " + std::to_string(config.maxBody) + " bytes", 11);
      break;
    }
    if (ec == http::error::header_limit) {
      co_await WriteSimple(stream, 431, ErrorBody("request headers over 16384 bytes"), 11);
      break;
    }
    // After a malformed head the start of the next request cannot be found, so the connection ends
    // with the answer.
    if (ec) {
      co_await WriteSimple(stream, 400, ErrorBody("malformed HTTP request: " + ec.message()), 11);
      break;
    }
    auto& head = parser.get();
    const unsigned version = head.version();
    // Checked before the 100-continue below, so a client that announces too large a body is not
    // told to send it. A chunked body announces no length; the parser's own limit catches it
    // during the read.
    if (auto len = parser.content_length(); len && *len > config.maxBody) {
      co_await RefuseBody(
          stream, "body of " + std::to_string(*len) + " bytes, at most " + std::to_string(config.maxBody), version);
      break;
    }
    // Such a client holds its body back until it gets this interim answer.
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      http::response<http::empty_body> cont{http::status::continue_, version};
      co_await http::async_write(stream, cont, asio::redirect_error(kAwait, ec));
      if (ec) break;
    }
    // A request without a body is complete once its header is read, and reading on would wait for
    // the next one.
    if (!parser.is_done()) {
      stream.expires_after(kIdle);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(kAwait, ec));
    }
    if (ec == http::error::body_limit) {
      co_await RefuseBody(stream, "body over the limit, at most " + std::to_string(config.maxBody) + " bytes", version);
      break;
    }
    if (ec) {
      // Cut off mid-body: there is no one to answer.
      if (!Quiet(ec) && ec != http::error::partial_message)
        co_await WriteSimple(stream, 400, ErrorBody("malformed HTTP request body: " + ec.message()), version);
      break;
    }
    auto req = parser.release();
    Request r;
    r.method = std::string(req.method_string());
    const std::string target(req.target());
    // Without a '?', q is npos and substr(0, q) takes the whole target. "/v1/runs?a=1" gives path
    // "/v1/runs" and query "a=1".
    auto q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    r.body = std::move(req.body());
    r.authorization = std::string(req[http::field::authorization]);
    r.origin = std::string(req[http::field::origin]);
    r.client = client;
    Response out = co_await api.Handle(r);
    http::response<http::string_body> res{static_cast<http::status>(out.status), req.version()};
    res.set(http::field::server, "ringdrop-board");
    if (!out.body.empty()) res.set(http::field::content_type, "application/json");
    for (auto& [k, v] : out.headers) res.set(k, v);
    // When the server is stopping, the answer under way says the connection closes, and the loop
    // ends after the write.
    res.keep_alive(req.keep_alive() && !state.stopping);
    res.body() = std::move(out.body);
    res.prepare_payload();
    stream.expires_after(kIdle);
    co_await http::async_write(stream, res, asio::redirect_error(kAwait, ec));
    if (ec || !res.keep_alive()) break;
  }
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

Task<void> RefuseBusy(tcp::socket sock) {
  beast::tcp_stream stream(std::move(sock));
  co_await WriteSimple(stream, 503, ErrorBody("too many connections"), 11);
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

// New connections go to the loops in turn.
Task<void> Accept(tcp::acceptor& acceptor, Api& api, const Config& config) {
  asio::steady_timer pause(acceptor.get_executor());
  for (std::size_t next = 0;; ++next) {
    Loop& loop = *state.loops[next % state.loops.size()];
    beast::error_code ec;
    // The socket is tied to the chosen loop's executor, not the acceptor's, so its later reads and
    // writes complete on that loop's thread.
    tcp::socket sock =
        co_await acceptor.async_accept(asio::any_io_executor(loop.io.get_executor()), asio::redirect_error(kAwait, ec));
    // Must come before the error check: closing the acceptor ends the accept with an error, which
    // would otherwise be retried for ever.
    if (state.stopping) co_return;
    if (ec) {
      // Out of descriptors, say: wait for some to close rather than spin.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(kAwait, ec));
      continue;
    }
    if (state.open.load() >= config.maxConnections) {
      asio::co_spawn(loop.io, RefuseBusy(std::move(sock)), asio::detached);
      continue;
    }
    // Counted here rather than in Serve, so a connection whose coroutine has not started yet
    // already weighs against maxConnections.
    ++state.open;
    asio::co_spawn(loop.io, Serve(std::move(sock), api, config, loop), asio::detached);
  }
}

// The affinity mask is asked first, so a server pinned to 2 cores of 16 gets 2 loops. The fallback
// may report 0 when the number is unknown, hence the floor of 1.
int CoresToRunOn() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// Meant for one call per process, as the loops are appended to the static state and not removed.
// Returns 2 for an unusable address and 1 when the port cannot be opened.
int ServeHttp(const Config& config, Api& api) {
  const int loops = config.httpThreads > 0 ? config.httpThreads : CoresToRunOn();
  for (int i = 0; i < loops; ++i) state.loops.push_back(std::make_unique<Loop>());
  asio::io_context& first = state.loops[0]->io;
  beast::error_code ec;
  auto address = asio::ip::make_address(config.listenHost, ec);
  if (ec) {
    std::fprintf(stderr, "ringdrop-board: --listen: bad address %s\n", config.listenHost.c_str());
    return 2;
  }
  state.acceptor = std::make_unique<tcp::acceptor>(first);
  tcp::acceptor& acceptor = *state.acceptor;
  tcp::endpoint at(address, static_cast<unsigned short>(config.listenPort));
  acceptor.open(at.protocol(), ec);
  // Has to be set before bind to have an effect: it lets a restarted server take the port while
  // old connections linger in TIME_WAIT.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "ringdrop-board: cannot listen on %s:%d: %s\n", config.listenHost.c_str(), config.listenPort,
                 ec.message().c_str());
    return 1;
  }
  std::fprintf(stderr, "ringdrop-board: listening on %s:%d (%d event loops)\n", config.listenHost.c_str(),
               static_cast<int>(acceptor.local_endpoint().port()), loops);
  asio::co_spawn(first, Accept(acceptor, api, config), asio::detached);
  // Each loop's requests reach Redis through connections of that loop, a share of the
  // connections per node asked for. One a loop by default: the fewer the connections, the
  // more commands Redis reads and answers per system call.
  const int perLoop = std::max(1, (config.redisConnections + loops - 1) / loops);
  std::vector<std::thread> threads;
  for (auto& l : state.loops)
    threads.emplace_back([&l, perLoop, &config] {
      UseLoopConnections(l->io, perLoop, config.redisTimeoutMs);
      // Keeps run() from returning while the loop has no connection to serve.
      auto work = asio::make_work_guard(l->io);
      l->io.run();
    });
  for (auto& t : threads) t.join();
  return 0;
}

void StopHttp(double graceSeconds) {
  // The exchange lets the first caller through and sends later ones straight back.
  if (state.stopping.exchange(true) || state.loops.empty()) return;
  // The acceptor is used by the first loop's thread, so it is closed there rather than from the
  // calling thread.
  asio::post(state.loops[0]->io, [] {
    beast::error_code ec;
    state.acceptor->close(ec);
  });
  for (auto& l : state.loops)
    asio::post(l->io, [&l] {
      for (Conn* c : l->conns)
        if (c->idle) c->stream->cancel();
    });
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
  // Looks every 20 ms and returns once the last connection has left or the grace is over,
  // whichever comes first.
  while (state.open.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace board
