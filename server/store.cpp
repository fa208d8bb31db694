/*
 * Keeps the boards in Redis, from a submitted run to the ranking a player sees. Submit stores a
 * run as pending and queues a job; a worker takes it with TakeJob and must pass the same job to
 * Finish, which puts an accepted score into the all-time, week and day sets. Top, Neighbours and
 * the smaller reads then work from those sets. Steps that touch several keys of a board run as Lua
 * scripts through Eval, so no other command sees them half done. The only state held in the
 * process is Eval's table of script digests.
 */
#include "server/store.h"

#include <openssl/sha.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/util.h"

namespace board {

namespace {

constexpr std::int64_t kDay = 86400;

// Uses UTC, so every machine derives the same key from the same time: 86399 gives 1970-01-01 and
// 86400 gives 1970-01-02.
std::string DayName(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Days are counted with floor division, so t = -1 falls on day -1 and not on day 0. Example:
// 1609459200 is Friday 2021-01-01, day 18628 with weekday 4; its Thursday is day 18627,
// 2020-12-31, so the name is 2020-W53.
std::string WeekName(std::int64_t t) {
  // ISO weeks start on Monday; a week belongs to the year of its Thursday.
  std::int64_t days = t >= 0 ? t / kDay : (t - kDay + 1) / kDay;
  std::int64_t weekday = ((days + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday: Monday = 0
  std::int64_t thursday = days - weekday + 3;
  std::time_t tt = static_cast<std::time_t>(thursday * kDay);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  // The Thursday's day of the year, counted from 0, gives the week: 0 to 6 is week 1, and 365 is
  // 365 / 7 + 1 = 53.
  std::snprintf(buf, sizeof buf, "%04d-W%02d", tm.tm_year + 1900, tm.tm_yday / 7 + 1);
  return buf;
}

// The first second after the day, so midnight belongs to the day it starts: 86400 gives 172800.
// The finish script adds the days a set is kept beyond this.
std::int64_t DayEnd(std::int64_t t) { return (t / kDay + 1) * kDay; }
// Midnight UTC of the next Monday. Day 0 is a Thursday (weekday 3), so t = 0 gives day 0 - 3 + 7 =
// 4, which is 345600.
std::int64_t WeekEnd(std::int64_t t) {
  std::int64_t days = t / kDay;
  std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
  return (days - weekday + 7) * kDay;
}

std::string Tag(const std::string& board) { return "{b:" + board + "}"; }
std::string BoardNames(const std::string& board) { return Tag(board) + ":names"; }

// Turns an error reply into the exception callers already handle for an unreachable server. A nil
// reply passes, so a caller for whom nil has a meaning tests it separately; expected errors such
// as NOGROUP must be tested before this call.
void Check(const Reply& r) {
  if (r.error()) throw RedisDown("redis refused a command: " + r.str);
}

// Redis sends sorted-set scores and hash fields as text but counts and ranks as integers; both end
// up as a number here. Nil and other types give 0.
long long ToLong(const Reply& r) {
  if (r.type == Reply::Type::Integer) return r.integer;
  if (r.type == Reply::Type::String) return std::atoll(r.str.c_str());
  return 0;
}

// Entries from a script's flat [id, score, name ...] reply. A name the board does not hold
// yet (a score put there before it kept names) is looked up among the players.
Task<std::vector<Entry>> Named(Redis& r, const Reply& flat, long long firstRank) {
  std::vector<Entry> out;
  std::vector<std::size_t> missing;
  // Three elements make one entry, and an incomplete triple at the end is dropped. With firstRank
  // 1, the triple at i = 6 gets rank 1 + 6 / 3 = 3.
  for (std::size_t i = 0; i + 2 < flat.elements.size(); i += 3) {
    out.push_back(Entry{firstRank + static_cast<long long>(i / 3), flat.elements[i].str, flat.elements[i + 2].str,
                        ToLong(flat.elements[i + 1])});
    if (flat.elements[i + 2].nil()) missing.push_back(out.size() - 1);
  }
  // The usual case costs no second round trip. The players' hash has another hash tag than the
  // board, so the range script could not have read it itself.
  if (missing.empty()) co_return out;
  std::vector<std::string> args{"HMGET", kNamesKey};
  for (std::size_t k : missing) args.push_back(out[k].id);
  Reply names = co_await r.Run(kNamesKey, args);
  Check(names);
  // HMGET answers in the order of the fields asked, so reply k belongs to missing[k]. An id
  // unknown there too comes back nil, and its name stays empty.
  for (std::size_t k = 0; k < missing.size() && k < names.elements.size(); ++k)
    out[missing[k]].name = names.elements[k].str;
  co_return out;
}

// Both board reads end alike: the ids of a ZREVRANGE ... WITHSCORES reply `r`, each with its
// score and the board's copy of its name (KEYS[2]), appended to `out` as flat triples.
const std::string kTriplesLua = R"lua(
local function triples(out, r)
  local ids = {}
  for i = 1, #r, 2 do ids[#ids + 1] = r[i] end
  local names = redis.call('HMGET', KEYS[2], unpack(ids))
  for i = 1, #ids do
    out[#out + 1] = ids[i]
    out[#out + 1] = r[2 * i]
    out[#out + 1] = names[i]
  end
  return out
end
)lua";

// One round trip for a board read: the range and the board's copy of the names, in its slot.
// KEYS: set, board names. ARGV: from, to.
const std::string kRangeScript = kTriplesLua + R"lua(
local r = redis.call('ZREVRANGE', KEYS[1], ARGV[1], ARGV[2], 'WITHSCORES')
if #r == 0 then return {} end
return triples({}, r)
)lua";

// A player's rank and neighbours read at once, without names (the server keeps them):
// {rank0, id, score, ...} or nil. KEYS: set. ARGV: player, around.
const char* kAroundIdsScript = R"lua(
local at = redis.call('ZREVRANK', KEYS[1], ARGV[1])
if not at then return false end
local from = at - tonumber(ARGV[2])
if from < 0 then from = 0 end
local r = redis.call('ZREVRANGE', KEYS[1], from, at + tonumber(ARGV[2]), 'WITHSCORES')
table.insert(r, 1, from)
return r
)lua";

// KEYS: run hash, jobs stream. ARGV: player, score, run bytes, now, run id.
const char* kSubmitScript = R"lua(
local st = redis.call('HMGET', KEYS[1], 'player', 'status', 'score', 'reason')
if st[1] then return {0, st[1], st[2] or '', st[3] or '0', st[4] or ''} end
redis.call('HSET', KEYS[1], 'player', ARGV[1], 'score', ARGV[2], 'status', 'pending', 'at', ARGV[4])
redis.call('EXPIRE', KEYS[1], 2592000)
redis.call('XADD', KEYS[2], '*', 'run_id', ARGV[5], 'player', ARGV[1], 'score', ARGV[2], 'at', ARGV[4], 'run', ARGV[3])
return {1}
)lua";

// KEYS: run hash, all, week, day, jobs, board names. ARGV: status, reason, score, player, week end, day end,
// message id, group, name, change channel, board.
const char* kFinishScript = R"lua(
local st = redis.call('HGET', KEYS[1], 'status')
if st == 'pending' then
  redis.call('HSET', KEYS[1], 'status', ARGV[1], 'reason', ARGV[2])
  if ARGV[1] == 'accepted' then
    redis.call('ZADD', KEYS[2], 'GT', ARGV[3], ARGV[4])
    redis.call('ZADD', KEYS[3], 'GT', ARGV[3], ARGV[4])
    redis.call('EXPIREAT', KEYS[3], tonumber(ARGV[5]) + 7 * 86400)
    redis.call('ZADD', KEYS[4], 'GT', ARGV[3], ARGV[4])
    redis.call('EXPIREAT', KEYS[4], tonumber(ARGV[6]) + 2 * 86400)
    if ARGV[9] ~= '' then redis.call('HSET', KEYS[6], ARGV[4], ARGV[9]) end
    redis.call('PUBLISH', ARGV[10], ARGV[11])
  end
end
redis.call('XACK', KEYS[5], ARGV[8], ARGV[7])
redis.call('XDEL', KEYS[5], ARGV[7])
return 1
)lua";

// KEYS: names hash. ARGV: player, name, change channel. Test and write are one script, so a rename
// never adds a field for a player the hash lacks. The message published here is the player's id,
// whereas the finish script publishes the board's.
const char* kRenameScript = R"lua(
if redis.call('HEXISTS', KEYS[1], ARGV[1]) == 0 then return 0 end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
redis.call('PUBLISH', ARGV[3], ARGV[1])
return 1
)lua";

// Scripts go by their SHA-1; a node that has not seen one yet (new, restarted, another
// cluster node) answers NOSCRIPT and gets the whole text once.
Task<Reply> Eval(Redis& r, std::string key, std::vector<std::string> args) {
  // args holds the script text, then the number of keys, the keys and the arguments. This
  // reference points into args, so it must not be used once args is changed or moved below.
  const std::string& text = args[0];
  static std::mutex m;
  static std::unordered_map<std::string, std::string> shas;
  std::string sha;
  {
    // The table is shared by all threads. The block ends before the first co_await: a coroutine
    // suspended with the mutex held would stall other threads, or the very loop that has to resume
    // it.
    std::lock_guard lock(m);
    auto it = shas.find(text);
    if (it == shas.end()) {
      unsigned char d[SHA_DIGEST_LENGTH];
      SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
      it = shas.emplace(text, Hex(d, sizeof d)).first;
    }
    sha = it->second;
  }
  // A copy, because args with the full text is still needed if the node does not know the digest.
  std::vector<std::string> bySha = args;
  bySha[0] = sha;
  bySha.insert(bySha.begin(), "EVALSHA");
  Reply rep = co_await r.Run(key, std::move(bySha));
  // NOSCRIPT means that nothing ran, so sending the script again cannot apply it twice. Any other
  // error goes back to the caller, who passes it to Check.
  if (rep.error() && rep.str.rfind("NOSCRIPT", 0) == 0) {
    args.insert(args.begin(), "EVAL");
    rep = co_await r.Run(key, std::move(args));
  }
  co_return rep;
}

}  // namespace

// Matches exactly, case included; other text, the empty string too, gives nullopt.
std::optional<Period> ParsePeriod(const std::string& s) {
  if (s == "all") return Period::All;
  if (s == "week") return Period::Week;
  if (s == "day") return Period::Day;
  return std::nullopt;
}

// The inverse of ParsePeriod.
const char* PeriodName(Period p) { return p == Period::All ? "all" : p == Period::Week ? "week" : "day"; }

// The time picks the set, so a new day or week starts with an empty one without any clean-up:
// board "x" at 86400 has the day key {b:x}:d:1970-01-02. For Period::All the time is ignored.
std::string BoardKey(const std::string& board, Period period, std::int64_t at) {
  switch (period) {
    case Period::All: return Tag(board) + ":all";
    case Period::Week: return Tag(board) + ":w:" + WeekName(at);
    case Period::Day: return Tag(board) + ":d:" + DayName(at);
  }
  // Reached only with a value outside the enum.
  return {};
}

std::string RunKey(const std::string& board, const std::string& runId) { return Tag(board) + ":run:" + runId; }
std::string JobsKey(const std::string& board) { return Tag(board) + ":jobs"; }

// HSET also replaces a name already stored under the id. The boards' copies are left alone; Finish
// fills those when a score is accepted.
Task<void> PutName(Redis& r, std::string id, std::string name) {
  std::vector<std::string> cmd{"HSET", kNamesKey, id, name};
  Check(co_await r.Run(kNamesKey, std::move(cmd)));
}

Task<bool> Rename(Redis& r, std::vector<std::string> boards, std::string id, std::string name) {
  std::vector<std::string> cmd{kRenameScript, "1", kNamesKey, id, name, kChangedChannel};
  // The players' hash goes first, since it decides whether the id exists; an unknown id ends the
  // call before any board is touched.
  Reply rep = co_await Eval(r, kNamesKey, std::move(cmd));
  Check(rep);
  if (rep.integer != 1) co_return false;
  // The boards' copies follow; a board the player has no score on keeps none.
  for (const std::string& b : boards) {
    // Each board has its own hash tag and may live on another node, so each gets a script run of
    // its own. If one throws, the boards before it keep the new name, and repeating the whole call
    // is harmless.
    const std::string key = BoardNames(b);
    std::vector<std::string> cmd{kRenameScript, "1", key, id, name, kChangedChannel};
    Check(co_await Eval(r, key, std::move(cmd)));
  }
  co_return true;
}

// Safe to repeat with the same run id: the script creates and queues a run only if its hash has no
// player yet, and otherwise returns what is stored. A second submission therefore changes neither
// the score nor the queue.
Task<Submitted> Submit(Redis& r, std::string board, std::string runId, std::string player, long long score,
                       std::string runBytes, std::int64_t now) {
  const std::string key = RunKey(board, runId);
  std::vector<std::string> cmd{kSubmitScript,       "2",  key, JobsKey(board), player, std::to_string(score), runBytes,
                               std::to_string(now), runId};
  Reply rep = co_await Eval(r, key, std::move(cmd));
  Check(rep);
  Submitted out;
  if (rep.elements.empty()) throw RedisDown("redis gave an empty reply to a submission");
  // The script answers {1} for a new run and {0, player, status, score, reason} for a known one,
  // so the indices up to 4 below exist whenever this test fails.
  if (rep.elements[0].integer == 1) {
    out.created = true;
    co_return out;
  }
  out.state.found = true;
  out.state.player = rep.elements[1].str;
  out.state.status = rep.elements[2].str;
  out.state.score = ToLong(rep.elements[3]);
  out.state.reason = rep.elements[4].str;
  // Tells a player's own retry from a run id that someone else has already used. The state
  // returned is the stored one, whatever score came with this call.
  out.otherPlayer = out.state.player != player;
  co_return out;
}

Task<RunState> GetRun(Redis& r, std::string board, std::string runId) {
  const std::string key = RunKey(board, runId);
  std::vector<std::string> cmd{"HMGET", key, "player", "status", "score", "reason"};
  Reply rep = co_await r.Run(key, std::move(cmd));
  Check(rep);
  RunState s;
  // HMGET on an absent key gives four nils, not an error. Submit writes the player together with
  // the other fields, so a nil player means there is no such run.
  if (rep.elements.size() < 4 || rep.elements[0].nil()) co_return s;
  s.found = true;
  s.player = rep.elements[0].str;
  s.status = rep.elements[1].str;
  s.score = ToLong(rep.elements[2]);
  // A pending run has no reason yet; the nil leaves this empty.
  s.reason = rep.elements[3].str;
  co_return s;
}

// n must be at least 1. The range includes both ends, so n = 10 reads positions 0 to 9, while n =
// 0 would ask for 0 to -1, which Redis takes as the whole set.
Task<std::vector<Entry>> Top(Redis& r, std::string board, Period p, int n, std::int64_t now) {
  const std::string key = BoardKey(board, p, now);
  std::vector<std::string> cmd{kRangeScript, "2", key, BoardNames(board), "0", std::to_string(n - 1)};
  Reply range = co_await Eval(r, key, std::move(cmd));
  Check(range);
  co_return co_await Named(r, range, 1);
}

namespace {
// Reads the names of entries[missing] from the hash `key`; what it lacks stays in `missing`.
Task<void> NamesFrom(Redis& r, std::string key, std::vector<Entry>& entries, std::vector<std::size_t>& missing) {
  // `missing` must not be empty, as HMGET without fields is an error; the callers test that first.
  std::vector<std::string> cmd{"HMGET", key};
  for (std::size_t k : missing) cmd.push_back(entries[k].id);
  Reply names = co_await r.Run(key, std::move(cmd));
  Check(names);
  std::vector<std::size_t> still;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    if (k < names.elements.size() && !names.elements[k].nil()) entries[missing[k]].name = names.elements[k].str;
    else still.push_back(missing[k]);
  }
  // What is left can go straight into a second call with another hash, which then asks only for
  // names the first one lacked.
  missing = std::move(still);
}
}  // namespace

