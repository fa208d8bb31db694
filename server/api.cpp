/*
 * Answers the HTTP API of score boards kept in Redis: a request passes the per-address limit, is
 * routed by path and method, checked, and turned into store calls whose results go back as JSON.
 * Memory holds finished top lists, player names and guessed positions to spare reads. A listener
 * thread subscribed to a Redis channel passes on changes, and two more threads reload names and
 * positions. Names and top lists are kept only while the subscription stands. Whoever keeps one
 * takes a generation number before reading the store and hands it back afterwards, so a read
 * overtaken by a change is dropped.
 */
#include "server/api.h"

#include <hiredis/hiredis.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/runs/recorder.h"
#include "game/runs/run_file.h"
#include "platform/services/board_rules.h"
#include "server/store.h"
#include "server/util.h"

namespace board {

namespace {

using nlohmann::json;

// Steady time for limits and cache ages: a change of the system clock neither refills a bucket nor
// ages an entry. UnixNow is for what depends on the calendar.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Response Json(int status, const json& j) { return Response{status, j.dump(), {}}; }
Response Error(int status, const std::string& what) { return Json(status, json{{"error", what}}); }
Response Limited(int seconds, const std::string& what) {
  Response r = Error(429, what);
  r.headers.emplace_back("Retry-After", std::to_string(seconds));
  return r;
}

// Empty parts are dropped, so "/v1//runs/" gives {"v1", "runs"}, the same as "/v1/runs".
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    parts.push_back(path.substr(i, j - i));
    i = j;
  }
  return parts;
}

// Splits "n=5&period=week" into its pairs. Nothing is percent-decoded, a key without '=' gets an
// empty value, and of a repeated key the last value wins.
std::map<std::string, std::string> Query(const std::string& q) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i <= q.size() && !q.empty()) {
    std::size_t amp = q.find('&', i);
    if (amp == std::string::npos) amp = q.size();
    std::string kv = q.substr(i, amp - i);
    auto eq = kv.find('=');
    if (!kv.empty()) out[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    i = amp + 1;
    if (amp == q.size()) break;
  }
  return out;
}

// A whole decimal number in [lo, hi], or nullopt.
std::optional<int> SmallInt(const std::string& s, int lo, int hi) {
  // At most six digits, so `v` cannot overflow an int. A sign or a space fails the digit test
  // below; leading zeros pass, so "007" is 7.
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

json EntryJson(const Entry& e) { return json{{"rank", e.rank}, {"id", e.id}, {"name", e.name}, {"score", e.score}}; }

json RunJson(const std::string& runId, const RunState& s) {
  json out{{"run_id", runId}, {"status", s.status}, {"score", s.score}};
  if (!s.reason.empty()) out["reason"] = s.reason;
  return out;
}

std::optional<json> ParseObject(const std::string& body, std::string& error) {
  json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    error = "body is not valid JSON";
    return std::nullopt;
  }
  if (!j.is_object()) {
    error = "body must be a JSON object";
    return std::nullopt;
  }
  return j;
}

// The good player name a body of {"name": ...} holds, or what is wrong with the body.
std::string NameIn(const std::string& body, std::string& name) {
  std::string error;
  std::optional<json> j = ParseObject(body, error);
  // An empty result means the name is good. `name` may be filled even when the result is an error,
  // so callers test the result first.
  if (!j) return error;
  if (!j->contains("name") || !(*j)["name"].is_string()) return "\"name\" must be a string";
  name = (*j)["name"].get<std::string>();
  return rd::CheckPlayerName(name);
}

}  // namespace

// A token bucket per key: tokens flow back at `refill_` a second up to `capacity_`, and a call
// spends `cost` of them. Returns 0 when the call may go on, otherwise the whole seconds to wait; a
// refused call spends nothing.
int RateLimiter::Take(const std::string& key, double cost) {
  if (capacity_ <= 0) return 0;  // limit off
  const double now = Now();
  std::lock_guard lock(m_);
  // The sweep walks the whole map under the lock, so it waits until the map is large. A forgotten
  // key that comes back starts with a full bucket below.
  if (buckets_.size() > 200'000) {
    // Forget buckets that have refilled: they would allow a full burst anyway.
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = it->second.tokens + (now - it->second.at) * refill_ >= capacity_ ? buckets_.erase(it) : std::next(it);
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{capacity_, now});
  Bucket& b = it->second;
  b.tokens = std::min(capacity_, b.tokens + (now - b.at) * refill_);
  b.at = now;
  if (b.tokens >= cost) {
    b.tokens -= cost;
    return 0;
  }
  // Rounded up, so a refusal is never mistaken for 0. With 0.25 tokens, a cost of 1 and a refill
  // of 0.5 a second, 0.75 / 0.5 = 1.5 becomes 2.
  return static_cast<int>(std::ceil((cost - b.tokens) / refill_));
}

