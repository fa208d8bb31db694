/*
 * Checks the online leaderboard client against the fake server: runs wait in a queue file until
 * the server accepts or refuses them, and the player's identity is kept in a file beside it. Each
 * game start is a separate object on a shared directory, so destroying one and making another
 * plays a restart. The server's hook replaces answers to imitate outages and bad replies, while
 * its log and post counts show what was really sent. Time moves only through stepped frames,
 * except in the loopback test, which must also wait for a real socket.
 */
#include "platform/services/online_leaderboard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "harness/harness.h"
#include "platform/core/log.h"
#include "platform/services/fake_board.h"

namespace rd::test {
namespace {

constexpr const char* kBoard = "CgkI0rD8kq0WEAIQAQ";

// Zero-padded lowercase hex, 32 digits plus the terminator in a 33-byte buffer: 10 gives thirty
// zeros and then "0a", and 99 ends in "63".
std::string RunId(int n) {
  char buf[33];
  std::snprintf(buf, sizeof buf, "%032x", n);
  return buf;
}

// One start of the game on a data directory that outlives it, with the online board.
struct Game {
  Game(const std::string& dataDir, std::unique_ptr<HttpTransport> transport,
       const std::string& url = "http://board.test") {
    // Set before the board is installed and the scene loaded, so this start finds the queue and
    // identity left by an earlier one.
    h.device().dataDir = dataDir;
    InstallOnlineLeaderboard(h.engine(), {url, kBoard}, std::move(transport));
    h.LoadEmpty();
    service = dynamic_cast<OnlineLeaderboardService*>(LeaderboardService::Get());
    service->Initialize(LeaderboardConfig{});
    service->Activate();
  }
  bool SignIn() {
    std::optional<bool> answer;
    service->Authenticate([&](bool ok) { answer = ok; });
    // Up to ten frames, because signing in may need a registration request first; no answer by
    // then counts as failure.
    h.StepUntil([&] { return answer.has_value(); }, 10);
    return answer.value_or(false);
  }
  Harness h;
  OnlineLeaderboardService* service = nullptr;
};

class OnlineLeaderboardTest : public ::testing::Test {
 protected:
  // Each start gets a new transport to the same board, so the server remembers its players across
  // restarts of the game.
  std::unique_ptr<Game> Start() { return std::make_unique<Game>(dir.path(), std::make_unique<FakeTransport>(board)); }
  std::shared_ptr<FakeBoard> board = std::make_shared<FakeBoard>();
  TempDir dir;
};

TEST_F(OnlineLeaderboardTest, QueuedRunsSurviveARestartAndEachIsSentOnce) {
  // Server down: the runs wait in the queue file.
  board->override = [](const HttpRequest&) { return HttpResponse{0, {}, 0, "connection refused"}; };
  {
    auto game = Start();
    // No sign-in is needed to queue a run. The hook refuses registration as well, so nothing can
    // reach `posts` in this block.
    game->service->SubmitRun(RunId(1), {1, 2, 3}, 40);
    game->service->SubmitRun(RunId(2), {4, 5}, 55);
    game->service->SubmitRun(RunId(1), {1, 2, 3}, 40);  // the same run again is not a second run
    game->h.Step(30);
    EXPECT_EQ(game->service->queuedRunIds(), (std::vector<std::string>{RunId(1), RunId(2)}));
    struct stat st {};
    ASSERT_EQ(::stat(game->service->QueuePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_TRUE(board->posts.empty());

  // The next start finds them and sends each once the server answers.
  board->override = nullptr;
  {
    auto game = Start();
    EXPECT_TRUE(game->h.StepUntil(
        [&] { return game->service->queuedRuns() == 0 && game->service->requestsInFlight() == 0; }, 20))
        << "both runs sent";
    // Comparing the whole map checks that both runs arrived, that each was taken once and that no
    // other id was posted.
    EXPECT_EQ(board->posts, (std::map<std::string, int>{{RunId(1), 1}, {RunId(2), 1}}));
    // Many more frames after the queue is empty, so that a stray resend would show up in the count
    // checked below.
    game->h.Step(200);
  }
  // A third start has nothing left to send.
  {
    auto game = Start();
    game->h.Step(200);
    EXPECT_EQ(board->Count("POST /v1/runs"), 2);
    EXPECT_EQ(board->names.size(), 1u) << "registered once, kept in the identity file";
  }
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().extension(), ".json") << "left behind: " << e.path();
}

TEST_F(OnlineLeaderboardTest, ServerDownThenUpWaitsAsToldAndLosesNothing) {
  auto game = Start();
  ASSERT_TRUE(game->SignIn());
  // Status 503 with a wait of two seconds, which is 120 frames at 60 a second. The 5 and 100
  // frames stepped below stop short of that, so only one try may be logged.
  board->override = [](const HttpRequest&) { return HttpResponse{503, R"({"error":"store: unreachable"})", 2, {}}; };
  game->service->SubmitRun(RunId(7), {9}, 12);
  game->h.Step(5);
  EXPECT_EQ(board->Count("POST /v1/runs"), 1);
  game->h.Step(100);  // well inside the two seconds the server asked for (60 frames a second)
  EXPECT_EQ(board->Count("POST /v1/runs"), 1) << "no retry before Retry-After";
  EXPECT_EQ(game->service->queuedRuns(), 1u);
  board->override = nullptr;
  EXPECT_TRUE(game->h.StepUntil([&] { return game->service->queuedRuns() == 0; }, 200));
  // The 503 came from the hook, before the post counter, so the run counts as posted once although
  // it was tried twice.
  EXPECT_EQ(board->posts[RunId(7)], 1);

  // Offline (no network at all), nothing is even tried; back online, it goes.
  game->h.device().reachable = false;
  game->service->SubmitRun(RunId(8), {9}, 13);
  game->h.Step(300);
  // The queue keeps the run while the device is offline, and it must leave without being submitted
  // again once the network returns.
  EXPECT_EQ(board->posts.count(RunId(8)), 0u);
  game->h.device().reachable = true;
  EXPECT_TRUE(game->h.StepUntil([&] { return game->service->queuedRuns() == 0; }, 300));
  EXPECT_EQ(board->posts[RunId(8)], 1);
}

TEST_F(OnlineLeaderboardTest, BadAnswersKeepTheRunOrDropOnlyWhatTheServerRefused) {
  struct Case {
    const char* what;
    HttpResponse answer;
    bool kept;
  };
  // A run is dropped only on a 400 or 409 carrying the board's own JSON error. A success status is
  // not enough to remove it either: the reply must name the same run, and here 3 was sent while
  // the second case answers for 99.
  const Case cases[] = {
      {"not JSON", {202, "<html>proxy</html>", 0, {}}, true},
      {"another run's id", {202, R"({"run_id":"00000000000000000000000000000063","status":"pending"})", 0, {}}, true},
      {"wrong type", {200, R"({"run_id":7})", 0, {}}, true},
      {"server error", {500, "", 0, {}}, true},
      {"rate limited", {429, R"({"error":"too many"})", 30, {}}, true},
      {"refused run", {400, R"({"error":"run: does not parse"})", 0, {}}, false},
      {"run id another player holds", {409, R"({"error":"run_id: taken"})", 0, {}}, false},
      {"a 400 that is not the board's", {400, "<html>bad request</html>", 0, {}}, true},
      {"no such route (not a board server)", {404, R"({"error":"path: unknown"})", 0, {}}, true},
      {"body too large", {0, {}, 0, "answer larger than 1048576 bytes"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    auto b = std::make_shared<FakeBoard>();
    Game game(d.path(), std::make_unique<FakeTransport>(b));
    ASSERT_TRUE(game.SignIn());
    // Only run posts get the case's answer; other requests fall through to the normal board.
    b->override = [&](const HttpRequest& r) -> std::optional<HttpResponse> {
      if (r.url.find("/v1/runs") != std::string::npos) return c.answer;
      return std::nullopt;
    };
    game.service->SubmitRun(RunId(3), {1}, 5);
    // Five frames leave room for an immediate second try, which the count below would catch.
    game.h.Step(5);
    EXPECT_EQ(game.service->queuedRuns(), c.kept ? 1u : 0u);
    EXPECT_EQ(b->Count("POST /v1/runs"), 1) << "one try, then a wait";
  }
}

TEST_F(OnlineLeaderboardTest, RegistrationAnswersThatCannotBeUsedFailTheSignIn) {
  // The first four arrive with status 201, so the client has to check the content and not just the
  // status. The id ends up in request paths and the token in a header line, which is why their
  // characters matter.
  const std::vector<std::pair<const char*, HttpResponse>> cases = {
      {"no token", {201, R"({"id":"ab"})", 0, {}}},
      {"token that would end a header line", {201, "{\"id\":\"ab\",\"token\":\"x\\r\\nX-Evil: 1\"}", 0, {}}},
      {"id that is a path", {201, R"({"id":"../../admin","token":"t"})", 0, {}}},
      {"not JSON", {201, "ok", 0, {}}},
      {"name refused", {400, R"({"error":"name: too long"})", 0, {}}},
      {"down", {0, {}, 0, "connection refused"}},
  };
  for (auto& [what, answer] : cases) {
    SCOPED_TRACE(what);
    TempDir d;
    auto b = std::make_shared<FakeBoard>();
    // The init-capture copies the answer, because before C++20 a lambda could not capture a
    // structured binding directly.
    b->override = [&, answer = answer](const HttpRequest&) -> std::optional<HttpResponse> { return answer; };
    Game game(d.path(), std::make_unique<FakeTransport>(b));
    EXPECT_FALSE(game.SignIn());
    EXPECT_FALSE(game.service->signedIn());
    EXPECT_TRUE(game.service->playerId().empty());
    // Once the server answers properly, a later sign-in works.
    b->override = nullptr;
    // The same game object signs in, without a restart, so a failed registration must leave
    // nothing behind that blocks the next one.
    EXPECT_TRUE(game.SignIn());
    EXPECT_FALSE(game.service->playerId().empty());
  }
}

TEST_F(OnlineLeaderboardTest, AForgottenPlayerRegistersAgainAndTheRunStillGoes) {
  auto game = Start();
  ASSERT_TRUE(game->SignIn());
  const std::string first = game->service->playerId();
  // The server builds the expected token from this prefix and the player's id, so the token saved
  // by the client now gets a 401.
  board->token = "a-new-server-secret";  // the old token no longer holds
  game->service->SubmitRun(RunId(4), {1}, 9);
  EXPECT_TRUE(game->h.StepUntil([&] { return game->service->queuedRuns() == 0; }, 400));
  EXPECT_NE(game->service->playerId(), first);
  // The log holds both tries, but the refused one returned before the post counter, so `posts`
  // shows one.
  EXPECT_EQ(board->Count("POST /v1/runs"), 2) << "refused once for the token, then taken";
  EXPECT_EQ(board->posts[RunId(4)], 1);
}

TEST_F(OnlineLeaderboardTest, TheIdentityIsThePlayersAloneAndTheTokenIsNeverLogged) {
  // The sink stays in place until the game has been destroyed, so lines written at shutdown are
  // searched too.
  std::vector<std::string> lines;
  Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  {
    auto game = Start();
    ASSERT_TRUE(game->SignIn());
    game->service->SubmitRun(RunId(5), {1}, 9);
    game->h.Step(5);
    struct stat st {};
    ASSERT_EQ(::stat(game->service->IdentityPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  Log::SetSink(nullptr);
  // Without any lines the search below would pass without having checked anything.
  ASSERT_FALSE(lines.empty());
  // Every player's token begins with this text, so finding no trace of it covers all of them.
  for (const std::string& l : lines) EXPECT_EQ(l.find(board->token), std::string::npos) << l;

  // An unreadable identity file is kept aside and the player registers anew.
  std::ofstream(dir.path() + "/board-player.json") << "{ broken";
  auto game = Start();
  ASSERT_TRUE(game->SignIn());
  int aside = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    aside += e.path().filename().string().rfind("board-player.json.unreadable-", 0) == 0;
  EXPECT_EQ(aside, 1);
}

TEST_F(OnlineLeaderboardTest, AnswersArriveOnTheMainThreadInALaterFrameOverRealHttp) {
  // Declared before the game so that it is destroyed after it: the transport goes away while the
  // server is still running.
  LoopbackServer server(board);
  board->Seed(3);
  Game game(dir.path(), MakeDefaultHttpTransport(), server.url());
  const auto main = std::this_thread::get_id();
  std::optional<std::thread::id> answeredOn;
  long long askedIn = game.h.engine().time.frameCount, answeredIn = -1;
  game.service->Authenticate([&](bool ok) {
    EXPECT_TRUE(ok);
    answeredOn = std::this_thread::get_id();
    answeredIn = game.h.engine().time.frameCount;
  });
  EXPECT_FALSE(answeredOn) << "never inside the request";
  // Bounded: a loopback answer takes milliseconds; five seconds is a server that is not there.
  for (int i = 0; i < 500 && !answeredOn; ++i) {
    game.h.Step(1);
    // Stepping frames does not make the network faster, so real time has to pass as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(answeredOn);
  // The transport may work on another thread, but the callback must run on the one that steps the
  // game, in a later frame than the request.
  EXPECT_EQ(*answeredOn, main);
  EXPECT_GT(answeredIn, askedIn);
  game.service->SubmitRun(RunId(6), std::vector<std::uint8_t>(3000, 7), 1500);
  for (int i = 0; i < 500 && game.service->queuedRuns() > 0; ++i) {
    game.h.Step(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(game.service->queuedRuns(), 0u);
  EXPECT_EQ(board->posts[RunId(6)], 1);
}

// The limit counts characters, not bytes: the two Chinese characters take six bytes. The bad names
// include one of 17 characters, control characters, a cut-off sequence, an overlong form and a
// surrogate, the last two of which UTF-8 forbids.
TEST(OnlineBoardInput, APlayerNameIsOneToSixteenPrintableCharactersOfSoundUtf8) {
  for (const char* good : {"A", "Ann Lee", "Ёжик", "小明", "0123456789ABCDEF", "Zoë"})
    EXPECT_TRUE(IsValidPlayerName(good)) << good;
  for (const char* bad :
       {"", "0123456789ABCDEFG", "tab\there", "nl\n", "\x7f", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xc2\x85"})
    EXPECT_FALSE(IsValidPlayerName(bad)) << bad;
}

// An empty result means the address is accepted; otherwise the text is not empty. A port, a
// bracketed IPv6 host and a base path are all allowed.
TEST(OnlineBoardInput, ABoardAddressIsHttpOrHttpsToAHostWithoutCredentialsSpacesOrQuery) {
  for (const char* good : {"http://127.0.0.1:8080", "https://board.example.org/", "http://[::1]:9000/base"})
    EXPECT_EQ(CheckBoardUrl(good), "") << good;
  for (const char* bad :
       {"ftp://x", "board.example.org", "http://", "http://u:p@host", "http://host/a b", "http://h/?q=1"})
    EXPECT_NE(CheckBoardUrl(bad), "") << bad;
}

}  // namespace
}  // namespace rd::test