// Finds the player in up to three ways, each tried only if the one before did not settle it: a
// range around the guessed position, a rank read followed by a range read, and a script doing both
// at once. Names are filled in afterwards. Positions in Redis count from 0, ranks in Entry from 1.
Task<std::optional<Around>> Neighbours(Redis& r, std::string board, Period p, std::string id, int around,
                                       std::int64_t now, NameLookup& names, RankGuess* guesses) {
  const std::string key = BoardKey(board, p, now);
  std::vector<Entry> all;
  // Appends the id and score pairs from index `first` up to, not including, `end`. `rank` belongs
  // to the first pair and grows by one with each.
  auto add = [&all](const Reply& rep, std::size_t first, std::size_t end, long long rank) {
    for (std::size_t i = first; i + 1 < end; i += 2, ++rank)
      all.push_back(Entry{rank, rep.elements[i].str, "", ToLong(rep.elements[i + 1])});
  };
  // Where the player stood last: one read of the positions around it, a little wider, is
  // the whole answer if the player is still among them (a range is one snapshot of the
  // set, so a player found there stands at that position).
  if (std::optional<long long> guess = guesses ? guesses->Guess(key, id) : std::nullopt) {
    // The player may have moved this many places either way and still be found with all neighbours
    // in the range.
    constexpr long long kSlack = 2;
    // With a guess of 10 and around = 3 this reads positions 5 to 15.
    const long long from = std::max(0LL, *guess - around - kSlack), to = *guess + around + kSlack;
    std::vector<std::string> range{"ZREVRANGE", key, std::to_string(from), std::to_string(to), "WITHSCORES"};
    Reply rep = co_await r.Run(key, std::move(range));
    Check(rep);
    const long long got = static_cast<long long>(rep.elements.size() / 2);
    for (long long i = 0; i < got; ++i) {
      if (rep.elements[static_cast<std::size_t>(i) * 2].str != id) continue;
      const long long at = from + i;
      // Its neighbours must be inside the range too, or past the set's end.
      if (std::max(0LL, at - around) < from || (at + around > to && got == to - from + 1)) break;
      // Cuts the slack off again. In the range 5 to 15 a player found at i = 6 stands at 11; first
      // is 8 - 5 = 3 and last is min(10, 14 - 5) = 9, so seven entries with ranks 9 to 15 are
      // kept.
      const long long first = std::max(0LL, at - around) - from, last = std::min(got - 1, at + around - from);
      add(rep, static_cast<std::size_t>(first) * 2, static_cast<std::size_t>(last + 1) * 2, from + first + 1);
      if (at != *guess) guesses->Learn(key, id, at);
      break;
    }
  }
  // Still empty when there was no guess, the player was not in the range, or a neighbour lay
  // outside it.
  if (all.empty()) {
    // Two plain reads cost Redis less than a script doing both: its calls, and their replies
    // into Lua and back, cost as much as the reads. The script only when the set moved
    // between the two.
    std::vector<std::string> rank{"ZREVRANK", key, id};
    Reply at = co_await r.Run(key, std::move(rank));
    Check(at);
    // ZREVRANK answers nil for a player who is not in the set.
    if (at.type != Reply::Type::Integer) co_return std::nullopt;
    if (guesses) guesses->Learn(key, id, at.integer);
    long long from = std::max(0LL, at.integer - around);
    std::vector<std::string> range{"ZREVRANGE", key, std::to_string(from), std::to_string(at.integer + around),
                                   "WITHSCORES"};
    Reply rep = co_await r.Run(key, std::move(range));
    Check(rep);
    std::size_t first = 0;
    // Where the player's id must be if nothing moved since the rank was read: at position 11 with
    // from = 8 it is pair 3, element 6.
    const std::size_t self = static_cast<std::size_t>(at.integer - from) * 2;
    if (self >= rep.elements.size() || rep.elements[self].str != id) {
      std::vector<std::string> cmd{kAroundIdsScript, "1", key, id, std::to_string(around)};
      rep = co_await Eval(r, key, std::move(cmd));
      Check(rep);
      // The player, or the whole set, was gone by the time the script ran.
      if (rep.nil() || rep.elements.empty()) co_return std::nullopt;
      // The script puts the range's start position before the pairs, so the pairs begin at element
      // 1.
      from = rep.elements[0].integer;
      first = 1;
    }
    add(rep, first, rep.elements.size(), from + 1);
  }
  std::vector<std::size_t> missing;
  names.Find(all, missing);
  if (!missing.empty()) {
    // Must be taken before the first co_await below, since a name can change while the replies are
    // on their way.
    const std::uint64_t generation = names.Generation();
    // NamesFrom shrinks `missing`, so the full list is kept to work out afterwards which names
    // were found.
    std::vector<std::size_t> asked = missing;
    co_await NamesFrom(r, BoardNames(board), all, missing);
    // The players' hash is asked only for names the board's copy lacks, such as those of scores
    // older than that copy.
    if (!missing.empty()) co_await NamesFrom(r, kNamesKey, all, missing);
    std::vector<Entry> learned;
    // Names found in neither hash are not learned, so a later read asks for them again.
    for (std::size_t k : asked)
      if (std::find(missing.begin(), missing.end(), k) == missing.end()) learned.push_back(all[k]);
    names.Learn(learned, generation);
  }
  Around out;
  bool seen = false;
  // The entries run from best to worst, so those met before the player are above and the rest
  // below.
  for (auto& e : all) {
    if (e.id == id) {
      out.self = e;
      seen = true;
    } else {
      (seen ? out.below : out.above).push_back(e);
    }
  }
  // The set changed between the two reads: report what the range holds.
  if (!seen) co_return std::nullopt;
  co_return out;
}