NameCache::NameCache(const Config& config) {
  // The thread is detached and Load never returns, so both `config` and this cache must live until
  // the process ends. It sleeps until Subscribed(true) asks for a load.
  std::thread([this, &config] { Load(config); }).detach();
}

// Packs the 32 hex digits into two 64-bit halves, the first 16 digits in `hi`. An id ending in
// "1f" with zeros before it gives hi = 0, lo = 31.
std::optional<NameCache::Key> NameCache::KeyOf(const std::string& id) {
  if (!rd::IsHexId(id)) return std::nullopt;
  Key k{0, 0};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = id[i];
    const std::uint64_t v = static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    (i < 16 ? k.hi : k.lo) = ((i < 16 ? k.hi : k.lo) << 4) | v;
  }
  return k;
}

// Fills in the names it knows and lists the indexes of the others in `missing`, for the caller to
// read elsewhere. While the channel is down all entries are listed, since a kept name could be out
// of date.
void NameCache::Find(std::vector<Entry>& entries, std::vector<std::size_t>& missing) {
  const bool up = up_;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::optional<Key> k = up ? KeyOf(entries[i].id) : std::nullopt;
    if (k) {
      Shard& shard = ShardOf(*k);
      std::lock_guard lock(shard.m);
      if (auto it = shard.names.find(*k); it != shard.names.end()) {
        entries[i].name = it->second;
        continue;
      }
    }
    missing.push_back(i);
  }
}

// The caller holds `shard.m`. False means `generation` is stale or the channel is down, so the
// name may be an old one; true does not promise that it was stored, as a full cache drops new
// names quietly.
bool NameCache::Keep(Shard& shard, const Key& k, std::string name, std::uint64_t generation) {
  if (!up_ || generation != generation_.load()) return false;
  auto [it, fresh] = shard.names.try_emplace(k);
  if (fresh) {
    // At the limit new names are turned away, but one already here is still updated. Shards are
    // locked separately, so the count can pass kMost by a few when several threads add at once.
    if (count_.load() >= kMost) {
      shard.names.erase(it);
      return true;
    }
    ++count_;
  }
  it->second = std::move(name);
  return true;
}

void NameCache::Learn(const std::vector<Entry>& entries, std::uint64_t generation) {
  for (const Entry& e : entries)
    if (std::optional<Key> k = KeyOf(e.id)) {
      Shard& shard = ShardOf(*k);
      std::lock_guard lock(shard.m);
      // The entries come from one read, so once one is stale the rest are too.
      if (!Keep(shard, *k, e.name, generation)) return;
    }
}

void NameCache::Forget(const std::string& id) {
  std::optional<Key> k = KeyOf(id);
  if (!k) {
    // Not a player's id, for instance a board's: there is no name to drop, but reads already under
    // way are still refused by Keep.
    ++generation_;
    return;
  }
  Shard& shard = ShardOf(*k);
  std::lock_guard lock(shard.m);
  // Raised under the shard's lock, which Keep's callers hold too. An old name is therefore either
  // stored before this and erased below, or comes later and is refused for its generation.
  ++generation_;
  if (shard.names.erase(*k)) --count_;
}

// Going up and going down both empty the cache, since changes may have been missed in between;
// going up also asks the loader for a fresh read.
void NameCache::Subscribed(bool up) {
  // Raised before the shards are cleared: a slower thread with an older read could otherwise put
  // its name into a shard that has just been emptied.
  ++generation_;
  up_ = up;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.m);
    count_ -= shard.names.size();
    shard.names.clear();
  }
  if (up) {
    std::lock_guard lock(loadM_);
    // Changed under `loadM_`, so the loader cannot miss it between testing its condition and
    // falling asleep.
    ++loads_;
    wake_.notify_one();
  }
}

