#include "server/redis_client.h"

#include <hiredis/hiredis.h>

#include <array>
#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>

#include "server/util.h"

namespace board {

namespace {

std::uint16_t Crc16(const char* p, std::size_t n) {
  // CRC-16/XMODEM, as the cluster's key slots use it.
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(p[i]) << 8));
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

Reply Copy(const redisReply* r) {
  Reply out;
  if (!r) return out;
  switch (r->type) {
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::Integer;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::String;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::Status;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = Reply::Type::Error;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::Array;
      for (std::size_t i = 0; i < r->elements; ++i) out.elements.push_back(Copy(r->element[i]));
      break;
    default: break;
  }
  return out;
}

// --- connections driven by an event loop -------------------------------------------------

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Commands = std::vector<std::vector<std::string>>;
using ErrorCode = boost::system::error_code;

void AppendCommand(std::string& out, const std::vector<std::string>& args) {
  out += '*';
  out += std::to_string(args.size());
  out += "\r\n";
  for (const std::string& a : args) {
    out += '$';
    out += std::to_string(a.size());
    out += "\r\n";
    out += a;
    out += "\r\n";
  }
}

// Whoever waits for a command's replies: a coroutine's completion handler, kept by type.
struct Waiter {
  virtual ~Waiter() = default;
  virtual void Complete(std::exception_ptr error, std::vector<Reply> replies) = 0;
};

template <class Handler>
struct WaiterOf final : Waiter {
  explicit WaiterOf(Handler&& h) : handler(std::move(h)) {}
  void Complete(std::exception_ptr error, std::vector<Reply> replies) override {
    // Posted, not called: the waiting coroutine may send again at once, into the pipe that
    // is still reading the replies that woke it.
    auto ex = asio::get_associated_executor(handler);
    asio::post(ex, [h = std::move(handler), error, r = std::move(replies)]() mutable { h(error, std::move(r)); });
  }
  Handler handler;
};

// One connection to one node, used by one event loop alone (so no locks). Commands queued
// while a write is out go in the next write, and the next write does not wait for the
// replies to the last: Redis reads what has come in and answers it in order.
class LoopPipe {
 public:
  LoopPipe(asio::io_context& io, std::string host, int port, int timeoutMs)
      : io_(io),
        sock_(io),
        tick_(io),
        host_(std::move(host)),
        port_(port),
        timeout_(std::chrono::milliseconds(timeoutMs)) {}
  ~LoopPipe() {
    if (reader_) redisReaderFree(reader_);
  }

  void Call(const Commands& cmds, std::unique_ptr<Waiter> waiter) {
    Pending p;
    for (const auto& args : cmds) AppendCommand(p.bytes, args);
    p.need = cmds.size();
    p.waiter = std::move(waiter);
    if (pending_.empty()) progress_ = Clock::now();
    pending_.push_back(std::move(p));
    if (!ticking_) Tick();
    if (state_ == State::Closed) Connect();
    else if (state_ == State::Open && !writing_ && !flushPosted_) {
      // Whatever else this turn of the loop sends goes in the same write.
      flushPosted_ = true;
      asio::post(io_, [this, epoch = epoch_] {
        flushPosted_ = false;
        if (epoch == epoch_) Flush();
      });
    }
  }

 private:
  enum class State { Closed, Connecting, Open };
  struct Pending {
    std::string bytes;
    std::size_t need = 1;
    std::vector<Reply> got;
    std::unique_ptr<Waiter> waiter;
    bool retried = false;
  };

  std::string Where() const { return "redis at " + host_ + ":" + std::to_string(port_); }