// `count` must be at least 1, as the end is included: from 100 with count 50 reads positions 100
// to 149. A start past the end of the set gives an empty list.
Task<std::vector<std::string>> RangeIds(Redis& r, std::string key, long long from, long long count) {
  std::vector<std::string> cmd{"ZREVRANGE", key, std::to_string(from), std::to_string(from + count - 1)};
  Reply rep = co_await r.Run(key, std::move(cmd));
  Check(rep);
  std::vector<std::string> ids;
  ids.reserve(rep.elements.size());
  for (Reply& e : rep.elements) ids.push_back(std::move(e.str));
  co_return ids;
}

// A set that does not exist, or has expired, counts as 0.
Task<long long> Count(Redis& r, std::string key) {
  std::vector<std::string> cmd{"ZCARD", key};
  Reply rep = co_await r.Run(key, std::move(cmd));
  Check(rep);
  co_return ToLong(rep);
}

// The time passed to BoardKey does not matter for the all-time set. Nil is kept apart from a score
// of 0.
Task<std::optional<long long>> Best(Redis& r, std::string board, std::string id) {
  const std::string key = BoardKey(board, Period::All, 0);
  std::vector<std::string> cmd{"ZSCORE", key, id};
  Reply s = co_await r.Run(key, std::move(cmd));
  Check(s);
  if (s.nil()) co_return std::nullopt;
  co_return ToLong(s);
}

