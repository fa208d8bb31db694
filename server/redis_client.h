#pragma once
// A small Redis client over hiredis: one node, or a Redis Cluster followed by its slot
// map and MOVED/ASK redirections. Keys of one board share a hash tag, so every command
// and script of a request goes to one node.
//
// Calls are coroutines. On an event-loop thread that has its loop's connections (see
// UseLoopConnections) a shared client's command waits for its reply without holding the
// thread; elsewhere (workers, tools) the call blocks and Sync runs it to its end.
#include <utility>  // before asio: its awaitable uses std::exchange

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct redisContext;

namespace board {

template <class T>
using Task = boost::asio::awaitable<T>;

/// Runs `task` on the calling thread until it ends; its Redis calls block.
template <class T>
T Sync(Task<T> task) {
  boost::asio::io_context io;
  std::exception_ptr error;
  std::optional<T> out;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
    error = e;
    out.emplace(std::move(v));
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}
inline void Sync(Task<void> task) {
  boost::asio::io_context io;
  std::exception_ptr error;
  boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

/// From now on the calling thread, which runs `io`, sends shared clients' commands through
/// `perNode` pipelined connections of its own to each node, driven by `io`: a command is
/// written with whatever else this loop has queued, and the coroutine that sent it resumes
/// when its reply is read. Nothing here blocks the thread.
void UseLoopConnections(boost::asio::io_context& io, int perNode, int timeoutMs);

/// Redis cannot be reached (connect or I/O failure, timeout): the caller answers 503.
struct RedisDown : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A reply, copied out of hiredis.
struct Reply {
  enum class Type { Nil, Integer, String, Array, Error, Status } type = Type::Nil;
  long long integer = 0;
  std::string str;
  std::vector<Reply> elements;
  bool nil() const { return type == Type::Nil; }
  bool error() const { return type == Type::Error; }
};

/// The cluster slot of a key (CRC16 of its hash tag, or of the whole key).
int KeySlot(const std::string& key);

/// One client: a connection to one node, or one per cluster node as needed.
class Redis {
 public:
  /// `shared`: on an event loop, commands go through the loop's pipelined connections to
  /// each node, not connections of this client's own; for requests, never for blocking reads.
  Redis(std::string host, int port, int timeoutMs, bool shared = false);
  ~Redis();
  Redis(const Redis&) = delete;
  Redis& operator=(const Redis&) = delete;

  /// Runs `args` on the node that holds `key`; throws RedisDown when no node answers.
  Task<Reply> Run(std::string key, std::vector<std::string> args);
  /// Whether the server is a cluster.
  bool cluster() const { return cluster_; }

 private:
  struct Node {
    std::string host;
    int port = 0;
    redisContext* ctx = nullptr;
  };
  Task<void> Discover();
  int NodeIndex(const std::string& host, int port);
  redisContext* Connect(Node& n);
  Task<Reply> Send(std::size_t node, std::vector<std::string> args, bool asking = false);
  Reply SendBlocking(Node& n, const std::vector<std::string>& args);
  void Drop(Node& n);

  std::string seedHost_;
  int seedPort_;
  int timeoutMs_;
  bool shared_;
  bool discovered_ = false;
  bool cluster_ = false;
  std::vector<Node> nodes_;
  std::vector<std::uint16_t> slots_;  // slot -> node index
};

/// A fixed set of clients shared by the requests.
class RedisPool {
 public:
  /// `size` shared clients.
  RedisPool(std::string host, int port, int size, int timeoutMs);
  /// A client for the caller's use until the lease ends.
  class Lease {
   public:
    Lease(RedisPool& pool, std::unique_ptr<Redis> r) : pool_(pool), r_(std::move(r)) {}
    ~Lease() { pool_.Return(std::move(r_)); }
    Redis* operator->() { return r_.get(); }
    Redis& operator*() { return *r_; }

   private:
    RedisPool& pool_;
    std::unique_ptr<Redis> r_;
  };
  Lease Get();

 private:
  void Return(std::unique_ptr<Redis> r);
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Redis>> free_;
};

}  // namespace board
