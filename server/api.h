#pragma once
// The board's HTTP API, apart from the transport: a request in, a response out.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/redis_client.h"
#include "server/store.h"

namespace board {

struct Config {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8088;
  std::string redisHost = "127.0.0.1";
  int redisPort = 6379;
  std::string secret;  // never logged
  std::vector<std::string> boards;
  std::vector<std::string> corsOrigins;
  std::size_t maxBody = 1 << 20;
  int addressPerMinute = 600;
  int submitsPerMinute = 30;
  int registersPerHour = 20;
  int workers = 2;
  double replaySeconds = 2.0;
  int maxLevel = 1000;
  int redisConnections = 0;  // per node, shared out among the event loops; 0: one per loop
  int httpThreads = 0;       // event loops; 0: one per core the process may run on
  int redisTimeoutMs = 2000;
  int maxConnections = 2048;
};

struct Request {
  std::string method, path, query, body, authorization, origin, client;
};

struct Response {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

/// Token buckets by key: `perWindow` requests per `windowSeconds`, refilled smoothly.
class RateLimiter {
 public:
  RateLimiter(int perWindow, double windowSeconds) : capacity_(perWindow), refill_(perWindow / windowSeconds) {}
  /// 0 when allowed; else seconds to wait.
  int Take(const std::string& key, double cost = 1.0);

 private:
  struct Bucket {
    double tokens;
    double at;
  };
  double capacity_, refill_;
  std::mutex m_;
  std::unordered_map<std::string, Bucket> buckets_;
};

/// Player names kept in memory, so a rank read asks Redis for ids and scores alone (looking
/// up five names in a hash of a million cost Redis as much as the rank itself). Each time
/// the change channel is (re)subscribed, the boards' names are loaded anew on a thread of
/// their own; a rename, here or announced, forgets that player's name; a name not known
/// yet is read from Redis with the rank and kept. Nothing is used while the channel is down.
class NameCache : public NameLookup {
 public:
  static constexpr std::size_t kMost = 4'000'000;  // some 80 bytes each
  explicit NameCache(const Config& config);
  void Find(std::vector<Entry>& entries, std::vector<std::size_t>& missing) override;
  std::uint64_t Generation() override { return generation_.load(); }
  void Learn(const std::vector<Entry>& entries, std::uint64_t generation) override;
  void Forget(const std::string& id);
  /// From the channel's listener: subscribed again (all is loaded anew) or lost.
  void Subscribed(bool up);

 private:
  struct Key {
    std::uint64_t hi, lo;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return k.hi ^ (k.lo * 0x9e3779b97f4a7c15ull); }
  };
  static std::optional<Key> KeyOf(const std::string& id);
  // In shards, each under its own lock: every loop reads five names per rank read.
  struct Shard {
    std::mutex m;
    std::unordered_map<Key, std::string, KeyHash> names;
  };
  static constexpr std::size_t kShards = 64;
  Shard& ShardOf(const Key& k) { return shards_[KeyHash{}(k) >> 58]; }
  // Under the shard's lock: a name read before `generation` moved on is not kept.
  bool Keep(Shard& shard, const Key& k, std::string name, std::uint64_t generation);
  void Load(const Config& config);
  std::atomic<bool> up_{false};
  std::atomic<std::uint64_t> generation_{0};  // moves on with every forgotten name
  std::atomic<std::size_t> count_{0};
  std::array<Shard, kShards> shards_;
  std::mutex loadM_;
  std::condition_variable wake_;
  std::uint64_t loads_ = 0;  // under loadM_: how many times a load was asked for
};

/// Where each player of the boards' all-time sets stood, for rank reads (see RankGuess): read
/// from Redis each time the change channel is subscribed, again at most once a minute while
/// the boards change, and corrected by every read that finds a player elsewhere. Guesses are
/// checked against Redis, so a stale or lost one only costs a round trip; that is why the
/// table is a lossy one without locks: a 32-bit fingerprint of the id and the position share
/// one atomic word, some 16 bytes a player.
class RankHints : public RankGuess {
 public:
  explicit RankHints(const Config& config);
  std::optional<long long> Guess(const std::string& key, const std::string& id) override;
  void Learn(const std::string& key, const std::string& id, long long position) override;
  /// From the channel's listener: a board changed.
  void Changed() { ++changes_; }
  /// From the channel's listener: subscribed again (all is read anew).
  void Subscribed();

 private:
  struct Table {
    explicit Table(std::size_t slots) : mask(slots - 1), slot(new std::atomic<std::uint64_t>[slots]()) {}
    std::optional<long long> Find(std::uint64_t hash) const;
    void Put(std::uint64_t hash, long long position);
    std::size_t mask;
    std::unique_ptr<std::atomic<std::uint64_t>[]> slot;
  };
  std::shared_ptr<Table> TableOf(const std::string& key);
  void Load(const Config& config);
  std::vector<std::string> keys_;  // the boards' all-time sets, in config order
  std::mutex m_;                   // guards tables_ (the pointers; a table itself needs no lock)
  std::vector<std::shared_ptr<Table>> tables_;
  std::atomic<std::uint64_t> changes_{0};
  std::mutex loadM_;
  std::condition_variable wake_;
  std::uint64_t loads_ = 0;  // under loadM_: how many times a load was asked for
};

/// Top-N answers kept in memory. Every write that changes a board publishes on a Redis
/// channel; a thread here listens and drops what is kept, so a board read once is served
/// without Redis until it changes. While that thread is not subscribed nothing is kept, and
/// an entry lives at most kKeepSeconds, for writes made to Redis past the server.
class TopCache {
 public:
  static constexpr double kKeepSeconds = 0.5;
  TopCache(const Config& config, NameCache& names, RankHints& hints);
  /// The kept body for `key`, or empty.
  std::string Find(const std::string& key);
  /// The generation to pass to Keep: taken before reading Redis, so an answer read while a
  /// change went by is not kept.
  std::uint64_t Generation() const { return generation_.load(); }
  void Keep(const std::string& key, std::string body, std::uint64_t generation);
  /// Drops everything (a change, or the channel lost).
  void Clear();

 private:
  void Listen(const Config& config);
  NameCache& names_;
  RankHints& hints_;
  struct Kept {
    std::string body;
    double at;
  };
  std::atomic<bool> subscribed_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::shared_mutex m_;  // shared by readers
  std::unordered_map<std::string, Kept> kept_;
};

/// Requests are coroutines: on an event-loop thread they wait for Redis without holding it.
class Api {
 public:
  explicit Api(const Config& config);
  Task<Response> Handle(const Request& r);

 private:
  Task<Response> Route(const Request& r);
  Task<Response> Register(const Request& r);
  Task<Response> SetName(const Request& r, std::string id);
  Task<Response> SubmitRun(const Request& r);
  Task<Response> RunStatus(std::string runId);
  Task<Response> TopOf(const Request& r, std::string boardId);
  Task<Response> PlayerOf(const Request& r, std::string boardId, std::string id);
  Task<Response> BestOf(std::string boardId, std::string id);
  bool KnownBoard(const std::string& b) const;

  const Config& config_;
  RedisPool pool_;
  RateLimiter perAddress_, perPlayer_, registers_;
  NameCache names_;
  RankHints hints_;
  TopCache tops_;
};

}  // namespace board