// Start with cursor "0" and pass each returned cursor to the next call until "0" comes back. COUNT
// is only a hint: a step may add nothing before the end, and HSCAN may return a name twice if the
// hash changes meanwhile. Pairs are appended, so `out` keeps earlier steps.
Task<std::string> ScanNames(Redis& r, std::string board, std::string cursor,
                            std::vector<std::pair<std::string, std::string>>& out) {
  const std::string key = BoardNames(board);
  std::vector<std::string> cmd{"HSCAN", key, cursor, "COUNT", "200"};
  Reply rep = co_await r.Run(key, std::move(cmd));
  Check(rep);
  if (rep.elements.size() < 2) throw RedisDown("redis gave a short reply to HSCAN");
  const Reply& pairs = rep.elements[1];
  for (std::size_t i = 0; i + 1 < pairs.elements.size(); i += 2)
    out.emplace_back(pairs.elements[i].str, pairs.elements[i + 1].str);
  co_return rep.elements[0].str;
}

Task<void> EnsureGroup(Redis& r, std::string board) {
  const std::string key = JobsKey(board);
  // Starting the group at 0 lets it see jobs queued before it existed; MKSTREAM creates the stream
  // when no job was ever added.
  std::vector<std::string> cmd{"XGROUP", "CREATE", key, kGroup, "0", "MKSTREAM"};
  Reply rep = co_await r.Run(key, std::move(cmd));
  // BUSYGROUP says the group is already there, which is the wanted result, so several workers may
  // call this at once.
  if (rep.error() && rep.str.rfind("BUSYGROUP", 0) != 0) Check(rep);
}