void NameCache::Load(const Config& config) {
  // A client of its own: this thread blocks on Redis.
  Redis redis(config.redisHost, config.redisPort, config.redisTimeoutMs);
  std::uint64_t done = 0;
  for (;;) {
    {
      std::unique_lock lock(loadM_);
      wake_.wait(lock, [&] { return loads_ != done; });
      // Requests that piled up during a load are answered by one new load.
      done = loads_;
    }
    auto asked = [&] {
      std::lock_guard lock(loadM_);
      return loads_ != done;
    };
    const auto started = std::chrono::steady_clock::now();
    bool whole = true;
    try {
      for (const std::string& board : config.boards) {
        // The scan goes chunk by chunk: cursor "0" starts it, and "0" coming back means the board
        // is finished.
        for (std::string cursor = "0";;) {
          std::vector<std::pair<std::string, std::string>> chunk;
          // Taken before the chunk is read. Taken afterwards, it would let a name changed during
          // the read pass as current.
          const std::uint64_t generation = generation_.load();
          std::string next = Sync(ScanNames(redis, board, cursor, chunk));
          // Going on is pointless when the channel is down, a newer load is wanted or the cache is
          // full. `whole` then holds back the success line.
          if (!up_ || asked() || count_.load() >= kMost) {
            whole = false;
            break;
          }
          bool kept = true;
          // After the first refusal the remaining names are skipped. The cursor has not moved yet,
          // so the repeat covers the same chunk; if the channel has gone down, the test above ends
          // the scan.
          for (auto& [id, name] : chunk)
            if (std::optional<Key> k = KeyOf(id); k && kept) {
              Shard& shard = ShardOf(*k);
              std::lock_guard lock(shard.m);
              kept = Keep(shard, *k, std::move(name), generation);
            }
          // A name changed meanwhile: read that chunk again.
          if (!kept) continue;
          if (next == "0") break;
          cursor = std::move(next);
        }
      }
      if (whole) {
        std::fprintf(stderr, "ringdrop-board: %zu names in memory (%.1f s)\n", count_.load(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      }
    } catch (const RedisDown& e) {
      // The channel's listener notices too, and asks for another load once it is back.
      std::fprintf(stderr, "ringdrop-board: loading the names: %s\n", e.what());
    }
  }
}

namespace {
// Player ids are 32 hex digits; a non-hex id has no guess.
std::optional<std::uint64_t> IdHash(const std::string& id) {
  // The same packing as NameCache::KeyOf, but folded into one 64-bit hash. Different ids can share
  // a hash, which is acceptable because the table gives guesses, not answers.
  if (!rd::IsHexId(id)) return std::nullopt;
  std::uint64_t hi = 0, lo = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = id[i];
    const std::uint64_t v = static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    (i < 16 ? hi : lo) = ((i < 16 ? hi : lo) << 4) | v;
  }
  // Ids may be counted (tools, tests), not random: mixed well, so both halves of the hash are good.
  auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  };
  // `lo` is mixed before it meets `hi`. A plain hi ^ lo would give 3 both for hi = 1, lo = 2 and
  // for hi = 2, lo = 1.
  return mix(hi ^ mix(lo));
}
constexpr int kProbes = 16;
// A slot is one 64-bit word, with the fingerprint in the upper half and the position in the lower,
// so a single atomic load or store keeps the two together.
constexpr std::uint64_t kPositionMask = 0xffffffffull;
// The top bit is forced on so that a used slot is never 0, the mark of an empty one. A hash of
// 0x123456789abcdef0 gives 0x9234567800000000.
std::uint64_t Fingerprint(std::uint64_t hash) { return (hash >> 32 | 0x80000000ull) << 32; }
}  // namespace

// Looks at up to kProbes slots in a row, wrapping at the end of the table. Put fills the first
// free slot and none is emptied again, so an empty slot means the player is not here. A player
// with the same fingerprint nearby can be found instead, hence a guess.
std::optional<long long> RankHints::Table::Find(std::uint64_t hash) const {
  const std::uint64_t fp = Fingerprint(hash);
  for (std::size_t i = 0; i < kProbes; ++i) {
    const std::uint64_t v = slot[(hash + i) & mask].load(std::memory_order_relaxed);
    if (v == 0) return std::nullopt;
    if ((v & ~kPositionMask) == fp) return static_cast<long long>(v & kPositionMask);
  }
  return std::nullopt;
}

