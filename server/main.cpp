// ringdrop-board: the online leaderboard. An HTTP API over Redis, and a pool of worker
// processes that replay each submitted run before its score counts.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/bot/AutoPlayer.h"
#include "game/names.h"
#include "game/persist/save_file.h"
#include "game/runs/headless_game.h"
#include "game/runs/recorder.h"
#include "game/runs/replay.h"
#include "game/runs/run_file.h"
#include "game/services/GPS.h"
#include "platform/core/random.h"
#include "server/api.h"
#include "server/http_server.h"
#include "server/store.h"
#include "server/util.h"

namespace {

const char* kUsage = R"(usage: ringdrop-board [flags]             serve the board
       ringdrop-board replay [--repeat N] FILE...   replay run files, say the verdict and the CPU time
       ringdrop-board record-bot --out FILE [--level N] [--seed N] [--rings N] [--claim N] [--build ID]
                                               let the bot play one level and write its run file;
                                               --rings starts from an edited save with that many rings,
                                               --claim and --build alter the file afterwards (tests
                                               of the board use them to make runs it must refuse)

Serving flags (each can also come from the environment variable named after it):
  --listen HOST:PORT        address to serve on (RINGDROP_BOARD_LISTEN; default 127.0.0.1:8088)
  --redis HOST:PORT         Redis, one node or any node of a cluster (RINGDROP_BOARD_REDIS; default 127.0.0.1:6379)
  --secret-file FILE        file holding the secret that signs player tokens, 16 bytes or more.
                            RINGDROP_BOARD_SECRET may hold the secret itself instead. Never logged.
  --board ID                a board this server keeps (repeatable; RINGDROP_BOARD_IDS, comma-separated;
                            default the game's board)
  --cors-origin ORIGIN      an origin the browser build is served from (repeatable; RINGDROP_BOARD_CORS,
                            comma-separated; default http://localhost:8080)
  --workers N               replay worker processes (RINGDROP_BOARD_WORKERS; default 2; 0: none here,
                            another instance replays)
  --replay-seconds S        CPU time one replay may take (default 2)
  --max-level N             highest level a run may start from (default 1000)
  --max-body BYTES          largest request body (default 1048576)
  --address-limit N         requests per minute from one address (default 600; 0: no limit)
  --submit-limit N          runs per minute from one player (default 30; 0: no limit)
  --register-limit N        registrations per hour from one address (default 20; 0: no limit)
  --redis-connections N     connections to each Redis node, shared out among the event loops: the
                            requests that arrive together go out in one write (default one per loop)
  --http-threads N          event loops serving connections (default one per core the server may
                            run on)
  --help                    this text
)";

// Being noreturn, it lets callers go on as if the check had passed, without a return of their own.
[[noreturn]] void Bad(const std::string& what) {
  std::fprintf(stderr, "ringdrop-board: %s\n%s", what.c_str(), kUsage);
  std::exit(2);
}

// The whole string must be a number: "12x" leaves end on the x and is refused. A value too long
// for strtol comes back as the largest long, which is above hi and so is refused too.
int ParseInt(const std::string& flag, const std::string& v, int lo, int hi) {
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || !end || *end || n < lo || n > hi)
    Bad(flag + ": " + v + " is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(n);
}

// Empty items are dropped, so "a,,b" gives a and b, and an empty string gives no items. Spaces are
// kept as they are.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// A variable that is unset and one that is set but empty look the same to callers: both leave the
// default in force.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// On failure out is left as it was. Binary mode matters, as run files are not text.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Takes the environment first, lets flags replace it, then checks the outcome, so a bad address
// from either source is refused. The worker command uses the same parser, but returns before the
// secret is looked for.
board::Config ParseServe(const std::vector<std::string>& args, bool worker) {
  board::Config c;
  std::string listen = Env("RINGDROP_BOARD_LISTEN"), redis = Env("RINGDROP_BOARD_REDIS"), secretFile;
  std::vector<std::string> boards = SplitCommas(Env("RINGDROP_BOARD_IDS"));
  std::vector<std::string> cors = SplitCommas(Env("RINGDROP_BOARD_CORS"));
  if (!Env("RINGDROP_BOARD_WORKERS").empty())
    c.workers = ParseInt("RINGDROP_BOARD_WORKERS", Env("RINGDROP_BOARD_WORKERS"), 0, 256);
  bool boardsFromFlags = false, corsFromFlags = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    // A following word that begins with "--" counts as a missing value, so "--listen --redis x" is
    // reported instead of taking "--redis" as the address.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) Bad(a + " needs a value");
      return args[++i];
    };
    if (a == "--listen") listen = value();
    else if (a == "--redis") redis = value();
    else if (a == "--secret-file") secretFile = value();
    else if (a == "--board") {
      // The first --board throws away the list from the environment, and later ones add to it:
      // with a,b in the environment, "--board c --board d" leaves c and d. --cors-origin works the
      // same way.
      if (!boardsFromFlags) boards.clear();
      boardsFromFlags = true;
      boards.push_back(value());
    } else if (a == "--cors-origin") {
      if (!corsFromFlags) cors.clear();
      corsFromFlags = true;
      cors.push_back(value());
    } else if (a == "--workers") c.workers = ParseInt(a, value(), 0, 256);
    else if (a == "--replay-seconds") {
      std::string v = value();
      char* end = nullptr;
      c.replaySeconds = std::strtod(v.c_str(), &end);
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // as well.
      if (v.empty() || *end || !(c.replaySeconds > 0 && c.replaySeconds <= 600))
        Bad(a + ": " + v + " is not 0 to 600 seconds");
    } else if (a == "--max-level") c.maxLevel = ParseInt(a, value(), 0, 1'000'000);
    else if (a == "--max-body") c.maxBody = static_cast<std::size_t>(ParseInt(a, value(), 1024, 64 << 20));
    else if (a == "--address-limit") c.addressPerMinute = ParseInt(a, value(), 0, 100'000'000);
    else if (a == "--submit-limit") c.submitsPerMinute = ParseInt(a, value(), 0, 100'000'000);
    else if (a == "--register-limit") c.registersPerHour = ParseInt(a, value(), 0, 100'000'000);
    else if (a == "--redis-connections") c.redisConnections = ParseInt(a, value(), 1, 1024);
    else if (a == "--http-threads") c.httpThreads = ParseInt(a, value(), 1, 256);
    else Bad("unknown flag " + a);
  }
  if (!listen.empty() && !board::SplitHostPort(listen, c.listenHost, c.listenPort))
    Bad("--listen: " + listen + " is not HOST:PORT");
  if (!redis.empty() && !board::SplitHostPort(redis, c.redisHost, c.redisPort))
    Bad("--redis: " + redis + " is not HOST:PORT");
  c.boards = boards.empty() ? std::vector<std::string>{GPS::leaderboard_best_score} : boards;
  // Checked for ids from flags and environment alike. The id is a segment of request paths such as
  // /v1/boards/ID/top, which a slash or a space would break.
  for (auto& b : c.boards)
    if (b.empty() || b.size() > 64 || b.find_first_of("{}:/ ") != std::string::npos) Bad("--board: bad id " + b);
  c.corsOrigins = cors.empty() ? std::vector<std::string>{"http://localhost:8080"} : cors;
  // A worker's environment has had the secret removed by SpawnWorker, so the check below would
  // stop it from starting.
  if (worker) return c;
  if (!secretFile.empty()) {
    // Line ends at the end of the file are cut off next, so a file saved with a final newline
    // gives the same secret as the bare text in the environment variable.
    if (!ReadFile(secretFile, c.secret)) Bad("--secret-file: cannot read " + secretFile);
    while (!c.secret.empty() && (c.secret.back() == '\n' || c.secret.back() == '\r')) c.secret.pop_back();
  } else {
    c.secret = Env("RINGDROP_BOARD_SECRET");
  }
  // Measured after the trimming, so line ends do not count towards the 16 bytes.
  if (c.secret.size() < 16) Bad("no secret of 16 bytes or more: set RINGDROP_BOARD_SECRET or --secret-file FILE");
  return c;
}