namespace {
// A stream entry is [id, [field, value, ...]]. Fields are matched by name, so their order does not
// matter and unknown ones are skipped. If the field list is nil the Job has an empty runId, which
// TakeJob tests on claimed entries.
std::optional<Job> JobFrom(const Reply& entry) {
  if (entry.elements.size() < 2) return std::nullopt;
  Job j;
  j.messageId = entry.elements[0].str;
  const Reply& f = entry.elements[1];
  for (std::size_t i = 0; i + 1 < f.elements.size(); i += 2) {
    const std::string& k = f.elements[i].str;
    const std::string& v = f.elements[i + 1].str;
    if (k == "run_id") j.runId = v;
    else if (k == "player") j.player = v;
    else if (k == "score") j.score = std::atoll(v.c_str());
    else if (k == "at") j.at = std::atoll(v.c_str());
    else if (k == "run") j.bytes = v;
  }
  return j;
}
}  // namespace

// Needs a client that is not shared, because the read below can hold its connection for blockMs.
// The job stays pending in the group until Finish acknowledges it.
Task<std::optional<Job>> TakeJob(Redis& r, std::string board, std::string consumer, int blockMs) {
  const std::string key = JobsKey(board);
  // Jobs a stopped worker took and never finished come back after a minute.
  std::vector<std::string> cmd{"XAUTOCLAIM", key, kGroup, consumer, "60000", "0-0", "COUNT", "1"};
  Reply stale = co_await r.Run(key, std::move(cmd));
  // The group or stream is missing: it is created, and the caller's next call finds it.
  if (stale.error() && stale.str.rfind("NOGROUP", 0) == 0) {
    co_await EnsureGroup(r, board);
    co_return std::nullopt;
  }
  Check(stale);
  // Element 0 is the cursor for a further claim, element 1 the claimed entries, at most one here.
  // Claiming restarts the entry's idle time, so another worker has to wait a full minute before it
  // can take it over.
  if (stale.elements.size() >= 2 && !stale.elements[1].elements.empty())
    if (auto j = JobFrom(stale.elements[1].elements[0]); j && !j->runId.empty()) co_return j;
  // ">" asks for entries not yet delivered to anyone in the group. A blockMs of 0 makes Redis wait
  // without limit.
  std::vector<std::string> read{"XREADGROUP", "GROUP", kGroup, consumer, "COUNT", "1", "BLOCK", std::to_string(blockMs),
                                "STREAMS",    key,     ">"};
  Reply rep = co_await r.Run(key, std::move(read));
  if (rep.error() && rep.str.rfind("NOGROUP", 0) == 0) {
    co_await EnsureGroup(r, board);
    co_return std::nullopt;
  }
  Check(rep);
  // Nil means the wait ended without a job.
  if (rep.nil() || rep.elements.empty()) co_return std::nullopt;
  // The reply is a list of [stream key, entries]; one stream and one entry were asked for.
  const Reply& stream = rep.elements[0];
  if (stream.elements.size() < 2 || stream.elements[1].elements.empty()) co_return std::nullopt;
  co_return JobFrom(stream.elements[1].elements[0]);
}