void RankHints::Table::Put(std::uint64_t hash, long long position) {
  // A position outside the lower half would spill into the fingerprint.
  if (position < 0 || position >= static_cast<long long>(kPositionMask)) return;
  const std::uint64_t fp = Fingerprint(hash), word = fp | static_cast<std::uint64_t>(position);
  for (std::size_t i = 0; i < kProbes; ++i) {
    std::atomic<std::uint64_t>& s = slot[(hash + i) & mask];
    std::uint64_t v = s.load(std::memory_order_relaxed);
    // When another thread takes the slot first, the failed exchange loads that thread's word into
    // `v`, and the next test sees whether it belongs to this same player. Relaxed order is enough
    // because a slot refers to no other memory.
    if (v == 0 && s.compare_exchange_strong(v, word, std::memory_order_relaxed)) return;
    if ((v & ~kPositionMask) == fp) {
      s.store(word, std::memory_order_relaxed);
      return;
    }
  }
  // Its neighbourhood is full: this player goes without a guess.
}

// Only the all-time boards have tables. `keys_` is complete before the thread starts and is read
// without a lock afterwards; `tables_` stays null for a board until its first load and is guarded
// by `m_`. As with NameCache, `config` and this object must outlive the detached thread.
RankHints::RankHints(const Config& config) : tables_(config.boards.size()) {
  for (const std::string& b : config.boards) keys_.push_back(BoardKey(b, Period::All, 0));
  std::thread([this, &config] { Load(config); }).detach();
}

// Hands out shared ownership, so a table stays alive for a reader while Load puts a new one in its
// place. A week's or day's key matches nothing and gives null.
std::shared_ptr<RankHints::Table> RankHints::TableOf(const std::string& key) {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) {
      std::lock_guard lock(m_);
      return tables_[i];
    }
  return nullptr;
}

std::optional<long long> RankHints::Guess(const std::string& key, const std::string& id) {
  std::optional<std::uint64_t> hash = IdHash(id);
  std::shared_ptr<Table> t = hash ? TableOf(key) : nullptr;
  return t ? t->Find(*hash) : std::nullopt;
}

void RankHints::Learn(const std::string& key, const std::string& id, long long position) {
  std::optional<std::uint64_t> hash = IdHash(id);
  // Corrects one player in the table now in use, without waiting for the next full read.
  if (std::shared_ptr<Table> t = hash ? TableOf(key) : nullptr) t->Put(*hash, position);
}

void RankHints::Subscribed() {
  std::lock_guard lock(loadM_);
  ++loads_;
  wake_.notify_one();
}

