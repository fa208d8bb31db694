/*
 * Checks the local leaderboard service through a headless game: what it answers, what it writes to
 * disk and what its board shows. Requests only queue their answers, so a test has to step the
 * harness a frame before it looks at a callback's result, while stored scores can be read back at
 * once. Most tests sign in first, because scores reported earlier are refused. Several put a
 * damaged file in the service's place on disk and then read through the service, and the last ones
 * open the board and inspect the scene objects it made.
 */
#include "platform/services/leaderboard.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "harness/failing_writes.h"
#include "harness/harness.h"
#include "platform/core/log.h"
#include "platform/device/private_dirs.h"
#include "platform/ui/components.h"

namespace rd::test {
namespace {

class LeaderboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.LoadEmpty();
    service = h.engine().GetSystem<LeaderboardService>();
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(LeaderboardService::Get(), service);
  }
  // The order the game uses: configure, initialise, activate, then sign in.
  bool SignIn() {
    // Without this call the sign-in answers false, as the table in the first test shows.
    service->Initialize(LeaderboardConfig{});
    service->Activate();
    std::optional<bool> answer;
    service->Authenticate([&](bool ok) { answer = ok; });
    // The answer comes with the next frame; if none has come by then, the helper reports false.
    h.Step(1);
    return answer.value_or(false);
  }
  GameObject* MakeCanvas() {
    GameObject* c = h.scene().CreateObject("Canvas");
    c->tag = "Canvas";
    c->AddComponent<Canvas>();
    return c;
  }
  // Returns the last board in the scene's visiting order, or null when none is open. After a
  // second show, step a frame before relying on it.
  GameObject* Board() {
    GameObject* found = nullptr;
    h.engine().scene()->ForEachObject([&](GameObject& o) {
      if (o.GetComponent<LeaderboardBoard>()) found = &o;
    });
    return found;
  }
  // Collects rows whose grandparent is the given board, so rows of another board still in the
  // scene are left out. The texts come in visiting order, which the tests compare with the
  // ranking.
  std::vector<std::string> RowTexts(GameObject* board) {
    std::vector<std::string> rows;
    h.engine().scene()->ForEachObject([&](GameObject& o) {
      if (o.name.rfind("LeaderBoardRow", 0) == 0 && o.parent() && o.parent()->parent() == board)
        rows.push_back(o.GetComponent<Text>()->text);
    });
    return rows;
  }
  Harness h;
  LeaderboardService* service = nullptr;
};

