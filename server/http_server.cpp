#include "server/http_server.h"

#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

namespace board {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr int kIdleSeconds = 30;

void WriteSimple(tcp::socket& sock, int status, const std::string& body, unsigned version) {
  http::response<http::string_body> res{static_cast<http::status>(status), version};
  res.set(http::field::content_type, "application/json");
  res.keep_alive(false);
  res.body() = body;
  res.prepare_payload();
  beast::error_code ec;
  http::write(sock, res, ec);
}

// After refusing a request whose body is still coming: stop sending and read a bounded
// amount, so the client finishes its write and reads the answer instead of a reset.
void LingerClose(tcp::socket& sock) {
  beast::error_code ec;
  sock.shutdown(tcp::socket::shutdown_send, ec);
  timeval tv{1, 0};
  setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char sink[65536];
  for (std::size_t drained = 0; drained < (8u << 20);) {
    std::size_t n = sock.read_some(asio::buffer(sink), ec);
    if (ec) break;
    drained += n;
  }
}

std::string ErrorBody(const std::string& what) { return nlohmann::json{{"error", what}}.dump(); }

// A body too large is refused before it is read, or while it is read past the limit.
void RefuseBody(tcp::socket& sock, const std::string& what, unsigned version) {
  WriteSimple(sock, 413, ErrorBody(what), version);
  LingerClose(sock);
}

void Serve(tcp::socket sock, Api& api, const Config& config) {
  // A client that goes quiet is dropped: each thread here is one connection.
  timeval tv{kIdleSeconds, 0};
  setsockopt(sock.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  beast::error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  const std::string client = sock.remote_endpoint(ec).address().to_string();
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(config.maxBody);
    http::read_header(sock, buffer, parser, ec);
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) break;
    if (ec == http::error::body_limit) {
      RefuseBody(sock, "body over the limit, at most " + std::to_string(config.maxBody) + " bytes", 11);
      break;
    }
    if (ec == http::error::header_limit) {
      WriteSimple(sock, 431, ErrorBody("request headers over 16384 bytes"), 11);
      break;
    }
    if (ec) {
      if (ec != asio::error::would_block && ec != asio::error::try_again && ec != asio::error::timed_out)
        WriteSimple(sock, 400, ErrorBody("malformed HTTP request: " + ec.message()), 11);
      break;
    }
    auto& head = parser.get();
    if (auto len = parser.content_length(); len && *len > config.maxBody) {
      RefuseBody(sock, "body of " + std::to_string(*len) + " bytes, at most " + std::to_string(config.maxBody),
                 head.version());
      break;
    }
    if (beast::iequals(head[http::field::expect], "100-continue")) {
      http::response<http::empty_body> cont{http::status::continue_, head.version()};
      http::write(sock, cont, ec);
      if (ec) break;
    }
    if (!parser.is_done()) http::read(sock, buffer, parser, ec);
    if (ec == http::error::body_limit) {
      RefuseBody(sock, "body over the limit, at most " + std::to_string(config.maxBody) + " bytes", head.version());
      break;
    }
    if (ec) {
      if (ec != asio::error::would_block && ec != asio::error::try_again)
        WriteSimple(sock, 400, ErrorBody("malformed HTTP request body: " + ec.message()), head.version());
      break;
    }
    auto req = parser.release();
    Request r;
    r.method = std::string(req.method_string());
    const std::string target(req.target());
    auto q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    r.body = std::move(req.body());
    r.authorization = std::string(req[http::field::authorization]);
    r.origin = std::string(req[http::field::origin]);
    r.client = client;
    Response out = api.Handle(r);
    http::response<http::string_body> res{static_cast<http::status>(out.status), req.version()};
    res.set(http::field::server, "ringdrop-board");
    if (!out.body.empty()) res.set(http::field::content_type, "application/json");
    for (auto& [k, v] : out.headers) res.set(k, v);
    res.keep_alive(req.keep_alive());
    res.body() = std::move(out.body);
    res.prepare_payload();
    http::write(sock, res, ec);
    if (ec || !res.keep_alive()) break;
  }
  sock.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace

int ServeHttp(const Config& config, Api& api) {
  asio::io_context io;
  beast::error_code ec;
  auto address = asio::ip::make_address(config.listenHost, ec);
  if (ec) {
    std::fprintf(stderr, "ringdrop-board: --listen: bad address %s\n", config.listenHost.c_str());
    return 2;
  }
  tcp::acceptor acceptor(io);
  tcp::endpoint at(address, static_cast<unsigned short>(config.listenPort));
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "ringdrop-board: cannot listen on %s:%d: %s\n", config.listenHost.c_str(), config.listenPort,
                 ec.message().c_str());
    return 1;
  }
  std::fprintf(stderr, "ringdrop-board: listening on %s:%d\n", config.listenHost.c_str(),
               static_cast<int>(acceptor.local_endpoint().port()));
  static std::atomic<int> open{0};
  for (;;) {
    tcp::socket sock(io);
    acceptor.accept(sock, ec);
    if (ec) continue;
    if (open.load() >= config.maxConnections) {
      WriteSimple(sock, 503, ErrorBody("too many connections"), 11);
      continue;
    }
    ++open;
    std::thread([s = std::move(sock), &api, &config]() mutable {
      Serve(std::move(s), api, config);
      --open;
    }).detach();
  }
}

}  // namespace board