void RankHints::Load(const Config& config) {
  // A client of its own: this thread blocks on Redis.
  Redis redis(config.redisHost, config.redisPort, config.redisTimeoutMs);
  constexpr long long kChunk = 1000;
  std::uint64_t done = 0, changesSeen = 0;
  for (;;) {
    {
      // Read again when asked, or a minute after a change: moves between reads are mended
      // one player at a time by the reads themselves.
      std::unique_lock lock(loadM_);
      wake_.wait_for(lock, std::chrono::seconds(60), [&] { return loads_ != done; });
      const bool changed = changes_.load() != changesSeen;
      // The minute ran out with nothing asked for and nothing changed: keep the tables as they
      // are.
      if (loads_ == done && !changed) continue;
      done = loads_;
    }
    // Noted before reading, so a change that arrives during the load brings another one later.
    changesSeen = changes_.load();
    const auto started = std::chrono::steady_clock::now();
    std::size_t count = 0;
    try {
      for (std::size_t b = 0; b < keys_.size(); ++b) {
        const long long n = std::min<long long>(Sync(Count(redis, keys_[b])), NameCache::kMost);
        // Doubling keeps the size a power of two for the `& mask` wrap, and at least twice the
        // players, so that runs of full slots stay short. For 40,000 players 65,536 is too small
        // and 131,072 is used.
        std::size_t slots = 1 << 16;
        while (slots < static_cast<std::size_t>(n) * 2) slots *= 2;
        auto t = std::make_shared<Table>(slots);
        for (long long from = 0; from < n; from += kChunk) {
          std::vector<std::string> ids = Sync(RangeIds(redis, keys_[b], from, std::min(kChunk, n - from)));
          // The index in the chunk plus `from` is the zero-based position: the sixth id of the
          // chunk from 2000 is at 2005. An id that is not hex still counts towards the positions
          // after it.
          for (std::size_t i = 0; i < ids.size(); ++i)
            if (std::optional<std::uint64_t> hash = IdHash(ids[i])) t->Put(*hash, from + static_cast<long long>(i));
          count += ids.size();
          // Fewer ids than a full chunk: the board ends here, even if it has shrunk since it was
          // counted.
          if (ids.size() < static_cast<std::size_t>(kChunk)) break;
        }
        std::lock_guard lock(m_);
        // Swapped in whole, so readers never meet a half-filled table. If Redis fails midway,
        // boards not yet reached keep their old tables.
        tables_[b] = std::move(t);
      }
      std::fprintf(stderr, "ringdrop-board: ranks of %zu players in memory (%.1f s)\n", count,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    } catch (const RedisDown& e) {
      // The channel's listener notices too, and asks for another load once it is back.
      std::fprintf(stderr, "ringdrop-board: loading the ranks: %s\n", e.what());
    }
  }
}

TopCache::TopCache(const Config& config, NameCache& names, RankHints& hints) : names_(names), hints_(hints) {
  // The listener may call `names_` and `hints_` at once, so both must be built before this object
  // and live, like `config`, as long as the process.
  std::thread([this, &config] { Listen(config); }).detach();
}

void TopCache::Listen(const Config& config) {
  // In a cluster a PUBLISH reaches every node, so the node given is enough.
  for (;;) {
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500,000 µs.
    timeval tv{config.redisTimeoutMs / 1000, (config.redisTimeoutMs % 1000) * 1000};
    redisContext* c = redisConnectWithTimeout(config.redisHost.c_str(), config.redisPort, tv);
    if (c && !c->err) {
      redisSetTimeout(c, timeval{0, 0});  // a quiet channel is not a lost one
      redisEnableKeepAlive(c);
      auto* ok = static_cast<redisReply*>(redisCommand(c, "SUBSCRIBE %s", kChangedChannel));
      if (ok) {
        freeReplyObject(ok);
        // Emptied again now that the subscription stands: from here on a change is announced, so
        // what is kept can be trusted until a message comes.
        Clear();
        subscribed_ = true;
        names_.Subscribed(true);
        hints_.Subscribed();
        void* msg = nullptr;
        // Blocks until a message comes and leaves the loop when the connection fails.
        while (redisGetReply(c, &msg) == REDIS_OK) {
          // ["message", channel, a board's id (an accept) or a player's (a rename)]
          auto* m = static_cast<redisReply*>(msg);
          // A reply of another shape names nobody to forget, but still clears the top lists below,
          // which costs no more than a fresh read.
          if (m && m->type == REDIS_REPLY_ARRAY && m->elements == 3 && m->element[2]->type == REDIS_REPLY_STRING)
            names_.Forget(std::string(m->element[2]->str, m->element[2]->len));
          freeReplyObject(msg);
          hints_.Changed();
          Clear();
        }
      }
    }
    // Whatever was kept may have missed a change: nothing is kept until the channel is back.
    subscribed_ = false;
    names_.Subscribed(false);
    Clear();
    if (c) redisFree(c);
    // Both a failed connection and a lost one come through here, so a Redis that is down is tried
    // about twice a second, not in a tight loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// An empty string means nothing usable is kept. An entry past its age is left in place, as the
// shared lock allows no erasing; the next Keep overwrites it.
std::string TopCache::Find(const std::string& key) {
  if (!subscribed_) return {};
  std::shared_lock lock(m_);
  auto it = kept_.find(key);
  if (it == kept_.end() || Now() - it->second.at > kKeepSeconds) return {};
  return it->second.body;
}

void TopCache::Keep(const std::string& key, std::string body, std::uint64_t generation) {
  if (!subscribed_) return;
  std::lock_guard lock(m_);
  // The lists were cleared after the caller began reading, so its body may show the board before
  // that change.
  if (generation != generation_.load()) return;
  // A bound on memory: past 10,000 lists all are dropped and built up again on demand.
  if (kept_.size() > 10'000) kept_.clear();
  kept_[key] = Kept{std::move(body), Now()};
}

void TopCache::Clear() {
  std::lock_guard lock(m_);
  ++generation_;
  kept_.clear();
}

// Members are built in the order the class declares them, not the order here: `names_` and
// `hints_` must be declared before `tops_`, whose thread uses them at once. `config` must outlive
// the threads started here.
Api::Api(const Config& config)
    : config_(config),
      pool_(config.redisHost, config.redisPort, config.maxConnections, config.redisTimeoutMs),
      perAddress_(config.addressPerMinute, 60.0),
      perPlayer_(config.submitsPerMinute, 60.0),
      registers_(config.registersPerHour, 3600.0),
      names_(config),
      hints_(config),
      tops_(config, names_, hints_) {}

bool Api::KnownBoard(const std::string& b) const {
  for (auto& k : config_.boards)
    if (k == b) return true;
  return false;
}

Task<Response> Api::Handle(const Request& r) {
  Response out;
  const bool allowedOrigin = !r.origin.empty() && std::find(config_.corsOrigins.begin(), config_.corsOrigins.end(),
                                                            r.origin) != config_.corsOrigins.end();
  // A preflight is answered before the limiter, so it uses up none of the address's requests.
  if (r.method == "OPTIONS") {
    out = allowedOrigin ? Response{204, "", {}} : Error(403, "origin " + r.origin + " is not allowed");
  } else if (int wait = perAddress_.Take(r.client)) {
    out = Limited(wait, "too many requests from " + r.client);
  } else {
    try {
      out = co_await Route(r);
    } catch (const RedisDown&) {
      // The reason names hosts: it stays in the server's log, not in the answer.
      out = Error(503, "the board's store is unreachable; try again later");
      out.headers.emplace_back("Retry-After", "5");
    }
  }
  // Added to errors as well, or a page on an allowed origin could not read a 429 or 503. Other
  // origins still get their answer, but without the headers a browser needs to hand it to the
  // page.
  if (allowedOrigin) {
    out.headers.emplace_back("Access-Control-Allow-Origin", r.origin);
    // The answer differs by origin, so a shared cache must not give one origin's copy to another.
    out.headers.emplace_back("Vary", "Origin");
    if (r.method == "OPTIONS") {
      out.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
      out.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
      out.headers.emplace_back("Access-Control-Max-Age", "600");
    } else {
      out.headers.emplace_back("Access-Control-Expose-Headers", "Retry-After");
    }
  }
  co_return out;
}

Task<Response> Api::Route(const Request& r) {
  const std::vector<std::string> p = Split(r.path);
  const std::string& m = r.method;
  // Matches the path part by part; "*" stands for any one part. The number of parts must agree, so
  // {"v1", "runs"} does not match "/v1/runs/abc".
  auto is = [&](std::initializer_list<const char*> parts) {
    if (p.size() != parts.size()) return false;
    std::size_t i = 0;
    for (const char* s : parts) {
      if (*s != '*' && p[i] != s) return false;
      ++i;
    }
    return true;
  };
  auto only = [&](const char* method) { return Error(405, std::string(method) + " only on " + r.path); };
  if (is({"v1", "health"})) co_return m == "GET" ? Json(200, json{{"ok", true}}) : only("GET");
  if (is({"v1", "players"})) {
    if (m != "POST") co_return only("POST");
    co_return co_await Register(r);
  }
  if (is({"v1", "players", "*", "name"})) {
    if (m != "PUT") co_return only("PUT");
    co_return co_await SetName(r, p[2]);
  }
  if (is({"v1", "runs"})) {
    if (m != "POST") co_return only("POST");
    co_return co_await SubmitRun(r);
  }
  if (is({"v1", "runs", "*"})) {
    if (m != "GET") co_return only("GET");
    co_return co_await RunStatus(p[2]);
  }
  if (p.size() >= 3 && p[0] == "v1" && p[1] == "boards") {
    if (m != "GET") co_return only("GET");
    // Checked once for the routes below, so their handlers can take the board as known.
    if (!KnownBoard(p[2])) co_return Error(404, "unknown board \"" + p[2] + "\"");
    if (is({"v1", "boards", "*", "top"})) co_return co_await TopOf(r, p[2]);
    if (is({"v1", "boards", "*", "players", "*"})) co_return co_await PlayerOf(r, p[2], p[4]);
    if (is({"v1", "boards", "*", "players", "*", "best"})) co_return co_await BestOf(p[2], p[4]);
  }
  co_return Error(404, "no such route: " + m + " " + r.path);
}

Task<Response> Api::Register(const Request& r) {
  std::string name;
  if (std::string bad = NameIn(r.body, name); !bad.empty()) co_return Error(400, bad);
  // Counted after the name is checked: a rejected name does not use up a registration.
  if (int wait = registers_.Take(r.client)) co_return Limited(wait, "too many registrations from " + r.client);
  const std::string id = runs::NewRunId();  // a player id is as random as a run id
  auto redis = pool_.Get();
  co_await PutName(*redis, id, name);
  // The token is made from the id and the server's secret and is not passed to the store;
  // Authorized later gets the id back from the token alone.
  co_return Json(201, json{{"id", id}, {"token", SignToken(config_.secret, id)}});
}

namespace {
// The player a request speaks for, or the error to answer.
std::optional<std::string> Authorized(const Request& r, const std::string& secret, Response& error) {
  static const std::string kBearer = "Bearer ";
  // Looks for the prefix at position 0 only. The match is exact, so "bearer " in lower case is
  // refused.
  if (r.authorization.rfind(kBearer, 0) != 0) {
    error = Error(401, "Authorization: Bearer <token> is missing");
    return std::nullopt;
  }
  std::optional<std::string> id = VerifyToken(secret, r.authorization.substr(kBearer.size()));
  if (!id) error = Error(401, "the token is not valid");
  return id;
}
}  // namespace

// `id` is taken by value, so it lives in the coroutine's own frame across suspensions; `r` is a
// reference and must stay alive until the task ends.
Task<Response> Api::SetName(const Request& r, std::string id) {
  Response denied;
  std::optional<std::string> who = Authorized(r, config_.secret, denied);
  if (!who) co_return denied;
  if (*who != id) co_return Error(403, "the token is for another player");
  std::string name;
  if (std::string bad = NameIn(r.body, name); !bad.empty()) co_return Error(400, bad);
  auto redis = pool_.Get();
  if (!co_await Rename(*redis, config_.boards, id, name)) co_return Error(404, "no player " + id);
  // The channel's word may come after this player's next read.
  names_.Forget(id);
  tops_.Clear();
  co_return Json(200, json{{"id", id}, {"name", name}});
}

// Checks run from cheap to costly: token, fields, ids, score range, then decoding the run. The
// player's limit comes last before the store, so a malformed body does not count against it.
Task<Response> Api::SubmitRun(const Request& r) {
  Response denied;
  std::optional<std::string> who = Authorized(r, config_.secret, denied);
  if (!who) co_return denied;
  std::string error;
  std::optional<json> j = ParseObject(r.body, error);
  if (!j) co_return Error(400, error);
  const json& b = *j;
  if (!b.contains("run_id") || !b["run_id"].is_string()) co_return Error(400, "\"run_id\" must be a string");
  if (!b.contains("board") || !b["board"].is_string()) co_return Error(400, "\"board\" must be a string");
  if (!b.contains("score") || !b["score"].is_number_integer()) co_return Error(400, "\"score\" must be an integer");
  if (!b.contains("run") || !b["run"].is_string()) co_return Error(400, "\"run\" must be a base64 string");
  const std::string runId = b["run_id"].get<std::string>();
  const std::string boardId = b["board"].get<std::string>();
  if (!rd::IsHexId(runId)) co_return Error(400, "\"run_id\" must be 32 lowercase hex digits");
  if (!KnownBoard(boardId)) co_return Error(404, "unknown board \"" + boardId + "\"");
  // A run's score is a level's score: the game keeps it in an int.
  const json& s = b["score"];
  // The parser keeps non-negative integers unsigned, and they must be compared that way:
  // 18446744073709551615 read as signed would be -1. The signed branch catches negatives.
  if (s.is_number_unsigned() ? s.get<std::uint64_t>() > 2147483647u
                             : s.get<std::int64_t>() < 0 || s.get<std::int64_t>() > 2147483647)
    co_return Error(400, "\"score\" must be 0 to 2147483647");
  const long long score = s.get<long long>();
  std::optional<std::string> bytes = rd::DecodeBase64(b["run"].get<std::string>());
  if (!bytes) co_return Error(400, "\"run\" is not base64");
  std::string why;
  std::optional<runs::Run> run = runs::Decode(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), why);
  if (!run) co_return Error(400, "\"run\": " + why);
  // The score claimed beside the run must equal the one recorded in it, so what is stored under
  // the run and what it contains cannot disagree.
  if (run->score != score)
    co_return Error(400,
                    "\"score\" " + std::to_string(score) + " is not the run's score " + std::to_string(run->score));
  if (int wait = perPlayer_.Take(*who)) co_return Limited(wait, "too many runs from player " + *who);
  auto redis = pool_.Get();
  Submitted done = co_await Submit(*redis, boardId, runId, *who, score, *bytes, UnixNow());
  // A new run is pending. Sending the same run again is harmless: its own player gets its present
  // state with 200, so a client that lost the first answer can retry; another player gets 409.
  if (done.created) co_return Json(202, json{{"run_id", runId}, {"status", "pending"}});
  if (done.otherPlayer) co_return Error(409, "run " + runId + " was submitted by another player");
  co_return Json(200, RunJson(runId, done.state));
}

Task<Response> Api::RunStatus(std::string runId) {
  if (!rd::IsHexId(runId)) co_return Error(400, "run id must be 32 lowercase hex digits");
  auto redis = pool_.Get();
  // A run id does not say which board it belongs to, so the boards are asked in turn until one
  // knows it.
  for (const std::string& boardId : config_.boards) {
    RunState s = co_await GetRun(*redis, boardId, runId);
    if (!s.found) continue;
    // The verdict can be here before its announcement (a cluster relays it between nodes):
    // whoever saw it next reads the board it changed.
    if (s.status == "accepted") tops_.Clear();
    co_return Json(200, RunJson(runId, s));
  }
  co_return Error(404, "no run " + runId);
}

Task<Response> Api::TopOf(const Request& r, std::string boardId) {
  auto q = Query(r.query);
  std::optional<Period> period = ParsePeriod(q.count("period") ? q["period"] : "all");
  if (!period) co_return Error(400, "period must be all, week or day");
  // Missing means 10, but "n=" is an empty string and gets the 400, as does "n=101".
  std::optional<int> n = SmallInt(q.count("n") ? q["n"] : "10", 1, 100);
  if (!n) co_return Error(400, "n must be 1 to 100");
  const std::int64_t now = UnixNow();
  // One `now` serves both the key and the read below, so a request at the turn of a day cannot
  // file one day's list under the next.
  const std::string key = BoardKey(boardId, *period, now) + "#" + std::to_string(*n);
  if (std::string kept = tops_.Find(key); !kept.empty()) co_return Response{200, std::move(kept), {}};
  // Taken before the store is read; Keep compares it to tell whether the list was overtaken
  // meanwhile.
  const std::uint64_t generation = tops_.Generation();
  auto redis = pool_.Get();
  json entries = json::array();
  for (auto& e : co_await Top(*redis, boardId, *period, *n, now)) entries.push_back(EntryJson(e));
  Response out = Json(200, json{{"board", boardId}, {"period", PeriodName(*period)}, {"entries", entries}});
  tops_.Keep(key, out.body, generation);
  co_return out;
}

Task<Response> Api::PlayerOf(const Request& r, std::string boardId, std::string id) {
  if (!rd::IsHexId(id)) co_return Error(400, "player id must be 32 lowercase hex digits");
  auto q = Query(r.query);
  std::optional<Period> period = ParsePeriod(q.count("period") ? q["period"] : "all");
  if (!period) co_return Error(400, "period must be all, week or day");
  // 0 is allowed and asks for the player alone, without neighbours.
  std::optional<int> around = SmallInt(q.count("around") ? q["around"] : "2", 0, 10);
  if (!around) co_return Error(400, "around must be 0 to 10");
  auto redis = pool_.Get();
  // `hints_` knows the all-time boards only; for a week or a day it has no guess to offer.
  std::optional<Around> a = co_await Neighbours(*redis, boardId, *period, id, *around, UnixNow(), names_, &hints_);
  if (!a) co_return Error(404, "player " + id + " has no score on this board for " + PeriodName(*period));
  json above = json::array(), below = json::array();
  for (auto& e : a->above) above.push_back(EntryJson(e));
  for (auto& e : a->below) below.push_back(EntryJson(e));
  co_return Json(200, json{{"rank", a->self.rank},
                           {"score", a->self.score},
                           {"name", a->self.name},
                           {"above", above},
                           {"below", below}});
}

// Takes no period and answers with the score alone, without the rank and neighbours that PlayerOf
// gives.
Task<Response> Api::BestOf(std::string boardId, std::string id) {
  if (!rd::IsHexId(id)) co_return Error(400, "player id must be 32 lowercase hex digits");
  auto redis = pool_.Get();
  std::optional<long long> best = co_await Best(*redis, boardId, id);
  if (!best) co_return Error(404, "player " + id + " has no score on this board");
  co_return Json(200, json{{"score", *best}});
}

}  // namespace board