  void Connect() {
    state_ = State::Connecting;
    ++epoch_;
    progress_ = Clock::now();
    ErrorCode ec;
    sock_ = tcp::socket(io_);
    tcp::endpoint at;
    auto address = asio::ip::make_address(host_, ec);
    if (!ec) {
      at = tcp::endpoint(address, static_cast<unsigned short>(port_));
    } else {
      // A host name: looked up once; the node map and redirects give addresses.
      tcp::resolver resolver(io_);
      auto found = resolver.resolve(host_, std::to_string(port_), ec);
      if (ec || found.empty()) {
        Fail("unreachable: cannot resolve " + host_, true);
        return;
      }
      at = *found.begin();
    }
    sock_.async_connect(at, [this, epoch = epoch_](const ErrorCode& e) {
      if (epoch != epoch_) return;
      if (e) {
        Fail("unreachable: " + e.message(), true);
        return;
      }
      ErrorCode ignored;
      sock_.set_option(tcp::no_delay(true), ignored);
      state_ = State::Open;
      progress_ = Clock::now();
      if (!reader_) reader_ = redisReaderCreate();
      Flush();
      Read();
    });
  }

  void Flush() {
    if (writing_ || state_ != State::Open || written_ == pending_.size()) return;
    out_.clear();
    for (std::size_t i = written_; i < pending_.size(); ++i) out_ += pending_[i].bytes;
    written_ = pending_.size();
    writing_ = true;
    asio::async_write(sock_, asio::buffer(out_), [this, epoch = epoch_](const ErrorCode& e, std::size_t) {
      if (epoch != epoch_) return;
      writing_ = false;
      if (e) {
        Fail("failed: " + e.message(), false);
        return;
      }
      Flush();
    });
  }

  // Always reading while open: a node that closes an idle connection is noticed then, not
  // on the next command.
  void Read() {
    sock_.async_read_some(asio::buffer(in_), [this, epoch = epoch_](const ErrorCode& e, std::size_t n) {
      if (epoch != epoch_) return;
      if (e) {
        Fail(e == asio::error::eof ? "failed: connection closed" : "failed: " + e.message(), false);
        return;
      }
      if (redisReaderFeed(reader_, in_.data(), n) != REDIS_OK) {
        Fail("failed: cannot read its reply", false);
        return;
      }
      for (;;) {
        void* r = nullptr;
        if (redisReaderGetReply(reader_, &r) != REDIS_OK) {
          Fail("failed: a malformed reply", false);
          return;
        }
        if (!r) break;
        if (written_ == 0) {
          freeReplyObject(r);
          Fail("failed: a reply to nothing sent", false);
          return;
        }
        Pending& p = pending_.front();
        p.got.push_back(Copy(static_cast<redisReply*>(r)));
        freeReplyObject(r);
        progress_ = Clock::now();
        if (p.got.size() == p.need) {
          std::unique_ptr<Waiter> w = std::move(p.waiter);
          std::vector<Reply> got = std::move(p.got);
          pending_.pop_front();
          --written_;
          w->Complete(nullptr, std::move(got));
        }
      }
      Read();
    });
  }

  // The connection is gone. What was written on it that had not been answered is sent once
  // more on a new connection (a connection idle through a Redis restart fails this way, and
  // every command sent here may run twice); what fails twice, or finds no node, fails.
  void Fail(const std::string& why, bool connecting) {
    ++epoch_;
    ErrorCode ignored;
    sock_.close(ignored);
    state_ = State::Closed;
    writing_ = false;
    if (reader_) {
      redisReaderFree(reader_);
      reader_ = nullptr;
    }
    const std::string what = Where() + " " + why;
    std::deque<Pending> keep;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      Pending& p = pending_[i];
      const bool sent = i < written_;
      if (!connecting && (!sent || !p.retried)) {
        if (sent) p.retried = true;
        p.got.clear();
        keep.push_back(std::move(p));
      } else {
        p.waiter->Complete(std::make_exception_ptr(RedisDown(what)), {});
      }
    }
    pending_ = std::move(keep);
    written_ = 0;
    if (!pending_.empty()) Connect();
  }

  // Replies that do not come within the timeout fail the connection.
  void Tick() {
    ticking_ = true;
    tick_.expires_after(std::max<Clock::duration>(timeout_ / 4, std::chrono::milliseconds(50)));
    tick_.async_wait([this](const ErrorCode& e) {
      if (e) return;
      if (!pending_.empty() && Clock::now() - progress_ > timeout_)
        Fail(state_ == State::Connecting ? "unreachable: timed out" : "failed: timed out", state_ == State::Connecting);
      Tick();
    });
  }

