#pragma once
// The board's data in Redis. Every call is a coroutine (see redis_client.h); workers run
// them with Sync.
//
//   {p}:names                  hash  player id -> name
//   {b:<board>}:names          hash  the same for the players with a score on the board, so a
//                                    board read is one script in the board's slot
//   {b:<board>}:all            zset  player id -> best accepted score, all time
//   {b:<board>}:w:<2026-W52>   zset  the same for one ISO week (UTC), expires a week after it ends
//   {b:<board>}:d:<2026-12-25> zset  the same for one day (UTC), expires two days after it ends
//   {b:<board>}:run:<run id>   hash  player, score, status, reason, at (submission time)
//   {b:<board>}:jobs           stream of runs waiting for a replay (group "replayers")
//
// A board's keys share the hash tag {b:<board>}, so the scripts that change several of
// them run on one cluster node, whole or not at all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/redis_client.h"

namespace board {

enum class Period { All, Week, Day };
std::optional<Period> ParsePeriod(const std::string& s);
const char* PeriodName(Period p);

/// The key of a board's set for `period` at Unix time `at`.
std::string BoardKey(const std::string& board, Period period, std::int64_t at);
std::string RunKey(const std::string& board, const std::string& runId);
std::string JobsKey(const std::string& board);
inline const char* kNamesKey = "{p}:names";
inline const char* kGroup = "replayers";
/// Channel on which every change to a board's sets or names is announced (the board's id).
inline const char* kChangedChannel = "ringdrop-board:changed";

struct Entry {
  long long rank = 0;  // 1 = best
  std::string id;
  std::string name;
  long long score = 0;
};

struct RunState {
  bool found = false;
  std::string player, status, reason;
  long long score = 0;
};

/// Registers a name under a new id.
Task<void> PutName(Redis& r, std::string id, std::string name);
/// Renames an existing player, on `boards` too; false when the id is unknown.
Task<bool> Rename(Redis& r, std::vector<std::string> boards, std::string id, std::string name);

/// Outcome of a submission.
struct Submitted {
  bool created = false;      // a new run, queued for replay
  bool otherPlayer = false;  // the run id is another player's
  RunState state;            // the run as it stands when not created
};
Task<Submitted> Submit(Redis& r, std::string board, std::string runId, std::string player, long long score,
                       std::string runBytes, std::int64_t now);
Task<RunState> GetRun(Redis& r, std::string board, std::string runId);

Task<std::vector<Entry>> Top(Redis& r, std::string board, Period p, int n, std::int64_t now);
/// Names known without Redis, for Neighbours.
struct NameLookup {
  virtual ~NameLookup() = default;
  /// Fills the names it knows; the indices of the others go in `missing`.
  virtual void Find(std::vector<Entry>& entries, std::vector<std::size_t>& missing) = 0;
  /// Taken before reading names from Redis: what was read while a name changed is not kept.
  virtual std::uint64_t Generation() = 0;
  virtual void Learn(const std::vector<Entry>& entries, std::uint64_t generation) = 0;
};
/// Where players stood when last seen, so a rank read can fetch a player's neighbourhood in
/// one round trip and skip the rank lookup. Only a guess: the read checks it against what
/// Redis returns, and a wrong one costs one more round trip.
struct RankGuess {
  virtual ~RankGuess() = default;
  /// The player's position in the set `key` (0 = best), if there is a guess.
  virtual std::optional<long long> Guess(const std::string& key, const std::string& id) = 0;
  virtual void Learn(const std::string& key, const std::string& id, long long position) = 0;
};
/// The player's entry with `around` neighbours on each side; nullopt when the player has no score there.
/// Redis is asked only for the names `names` does not know.
struct Around {
  Entry self;
  std::vector<Entry> above, below;
};
Task<std::optional<Around>> Neighbours(Redis& r, std::string board, Period p, std::string id, int around,
                                       std::int64_t now, NameLookup& names, RankGuess* guesses = nullptr);
/// Up to `count` ids of the set `key` from position `from` (0 = best), best first.
Task<std::vector<std::string>> RangeIds(Redis& r, std::string key, long long from, long long count);
/// How many players the set `key` holds.
Task<long long> Count(Redis& r, std::string key);
/// One step through a board's copy of the names (HSCAN): the next cursor, "0" at the end.
Task<std::string> ScanNames(Redis& r, std::string board, std::string cursor,
                            std::vector<std::pair<std::string, std::string>>& out);
Task<std::optional<long long>> Best(Redis& r, std::string board, std::string id);

/// A job taken from the stream.
struct Job {
  std::string messageId, runId, player, bytes;
  long long score = 0;
  std::int64_t at = 0;
};
/// Creates the stream's consumer group if it is missing.
Task<void> EnsureGroup(Redis& r, std::string board);
/// Waits up to `blockMs` for a job: first ones left by a worker that stopped, then new ones.
Task<std::optional<Job>> TakeJob(Redis& r, std::string board, std::string consumer, int blockMs);
/// Records the verdict, adds an accepted score to the three sets and acknowledges the job, in one script.
Task<void> Finish(Redis& r, std::string board, Job job, bool accepted, std::string reason);

}  // namespace board