Task<void> Finish(Redis& r, std::string board, Job job, bool accepted, std::string reason) {
  const std::string run = RunKey(board, job.runId);
  std::string name;
  // The name lies in another slot than the board, so it is read before the script and handed over.
  // A refused run needs none, and an empty name makes the script leave the board's copy as it is.
  if (accepted) {
    std::vector<std::string> cmd{"HGET", kNamesKey, job.player};
    Reply n = co_await r.Run(kNamesKey, std::move(cmd));
    Check(n);
    name = n.str;
  }
  // The order must match KEYS and ARGV in the script. The sets and their ends follow job.at, the
  // submission time: a run sent at 86399 counts for 1970-01-01 even when its verdict comes the
  // next day.
  std::vector<std::string> cmd{kFinishScript,
                               "6",
                               run,
                               BoardKey(board, Period::All, job.at),
                               BoardKey(board, Period::Week, job.at),
                               BoardKey(board, Period::Day, job.at),
                               JobsKey(board),
                               BoardNames(board),
                               accepted ? "accepted" : "refused",
                               reason,
                               std::to_string(job.score),
                               job.player,
                               std::to_string(WeekEnd(job.at)),
                               std::to_string(DayEnd(job.at)),
                               job.messageId,
                               kGroup,
                               name,
                               kChangedChannel,
                               board};
  // The script acts on the verdict only while the run is pending, so a job delivered twice is
  // counted once, yet is still acknowledged and deleted. A score below the player's best leaves
  // the set unchanged.
  Reply rep = co_await Eval(r, run, std::move(cmd));
  Check(rep);
}

}  // namespace board