  asio::io_context& io_;
  tcp::socket sock_;
  asio::steady_timer tick_;
  std::string host_;
  int port_;
  Clock::duration timeout_;
  State state_ = State::Closed;
  std::deque<Pending> pending_;  // in order; the first written_ of them have gone out
  std::size_t written_ = 0;
  std::string out_;
  bool writing_ = false, flushPosted_ = false, ticking_ = false;
  redisReader* reader_ = nullptr;
  std::array<char, 64 * 1024> in_;
  Clock::time_point progress_;
  unsigned epoch_ = 0;  // a new connection's; callbacks of an older one do nothing
};

class LoopConnections {
 public:
  LoopConnections(asio::io_context& io, int perNode, int timeoutMs)
      : io_(io), perNode_(std::max(1, perNode)), timeoutMs_(timeoutMs) {}

  LoopPipe& For(const std::string& host, int port) {
    auto& v = pipes_[host + ":" + std::to_string(port)];
    if (v.empty())
      for (int i = 0; i < perNode_; ++i) v.push_back(std::make_unique<LoopPipe>(io_, host, port, timeoutMs_));
    return *v[next_++ % v.size()];
  }

 private:
  asio::io_context& io_;
  int perNode_, timeoutMs_;
  unsigned next_ = 0;
  std::map<std::string, std::vector<std::unique_ptr<LoopPipe>>> pipes_;
};

thread_local std::unique_ptr<LoopConnections> loopConnections;

// The replies to `cmds`, sent through this loop's connection to the node.
Task<std::vector<Reply>> LoopCall(const std::string& host, int port, Commands cmds) {
  LoopPipe& pipe = loopConnections->For(host, port);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::vector<Reply>)>(
      [&pipe, &cmds](auto handler) {
        pipe.Call(cmds, std::make_unique<WaiterOf<decltype(handler)>>(std::move(handler)));
      },
      asio::use_awaitable);
}

}  // namespace

int KeySlot(const std::string& key) {
  auto open = key.find('{');
  if (open != std::string::npos) {
    auto close = key.find('}', open + 1);
    if (close != std::string::npos && close > open + 1) return Crc16(key.data() + open + 1, close - open - 1) & 16383;
  }
  return Crc16(key.data(), key.size()) & 16383;
}

Redis::Redis(std::string host, int port, int timeoutMs, bool shared)
    : seedHost_(std::move(host)), seedPort_(port), timeoutMs_(timeoutMs), shared_(shared) {}

Redis::~Redis() {
  for (auto& n : nodes_) Drop(n);
}

void Redis::Drop(Node& n) {
  if (n.ctx) redisFree(n.ctx);
  n.ctx = nullptr;
}

redisContext* Redis::Connect(Node& n) {
  if (n.ctx) return n.ctx;
  timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
  redisContext* c = redisConnectWithTimeout(n.host.c_str(), n.port, tv);
  if (!c || c->err) {
    std::string why = c ? c->errstr : "out of memory";
    if (c) redisFree(c);
    throw RedisDown("redis at " + n.host + ":" + std::to_string(n.port) + " unreachable: " + why);
  }
  redisSetTimeout(c, tv);
  n.ctx = c;
  return c;
}

Reply Redis::SendBlocking(Node& n, const std::vector<std::string>& args) {
  redisContext* c = Connect(n);
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  for (auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lens.data()));
  if (!r) {
    std::string why = c->errstr;
    Drop(n);
    throw RedisDown("redis at " + n.host + ":" + std::to_string(n.port) + " failed: " + why);
  }
  Reply out = Copy(r);
  freeReplyObject(r);
  return out;
}