// --- the replay workers ---------------------------------------------------------------

volatile sig_atomic_t stopping = 0;

// Goes round the boards: takes a job, counts the attempt, replays the run and writes the verdict
// with Finish. Redis being down is logged and waited out, so the loop ends only when a signal has
// set stopping.
int WorkerMain(const board::Config& c) {
  // The server blocks these for its signal thread; a worker inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // The handler only sets a flag, which the outer loop reads between rounds of the boards; a
  // replay in hand is finished first.
  signal(SIGTERM, [](int) { stopping = 1; });
  signal(SIGINT, [](int) { stopping = 1; });
  runs::ReplayLimits limits;
  limits.cpuSeconds = c.replaySeconds;
  limits.maxLevel = c.maxLevel;
  // Keeps "worker" if the host name cannot be read. The call is given one byte less than the
  // array, so the last zero stays as terminator.
  char host[256] = "worker";
  gethostname(host, sizeof host - 1);
  // Host and process id together tell apart the workers of one host and those of several hosts
  // that share the same Redis.
  const std::string consumer = std::string(host) + ":" + std::to_string(getpid());
  // Blocking reads wait up to a second: the command timeout must be longer.
  board::Redis redis(c.redisHost, c.redisPort, 5000);
  while (!stopping) {
    for (const std::string& b : c.boards) {
      try {
        // The second of waiting is divided among the boards: with 4 each waits 250 ms, so an idle
        // round still takes about a second and a stop request is noticed soon.
        std::optional<board::Job> job =
            board::Sync(board::TakeJob(redis, b, consumer, 1000 / static_cast<int>(c.boards.size())));
        if (!job) continue;
        const std::string key = board::RunKey(b, job->runId);
        // A run whose replay brought a worker down three times is refused, not retried for ever.
        board::Reply tries = board::Sync(redis.Run(key, {"HINCRBY", key, "tries", "1"}));
        // The count goes up before the replay, because a worker that dies in it could not record
        // the failure afterwards. Tries 1 to 3 replay the run; the fourth time it is taken, it is
        // refused without replaying.
        if (tries.integer > 3) {
          board::Sync(board::Finish(redis, b, *job, false, "the replay failed three times"));
          continue;
        }
        runs::ReplayResult r = runs::Replay(std::vector<std::uint8_t>(job->bytes.begin(), job->bytes.end()), limits);
        // Two conditions: the replay must accept the run, and the score it arrives at must equal
        // the one the job claims.
        const bool ok = r.ok && r.score == job->score;
        // The verdict is worth keeping through a short outage: the job stays ours until it is written.
        for (int attempt = 0;; ++attempt) {
          try {
            board::Sync(board::Finish(redis, b, *job, ok, ok ? "" : r.reason));
            break;
          } catch (const board::RedisDown&) {
            // Attempts 0 to 30 make 31 tries with a second between them. Giving up, or being told
            // to stop, rethrows to the outer catch, which logs it and goes on to the next round.
            if (attempt >= 30 || stopping) throw;
            std::this_thread::sleep_for(std::chrono::seconds(1));
          }
        }
        std::fprintf(stderr, "ringdrop-board: run %s %s (level %d, %lld frames, %.3f s)%s%s\n", job->runId.c_str(),
                     ok ? "accepted" : "refused", r.level, r.frames, r.cpuSeconds, ok ? "" : ": ",
                     ok ? "" : r.reason.c_str());
      } catch (const board::RedisDown& e) {
        std::fprintf(stderr, "ringdrop-board worker: %s; retrying\n", e.what());
        // Without the pause a refused connection would make this loop spin and flood the log.
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    }
  }
  return 0;
}

// Guards children and shuttingDown, which the supervisor thread and the signal thread both use.
std::mutex childrenMutex;
std::vector<pid_t> children;
bool shuttingDown = false;  // under childrenMutex

// Forks and runs this same program again with workerArgs, so a worker starts with fresh memory and
// no threads from the server. In the server it returns the new process id.
pid_t SpawnWorker(const std::vector<std::string>& workerArgs) {
  // Read before the fork, for the child to compare with below.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A worker goes with its server, however the server ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the server ended before the prctl call took effect, no death signal would come. The child
    // has then been given another parent, which this comparison detects.
    if (getppid() != parent) std::_Exit(0);
    // The worker needs no secret: it never signs or checks a token.
    unsetenv("RINGDROP_BOARD_SECRET");
    // The pointers refer to strings in workerArgs, which stay alive until execv replaces the
    // process; execv needs the closing null.
    std::vector<char*> argv;
    for (auto& a : workerArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Opens the running executable itself, so it works whatever the current directory is and
    // whatever argv[0] says.
    execv("/proc/self/exe", argv.data());
    // Reached only if execv failed. _Exit skips exit handlers and the flushing of output buffers
    // copied from the server.
    std::_Exit(127);
  }
  return pid;
}

// Passes on the settings ParseServe has already settled, as flags, which win over the environment
// the worker inherits. The word "worker" comes right after the program name, where main looks for
// it. The secret is left out, since command lines can be seen by other processes.
void SuperviseWorkers(const board::Config& c, const std::string& self) {
  std::vector<std::string> args{self,
                                "worker",
                                "--redis",
                                c.redisHost + ":" + std::to_string(c.redisPort),
                                "--replay-seconds",
                                std::to_string(c.replaySeconds),
                                "--max-level",
                                std::to_string(c.maxLevel)};
  for (auto& b : c.boards) {
    args.push_back("--board");
    args.push_back(b);
  }
  {
    std::lock_guard lock(childrenMutex);
    for (int i = 0; i < c.workers; ++i) children.push_back(SpawnWorker(args));
  }
  // The thread is detached and outlives this call, hence its own copy of args.
  std::thread([args] {
    for (;;) {
      int status = 0;
      pid_t done = waitpid(-1, &status, 0);
      // waitpid also fails when there is no child left to wait for, and would then return at once
      // every time; the pause keeps the loop from spinning.
      if (done < 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      // Held from the test of shuttingDown until the new id is in the list. The signal thread thus
      // either finds the new worker there and stops it, or has set the flag before, and none is
      // started.
      std::lock_guard lock(childrenMutex);
      auto it = std::find(children.begin(), children.end(), done);
      if (shuttingDown || it == children.end()) continue;
      std::fprintf(stderr, "ringdrop-board: replay worker %d stopped; starting another\n", static_cast<int>(done));
      // Limits the pace of restarts when a worker fails as soon as it starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      *it = SpawnWorker(args);
    }
  }).detach();
}

// Sets up signals, starts the signal thread, then the workers, then the API, and serves on the
// calling thread. The signal thread drives the shutdown: HTTP first, then the workers, then the
// process.
int ServeMain(const board::Config& c, const std::string& self) {
  // Stop cleanly on TERM/INT: the workers go with the server.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Must come before the first thread is started: threads inherit the mask, so TERM and INT stay
  // pending for sigwait instead of ending the process in whichever thread they reach.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Otherwise a write to a connection whose peer has closed could end the whole server; now it
  // comes back as an error.
  signal(SIGPIPE, SIG_IGN);
  std::thread([set] {
    int sig = 0;
    sigwait(&set, &sig);
    // Requests under way are answered first; idle connections close at once.
    board::StopHttp(5.0);
    {
      // Flag and signals go under one lock, so the supervisor cannot start a replacement between
      // them.
      std::lock_guard lock(childrenMutex);
      shuttingDown = true;
      for (pid_t p : children) kill(p, SIGTERM);
    }
    // The supervisor reaps them; give them a moment to finish the replay in hand.
    for (int i = 0; i < 30; ++i) {
      bool alive = false;
      // Signal 0 only tests whether the process exists. A worker that has ended still counts until
      // it is reaped, so the supervisor goes on calling waitpid during the shutdown. Thirty rounds
      // of 100 ms allow about 3 seconds.
      for (pid_t p : children) alive = alive || kill(p, 0) == 0;
      if (!alive) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "ringdrop-board: stopped\n");
    // The loop threads are still running at this point; _Exit leaves without destroying the
    // objects they use.
    std::_Exit(0);
  }).detach();
  if (c.workers > 0) SuperviseWorkers(c, self);
  // Api keeps a reference to c, which main creates as a temporary that lives until ServeMain
  // returns.
  board::Api api(c);
  return board::ServeHttp(c, api);
}

// --- tools --------------------------------------------------------------------------------

int ReplayCommand(const std::vector<std::string>& args) {
  int repeat = 1;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --repeat in last place, with no number after it, falls through to the next branch and is
    // reported as an unknown flag.
    if (args[i] == "--repeat" && i + 1 < args.size()) repeat = ParseInt("--repeat", args[++i], 1, 1000);
    else if (args[i].rfind("--", 0) == 0) Bad("replay: unknown flag " + args[i]);
    else files.push_back(args[i]);
  }
  if (files.empty()) Bad("replay: no run file given");
  int failures = 0;
  for (auto& f : files) {
    std::string bytes;
    if (!ReadFile(f, bytes)) {
      std::fprintf(stderr, "%s: cannot read\n", f.c_str());
      ++failures;
      continue;
    }
    std::vector<double> cpu;
    runs::ReplayResult r;
    // Each pass replays the run from the start; the verdict printed is that of the last pass, and
    // the passes differ in the CPU time gathered.
    for (int k = 0; k < repeat; ++k) {
      r = runs::Replay(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      cpu.push_back(r.cpuSeconds);
    }
    std::sort(cpu.begin(), cpu.end());
    if (r.ok) {
      // The median is the element at size / 2 after sorting: of 5 times the third, of 4 the higher
      // of the middle two.
      std::printf("%s: accepted, score %lld, level %d, %lld frames, %zu bytes, cpu median %.3f s of %d\n", f.c_str(),
                  static_cast<long long>(r.score), r.level, r.frames, bytes.size(), cpu[cpu.size() / 2], repeat);
    } else {
      std::printf("%s: refused: %s\n", f.c_str(), r.reason.c_str());
      ++failures;
    }
  }
  // One unreadable or refused file is enough for exit code 1, though the remaining files are still
  // replayed.
  return failures ? 1 : 0;
}

// The save record a player has at the start of `level` after playing every level before it.
persist::Sohraniatel HonestRecordAt(int level) {
  persist::Sohraniatel r;
  r.SaveOldInfoSave = r.FirstTimeSave = true;
  r.PaidBallSaveNew[0] = r.ActiveBallSaveNew[0] = true;
  // The multiplier is also the next level that adds a tower. Passing level 4 makes it 4 + 2 + 1 =
  // 7, passing 7 makes it 7 + 3 + 1 = 11. For level 8 the loop passes both, leaving 11 and 3
  // towers; for level 0 or 1 it does not run, leaving 4 and 1.
  int m = 4, towers = 1;
  for (int l = 1; l < level; ++l)
    if (l == m) {
      m = m + m / 2 + m / 4;
      ++towers;
    }
  r.LevelSave = level;
  r.LevelMultipillerSave = m;
  r.CountTowersSave = towers;
  r.LetChanceSave = 10;
  r.NextLevelBoolSave = true;  // straight into play, as after the end-of-level screen
  return r;
}

// Writes a start save in a temporary directory, lets the bot play in a headless game until the
// recorder reports a finished run, alters that run if asked, and writes it to --out.
int RecordBotCommand(const std::vector<std::string>& args) {
  std::string out, build;
  // The -1 in rings and claim means the flag was not given; a claim of 0 is a real value.
  int level = 0, rings = -1;
  long long claim = -1;
  unsigned long long seed = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) Bad(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--out") out = value();
    else if (args[i] == "--level") level = ParseInt("--level", value(), 0, 1'000'000);
    else if (args[i] == "--rings") rings = ParseInt("--rings", value(), 1, 1000);
    else if (args[i] == "--claim") claim = ParseInt("--claim", value(), 0, 2'000'000'000);
    else if (args[i] == "--build") build = value();
    else if (args[i] == "--seed") seed = static_cast<unsigned long long>(ParseInt("--seed", value(), 0, 2'000'000'000));
    else Bad("record-bot: unknown flag " + args[i]);
  }
  if (out.empty()) Bad("record-bot: --out FILE is needed");
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
  // X's.
  char tmpl[] = "/tmp/ringdrop-bot-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "record-bot: cannot make a temporary directory\n");
    return 1;
  }
  const std::string dir = tmpl;
  persist::Sohraniatel start = HonestRecordAt(level);
  if (rings > 0) start.CountTowersSave = rings;
  // At level 0 without --rings no save is written, and the game starts from an empty directory
  // like a first launch.
  if ((level > 0 || rings > 0) && !persist::WriteSaveFile(dir, start).ok) {
    std::fprintf(stderr, "record-bot: cannot write the start save\n");
    return 1;
  }
  // Declared outside the block so that the run outlives the game, which is destroyed at the
  // block's end, before its data directory is removed.
  std::optional<runs::FinishedRun> finished;
  {
    // Seeded before the game is built, so that random draws made during its construction also
    // follow from --seed.
    rd::Random::Seed(seed);
    runs::HeadlessStart headless;
    headless.dataDir = dir;
    runs::HeadlessGame game(headless);
    rd::Engine& engine = game.engine();
    bot::Settings bs;
    bs.levels = 1;
    // Keeps the bot's messages apart from the result line, which goes to stdout.
    bs.out = stderr;
    bot::Install(engine, bs);
    runs::RunRecorder::OnFinished() = [&](const runs::FinishedRun& r) {
      // Only the first finished run is kept; a later one does not replace it.
      if (!finished) finished = r;
    };
    std::string error;
    if (!engine.LoadSceneNow(std::string(names::kMainScene), error)) {
      std::fprintf(stderr, "record-bot: %s\n", error.c_str());
      return 1;
    }
    // The bound is 200,000 frames of 1/60 s, about 3,333 seconds of game time, so a bot that gets
    // stuck cannot hang the command.
    for (long long i = 0; i < 200'000 && !finished; ++i) engine.Frame(1.0f / 60.0f);
    // The callback refers to the local variable finished, so it is taken down while that variable
    // still exists.
    runs::RunRecorder::OnFinished() = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (!finished) {
    std::fprintf(stderr, "record-bot: the bot did not complete the level\n");
    return 1;
  }
  // Decodes and encodes again instead of patching bytes, so the altered file is still well formed
  // and differs only in the fields changed.
  if (claim >= 0 || !build.empty()) {
    std::string error;
    std::optional<runs::Run> run = runs::Decode(finished->bytes, error);
    if (!run) {
      std::fprintf(stderr, "record-bot: %s\n", error.c_str());
      return 1;
    }
    // Both are set, so the score in the file and the one printed at the end agree.
    if (claim >= 0) run->score = finished->score = claim;
    if (!build.empty()) run->build = build;
    finished->bytes = runs::Encode(*run);
  }
  std::ofstream f(out, std::ios::binary);
  f.write(reinterpret_cast<const char*>(finished->bytes.data()), static_cast<std::streamsize>(finished->bytes.size()));
  if (!f) {
    std::fprintf(stderr, "record-bot: cannot write %s\n", out.c_str());
    return 1;
  }
  // One line with run id, score and size in bytes, separated by spaces for a script to read.
  std::printf("%s %lld %zu\n", finished->id.c_str(), finished->score, finished->bytes.size());
  return 0;
}

}  // namespace

// The first argument picks the command, and without a known one all arguments are read as serving
// flags. "worker" is the command SuperviseWorkers uses to start its processes.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "replay") return ReplayCommand({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "record-bot") return RecordBotCommand({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "worker") return WorkerMain(ParseServe({args.begin() + 1, args.end()}, true));
  return ServeMain(ParseServe(args, false), argv[0]);
}