TEST_F(LeaderboardTest, SignInAnswersOnALaterFrameAndFollowsReachability) {
  struct Case {
    bool reachable;
    bool initialised;
    bool fail;
    bool expected;
  };
  // Sign-in needs all three: a reachable network, an initialised service and no forced failure.
  // Each case after the first breaks exactly one of them.
  for (Case c : {Case{true, true, false, true}, Case{false, true, false, false}, Case{true, false, false, false},
                 Case{true, true, true, false}}) {
    SCOPED_TRACE(testing::Message() << "reachable " << c.reachable << " initialised " << c.initialised);
    // A harness for each case, so that an initialised or signed-in service does not carry over
    // into the next one.
    Harness local;
    local.LoadEmpty();
    auto* s = local.engine().GetSystem<LeaderboardService>();
    local.device().reachable = c.reachable;
    s->failSignIn = c.fail;
    if (c.initialised) s->Initialize(LeaderboardConfig{});
    std::vector<bool> answers;
    s->Authenticate([&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(answers.empty()) << "the answer never arrives inside the request";
    EXPECT_EQ(s->pendingCallbacks(), 1u);
    local.Step(1);
    EXPECT_EQ(answers, std::vector<bool>{c.expected});
    EXPECT_EQ(s->signedIn(), c.expected);
    local.Step(3);
    EXPECT_EQ(answers.size(), 1u) << "each answer is delivered once";
  }
}

TEST_F(LeaderboardTest, AnswersQueuedWhileDeliveringWaitForTheNextFrame) {
  service->Initialize(LeaderboardConfig{});
  int second = 0;
  // The inner request is made while the first answer is being delivered. If delivery also ran
  // newly queued answers, `second` would already be 1 after one frame, and a callback that keeps
  // asking could hold the frame forever.
  service->Authenticate([&](bool) { service->Authenticate([&](bool) { ++second; }); });
  h.Step(1);
  EXPECT_EQ(second, 0);
  h.Step(1);
  EXPECT_EQ(second, 1);
}

TEST_F(LeaderboardTest, ScoresAreKeptPerBoardBestFirstDistinctAndBounded) {
  ASSERT_TRUE(SignIn());
  std::vector<bool> results;
  auto note = [&](bool ok) { results.push_back(ok); };
  // Six reports for BoardA and one for BoardB give seven true answers. The second 40 succeeds but
  // is stored once, so BoardA keeps 40, 12, 5, 0, -3, while `reports` still lists all seven calls
  // in order.
  for (std::int64_t s : {5, 40, 0, 40, 12, -3}) service->ReportScore(s, "BoardA", note);
  service->ReportScore(7, "BoardB", note);
  EXPECT_TRUE(results.empty());
  h.Step(1);
  EXPECT_EQ(results, std::vector<bool>(7, true));
  EXPECT_EQ(service->BestScores("BoardA"), (std::vector<std::int64_t>{40, 12, 5, 0, -3}));
  EXPECT_EQ(service->BestScores("BoardB"), std::vector<std::int64_t>{7});
  EXPECT_TRUE(service->BestScores("Other").empty());
  ASSERT_EQ(service->reports.size(), 7u);
  EXPECT_EQ(service->reports[2], (std::pair<std::string, std::int64_t>{"BoardA", 0}));

  // Twenty new scores, 100 to 119, compete for ten places: 119 down to 110 stay, and the earlier
  // 40 and below fall out. A null callback is allowed.
  for (std::int64_t s = 100; s < 120; ++s) service->ReportScore(s, "BoardA", nullptr);
  std::vector<std::int64_t> best = service->BestScores("BoardA");
  ASSERT_EQ(best.size(), 10u);
  EXPECT_EQ(best.front(), 119);
  EXPECT_EQ(best.back(), 110);
  // A 64-bit score survives the file whole.
  service->ReportScore(std::int64_t{1} << 40, "BoardB", nullptr);
  EXPECT_EQ(service->BestScores("BoardB").front(), std::int64_t{1} << 40);
}

// A report before sign-in is answered with false and must not even create the file.
TEST_F(LeaderboardTest, NothingIsStoredBeforeSignIn) {
  std::optional<bool> result;
  service->ReportScore(10, "BoardA", [&](bool ok) { result = ok; });
  h.Step(1);
  EXPECT_EQ(result, false);
  EXPECT_TRUE(service->BestScores("BoardA").empty());
  EXPECT_FALSE(std::filesystem::exists(service->FilePath()));
  EXPECT_EQ(service->calls.report, 1) << "the request is still counted";
}

TEST_F(LeaderboardTest, TheFileIsReplacedWholeAndLeavesNoTemporaryBehind) {
  ASSERT_TRUE(SignIn());
  service->ReportScore(3, "BoardA", nullptr);
  service->ReportScore(9, "BoardA", nullptr);
  // No frame is stepped before reading: the score is on disk when ReportScore returns, and only
  // its answer waits.
  std::ifstream in(service->FilePath());
  auto j = nlohmann::json::parse(in);
  EXPECT_EQ(j["boards"]["BoardA"], nlohmann::json::array({9, 3}));
  for (auto& e : std::filesystem::directory_iterator(h.dataDir()))
    EXPECT_EQ(e.path().filename(), "leaderboards.json") << "left behind: " << e.path();
}

TEST_F(LeaderboardTest, AnUnreadableFileIsMovedAsideAndPlayGoesOn) {
  ASSERT_TRUE(SignIn());
  // Within one second too, each bad file is kept under a name of its own.
  std::set<std::string> kept;
  // The first text is not JSON at all; the other two parse but have the wrong shape, an array at
  // the top and a number for the boards. All three must be treated as unreadable.
  for (const char* bad : {"{ not json", "[1, 2]", "{\"boards\": 3}"}) {
    SCOPED_TRACE(bad);
    std::ofstream(service->FilePath()) << bad;
    // This read is what moves the bad file aside, so it has to come before the directory is
    // listed.
    EXPECT_TRUE(service->BestScores("BoardA").empty());
    std::map<std::string, std::string> aside;
    for (auto& e : std::filesystem::directory_iterator(h.dataDir())) {
      const std::string name = e.path().filename();
      if (name.rfind("leaderboards.json.unreadable-", 0) != 0) continue;
      std::ifstream in(e.path());
      aside[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    // One more file than before proves that the new one did not overwrite an earlier one, even
    // when both were set aside within the same second.
    EXPECT_EQ(aside.size(), kept.size() + 1);
    for (auto& [name, text] : aside) {
      if (!kept.count(name)) {
        EXPECT_EQ(text, bad) << "kept as it was";
      }
    }
    for (auto& [name, text] : aside) kept.insert(name);
    // Starts a fresh file, so the service works again before the next round spoils it.
    service->ReportScore(4, "BoardA", nullptr);
    EXPECT_EQ(service->BestScores("BoardA"), std::vector<std::int64_t>{4});
  }
  // Entries of the wrong type are skipped, the rest kept.
  std::ofstream(service->FilePath()) << R"({"version": 1, "boards": {"BoardA": [8, "x", 2.5, 6], "BoardB": "no"}})";
  // The string and the fraction 2.5 are dropped, leaving 8 and 6; a board that is not an array
  // counts as empty.
  EXPECT_EQ(service->BestScores("BoardA"), (std::vector<std::int64_t>{8, 6}));
  EXPECT_TRUE(service->BestScores("BoardB").empty());
}

TEST_F(LeaderboardTest, AFailedWriteAnswersFalseAndKeepsTheOldFile) {
  ASSERT_TRUE(SignIn());
  service->ReportScore(5, "BoardA", nullptr);
  std::optional<bool> result;
  {
    // Writes fail only inside this block. The result is fixed during the call, so false still
    // arrives on a frame when writing works again.
    FailingWrites full;  // a full disk
    ASSERT_TRUE(full.ok());
    service->ReportScore(50, "BoardA", [&](bool ok) { result = ok; });
  }
  h.Step(1);
  EXPECT_EQ(result, false);
  EXPECT_EQ(service->BestScores("BoardA"), std::vector<std::int64_t>{5});
}

TEST_F(LeaderboardTest, APlantedLinkIsNeverWrittenThroughAndNewDirectoriesArePrivate) {
  ASSERT_TRUE(SignIn());
  const std::string victim = h.dataDir() + "/victim";
  std::ofstream(victim) << "precious";
  // The link sits at the temporary name next to the score file. Opening that name and following
  // the link would overwrite the victim's text.
  std::filesystem::create_symlink(victim, service->FilePath() + ".tmp");
  const mode_t old = ::umask(0);  // the worst umask: what the game makes must still be private
  service->ReportScore(7, "BoardA", nullptr);
  ::umask(old);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_EQ(service->BestScores("BoardA"), std::vector<std::int64_t>{7});
  struct stat st {};
  // lstat does not follow links, so this also fails if the link itself was renamed into place as
  // the score file.
  ASSERT_EQ(::lstat(service->FilePath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A data directory that is not there yet is made 0700, each missing level of it.
  const std::string deep = h.dataDir() + "/a/b";
  std::string error;
  const mode_t again = ::umask(0);
  ASSERT_TRUE(MakePrivateDirectories(deep, error)) << error;
  ::umask(again);
  // Both levels are checked, since a correct mode on the deepest directory says nothing about the
  // parent made on the way.
  for (const std::string& d : {h.dataDir() + "/a", deep}) {
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << d;
  }
}

TEST_F(LeaderboardTest, AScoreBeyondSixtyFourBitsIsLeftOutWithOneLine) {
  ASSERT_TRUE(SignIn());
  // The first number is 2^64 - 1, which fits an unsigned 64-bit value but would turn into -1 when
  // stored as signed.
  std::ofstream(service->FilePath()) << R"({"version": 1, "boards": {"BoardA": [18446744073709551615, 3]}})";
  std::vector<std::string> lines;
  Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  const std::vector<std::int64_t> best = service->BestScores("BoardA");
  // The sink refers to the local `lines`, so it is removed before the assertions, which may leave
  // the test early.
  Log::SetSink(nullptr);
  EXPECT_EQ(best, std::vector<std::int64_t>{3}) << "not stored as -1";
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("18446744073709551615"), std::string::npos) << lines[0];
}

TEST_F(LeaderboardTest, ShowOpensABoardOfBestScoresWithACloseButton) {
  MakeCanvas()->GetComponent<Canvas>()->referenceHeight = 2340;
  ASSERT_TRUE(SignIn());
  for (std::int64_t s : {30, 70, 50}) service->ReportScore(s, "BoardA", nullptr);
  service->ShowLeaderboard("BoardA");
  GameObject* board = Board();
  ASSERT_NE(board, nullptr);
  // A root canvas made last draws over the game's canvases, in the game's reference size.
  EXPECT_EQ(board->parent(), nullptr);
  EXPECT_EQ(h.scene().roots().back().get(), board);
  ASSERT_NE(board->GetComponent<Canvas>(), nullptr);
  EXPECT_EQ(board->GetComponent<Canvas>()->referenceHeight, 2340);
  EXPECT_NE(board->GetComponent<Image>(), nullptr) << "a full-screen shade takes the presses meant for the game";
  EXPECT_EQ(RowTexts(board), (std::vector<std::string>{"1.   70", "2.   50", "3.   30"}));

  // Showing again replaces the board instead of stacking a second one.
  service->ReportScore(90, "BoardA", nullptr);
  service->ShowLeaderboard("BoardA");
  // The frame gives the replaced board time to leave the scene before boards are counted.
  h.Step(1);
  int boards = 0;
  h.scene().ForEachObject([&](GameObject& o) { boards += o.GetComponent<LeaderboardBoard>() != nullptr; });
  EXPECT_EQ(boards, 1);
  board = Board();
  EXPECT_EQ(RowTexts(board).front(), "1.   90");

  Button* close = nullptr;
  h.scene().ForEachObject([&](GameObject& o) {
    if (o.name == "LeaderBoardClose") close = o.GetComponent<Button>();
  });
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->Click());
  h.Step(1);
  EXPECT_EQ(Board(), nullptr);
  EXPECT_EQ(service->calls.show, 2);
}

TEST_F(LeaderboardTest, WithoutScoresTheBoardSaysWhy) {
  // No canvas and no sign-in here: the board opens all the same and gives the reason in place of
  // rows.
  service->ShowLeaderboard("BoardA");
  ASSERT_NE(Board(), nullptr);
  EXPECT_EQ(h.FindAny("LeaderBoardEmpty")->GetComponent<Text>()->text, "Not signed in");
  ASSERT_TRUE(SignIn());
  service->ShowLeaderboard("BoardA");
  h.Step(1);
  EXPECT_EQ(h.FindAny("LeaderBoardEmpty")->GetComponent<Text>()->text, "No scores yet");
}

TEST_F(LeaderboardTest, TheBoardIsOpaqueListsOnlyFinishedLevelsAndSpeaksTheGamesWords) {
  ASSERT_TRUE(SignIn());
  // The record before any finished level is 0: posting it lists nothing.
  service->ReportScore(0, "BoardA", nullptr);
  // The words are set before the board is shown, and each one is then looked up in the text object
  // that carries it.
  service->words.title = "MEILLEURS SCORES";
  service->words.noScores = "Pas encore de score";
  service->words.close = "FERMER";
  service->ShowLeaderboard("BoardA");
  EXPECT_TRUE(RowTexts(Board()).empty());
  EXPECT_EQ(h.FindAny("LeaderBoardEmpty")->GetComponent<Text>()->text, "Pas encore de score");
  EXPECT_EQ(h.FindAny("LeaderBoardTitle")->GetComponent<Text>()->text, "MEILLEURS SCORES");
  EXPECT_EQ(h.FindAny("LeaderBoardCloseText")->GetComponent<Text>()->text, "FERMER");
  EXPECT_EQ(h.FindAny("LeaderBoardPanel")->GetComponent<Image>()->color.a, 1.0f) << "nothing shows through";

  // The stored list is now 25 and 0, but only 25 gets a row.
  service->ReportScore(25, "BoardA", nullptr);
  service->ShowLeaderboard("BoardA");
  h.Step(1);
  EXPECT_EQ(RowTexts(Board()), std::vector<std::string>{"1.   25"});
}

}  // namespace
}  // namespace rd::test