Task<Reply> Redis::Send(std::size_t node, std::vector<std::string> args, bool asking) {
  // By value: nodes_ may grow while this waits.
  const std::string host = nodes_[node].host;
  const int port = nodes_[node].port;
  if (shared_ && loopConnections) {
    Commands cmds;
    if (asking) cmds.push_back({"ASKING"});  // ASKING holds for the command right after it
    cmds.push_back(std::move(args));
    std::vector<Reply> out = co_await LoopCall(host, port, std::move(cmds));
    co_return std::move(out.back());
  }
  // Off the event loops (workers, tools) a client blocks on a connection of its own.
  if (asking) SendBlocking(nodes_[node], {"ASKING"});
  co_return SendBlocking(nodes_[node], args);
}

int Redis::NodeIndex(const std::string& host, int port) {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].host == host && nodes_[i].port == port) return static_cast<int>(i);
  nodes_.push_back(Node{host, port, nullptr});
  return static_cast<int>(nodes_.size()) - 1;
}

Task<void> Redis::Discover() {
  const int seed = NodeIndex(seedHost_, seedPort_);
  std::vector<std::string> cmd{"CLUSTER", "SLOTS"};
  Reply r = co_await Send(static_cast<std::size_t>(seed), std::move(cmd));
  discovered_ = true;
  if (r.error() || r.type != Reply::Type::Array || r.elements.empty()) {
    cluster_ = false;  // a single node (cluster support off)
    co_return;
  }
  cluster_ = true;
  slots_.assign(16384, static_cast<std::uint16_t>(seed));
  for (const Reply& range : r.elements) {
    if (range.elements.size() < 3 || range.elements[2].elements.size() < 2) continue;
    const Reply& master = range.elements[2];
    int node = NodeIndex(master.elements[0].str, static_cast<int>(master.elements[1].integer));
    for (long long s = range.elements[0].integer; s <= range.elements[1].integer && s < 16384; ++s)
      slots_[static_cast<std::size_t>(s)] = static_cast<std::uint16_t>(node);
  }
}

Task<Reply> Redis::Run(std::string key, std::vector<std::string> args) {
  if (!discovered_) co_await Discover();
  if (!cluster_) co_return co_await Send(0, std::move(args));
  const int slot = KeySlot(key);
  int node = slots_[static_cast<std::size_t>(slot)];
  bool asking = false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    Reply r;
    bool lost = false;
    try {
      r = co_await Send(static_cast<std::size_t>(node), args, asking);
    } catch (const RedisDown&) {
      // The map may be stale (a node moved or failed over): ask again once.
      if (attempt > 0) throw;
      lost = true;
    }
    if (lost) {
      discovered_ = false;
      co_await Discover();
      node = slots_[static_cast<std::size_t>(slot)];
      continue;
    }
    if (r.error() && (r.str.rfind("MOVED ", 0) == 0 || r.str.rfind("ASK ", 0) == 0)) {
      // "MOVED <slot> <host>:<port>"
      auto sp = r.str.rfind(' ');
      std::string host;
      int port = 0;
      if (sp == std::string::npos || !SplitHostPort(r.str.substr(sp + 1), host, port) || port == 0) co_return r;
      node = NodeIndex(host, port);
      asking = r.str[0] == 'A';
      if (!asking) slots_[static_cast<std::size_t>(slot)] = static_cast<std::uint16_t>(node);
      continue;
    }
    co_return r;
  }
  throw RedisDown("redis cluster keeps redirecting slot " + std::to_string(slot));
}

void UseLoopConnections(boost::asio::io_context& io, int perNode, int timeoutMs) {
  loopConnections = std::make_unique<LoopConnections>(io, perNode, timeoutMs);
}

RedisPool::RedisPool(std::string host, int port, int size, int timeoutMs) {
  for (int i = 0; i < size; ++i) free_.push_back(std::make_unique<Redis>(host, port, timeoutMs, true));
}

RedisPool::Lease RedisPool::Get() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !free_.empty(); });
  auto r = std::move(free_.back());
  free_.pop_back();
  return Lease(*this, std::move(r));
}

void RedisPool::Return(std::unique_ptr<Redis> r) {
  {
    std::lock_guard lock(m_);
    free_.push_back(std::move(r));
  }
  cv_.notify_one();
}

}  // namespace board
