// The leaderboard panel as the player meets it on the real Main scene: local and online, in
// every language.
#include <gtest/gtest.h>

#include "game/persist/save_file.h"
#include "game/services/GPS.h"
#include "game/ui/BoardWords.h"
#include "harness/harness.h"
#include "platform/services/fake_board.h"
#include "platform/services/online_leaderboard.h"
#include "platform/ui/components.h"

namespace rd::test {
namespace {

// English comes last and is the reference the other ten are compared with. "ChineseSimplified" and
// "Chinese" are missing here and get their own check in the BoardWords test.
constexpr const char* kLanguages[] = {"Russian", "Ukrainian", "German", "Polish", "Turkish", "ChineseTraditional",
                                      "Korean",  "Italian",   "French", "Greek",  "English"};

// The tests drive the panel only through scene objects found by name, the way a player would. A
// test writes a save first and then calls OpenBoard, because the save has to be on disk before
// "Main" is loaded.
class BoardSceneTest : public ::testing::Test {
 protected:
  /// A returning player (past the first start) with `record` and the language `lang`.
  void WriteSave(int record, const std::string& lang) {
    // Starting from a fresh object means nothing carries over from an earlier pass of a language
    // loop.
    persist::Sohraniatel r;
    r.SaveOldInfoSave = true;
    r.FirstTimeSave = true;
    r.PaidBallSaveNew[0] = r.ActiveBallSaveNew[0] = true;
    const std::int64_t now = h.device().NowTicks();
    // An hour in ticks of 100 ns: 3600 s times 10,000,000 ticks.
    const std::int64_t hour = 36'000'000'000LL;
    // Three moments a day apart (5, 29 and 53 hours), counted from the device's own clock so that
    // they lie ahead of it whatever it shows.
    r.DayActiveSave = {now + 5 * hour, now + 29 * hour, now + 53 * hour};
    r.ExtraCristalTimeSave = now + hour;
    r.RecordSave = record;
    r.LangSystemSave = lang;
    r.UserLangSave = true;
    ASSERT_TRUE(persist::WriteSaveFile(h.dataDir(), r).ok);
  }
  // False means that the object is missing, has no Button, or that the button refused the click.
  // One frame runs in any case, so the caller can look at the result straight away.
  bool Press(const std::string& name) {
    GameObject* o = h.Find(name);
    Button* b = o ? o->GetComponent<Button>() : nullptr;
    bool clicked = b && b->Click();
    h.Step(1);
    return clicked;
  }
  /// Opens the store, the bar, waits for the sign-in, and presses the board's button.
  void OpenBoard() {
    ASSERT_TRUE(h.Load("Main"));
    h.Step(1);
    ASSERT_TRUE(Press("BallPanelButton"));
    ASSERT_TRUE(Press("LeaderBoardBarButton"));
    // The answer to the sign-in arrives on a later frame, and until then the button is not
    // interactable. Pressing it without this wait would fail the next assertion.
    ASSERT_TRUE(h.StepUntil([&] { return h.Get<Button>("LeaderBoardButton")->interactable; }, 10));
    ASSERT_TRUE(Press("LeaderBoardButton"));
    ASSERT_NE(h.Find("LeaderBoardScreen"), nullptr);
  }
  // A missing object gives a marker such as "<no LeaderBoardRow0>" instead of an empty string, so
  // it can't pass for an empty text and the failure message names what was not found.
  std::string TextOf(const std::string& name) {
    GameObject* o = h.Find(name);
    Text* t = o ? o->GetComponent<Text>() : nullptr;
    return t ? t->text : "<no " + name + ">";
  }
  Harness h;
};

// Every language gets its own save and a new load of the scene, so the words come from the saved
// language and not from a switch while the game runs. The panel is closed at the end of a pass to
// show that its screen object goes away.
TEST_F(BoardSceneTest, TheLocalBoardSpeaksEveryLanguageAndListsNothingBeforeAFinishedLevel) {
  const LeaderboardWords english = BoardWordsFor("English");
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    WriteSave(0, lang);
    OpenBoard();
    const LeaderboardWords w = BoardWordsFor(lang);
    EXPECT_EQ(TextOf("LeaderBoardText"), LeaderboardCaptionFor(lang));
    EXPECT_EQ(TextOf("LeaderBoardTitle"), w.title);
    EXPECT_EQ(TextOf("LeaderBoardCloseText"), w.close);
    EXPECT_EQ(TextOf("LeaderBoardEmpty"), w.noScores) << "a record of 0 is no finished level";
    EXPECT_EQ(h.Find("LeaderBoardRow0"), nullptr);
    // English would be compared with itself here. For the others, a text equal to the English one
    // would mean that the language fell back to the English row.
    if (std::string(lang) != "English") {
      EXPECT_NE(LeaderboardCaptionFor(lang), LeaderboardCaptionFor("English"));
      EXPECT_NE(w.title, english.title);
      EXPECT_NE(w.close, english.close);
    }
    // The panel has to be fully opaque, or the scene behind it would show through the list.
    EXPECT_EQ(h.Get<Image>("LeaderBoardPanel")->color.a, 1.0f);
    ASSERT_TRUE(Press("LeaderBoardClose"));
    EXPECT_EQ(h.Find("LeaderBoardScreen"), nullptr);
  }
  // A finished level's record is listed.
  WriteSave(140, "English");
  OpenBoard();
  // The local board puts rank and score into one text, while the online board splits a row into a
  // Name and a Score object.
  EXPECT_EQ(TextOf("LeaderBoardRow0"), "1.   140");
}

TEST(BoardWords, EveryLanguageHasEveryWordAndTheChineseNamesShareARow) {
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    const LeaderboardWords w = BoardWordsFor(lang);
    // Pointers to the members let one loop check the whole struct. A word added to
    // LeaderboardWords is checked only if it is added to this list too.
    for (const std::string* word : {&w.title, &w.close, &w.noScores, &w.notSignedIn, &w.today, &w.week, &w.allTime,
                                    &w.yourRank, &w.loading, &w.unreachable, &w.waiting, &w.name, &w.yourName, &w.ok})
      EXPECT_FALSE(word->empty());
    EXPECT_FALSE(LeaderboardCaptionFor(lang).empty());
  }
  EXPECT_EQ(BoardWordsFor("ChineseSimplified").title, BoardWordsFor("Chinese").title);
  EXPECT_EQ(BoardWordsFor("Spanish").title, "BEST SCORES") << "a language without a row is shown in English";
}

// Runs the same panel against an online service whose transport ends in an in-memory board. The
// test and the transport share that board, so a test can seed it, count requests, read stored
// names or replace its answers.
class OnlineBoardSceneTest : public BoardSceneTest {
 protected:
  void SetUp() override {
    // Twelve entries are more than the ten rows shown, so the row limit can be seen. The scores
    // fall by ten from Fan0 with 1000, which puts Fan3 at 970 and Fan4 at 960.
    board->Seed(12);
    InstallOnlineLeaderboard(h.engine(), {"http://board.test", GPS::leaderboard_best_score},
                             std::make_unique<FakeTransport>(board));
    // Gives null if the installed service is of another type. The assertion then fails in SetUp,
    // and the test body is not run with a null pointer.
    service = dynamic_cast<OnlineLeaderboardService*>(LeaderboardService::Get());
    ASSERT_NE(service, nullptr);
  }
  std::shared_ptr<FakeBoard> board = std::make_shared<FakeBoard>();
  OnlineLeaderboardService* service = nullptr;
};

TEST_F(OnlineBoardSceneTest, TopTenAndTheOwnRankPerPeriodAndANameSetOnTheBoard) {
  WriteSave(0, "French");
  OpenBoard();
  const LeaderboardWords w = BoardWordsFor("French");
  // Registered at the first sign-in; a run puts the player between Fan3 (970) and Fan4 (960).
  ASSERT_FALSE(service->playerId().empty());
  // The first argument is 32 characters long: 31 zeros and a final digit, which differs between
  // the two tests. The score 965 has four better ones above it (1000, 990, 980, 970), so the
  // player is fifth, in row index 4.
  service->SubmitRun(std::string(31, '0') + "1", {1, 2, 3}, 965);
  // The run has to leave the queue before the week is requested, or the list could come back
  // without it.
  ASSERT_TRUE(h.StepUntil([&] { return service->queuedRuns() == 0; }, 10));
  ASSERT_TRUE(Press("LeaderBoardTabWeek"));
  EXPECT_EQ(service->period(), "week");
  EXPECT_EQ(board->Count("GET /v1/boards/" + std::string(GPS::leaderboard_best_score) + "/top?period=week&n=10"), 1);
  h.Step(1);

  EXPECT_EQ(TextOf("LeaderBoardTitle"), w.title);
  EXPECT_EQ(TextOf("LeaderBoardTabDayText"), w.today);
  EXPECT_EQ(TextOf("LeaderBoardYourRank"), w.yourRank);
  EXPECT_EQ(TextOf("LeaderBoardRow0Name"), "1.  Fan0");
  EXPECT_EQ(TextOf("LeaderBoardRow0Score"), "1000");
  EXPECT_NE(h.Find("LeaderBoardRow9"), nullptr);
  EXPECT_EQ(h.Find("LeaderBoardRow10"), nullptr) << "ten rows at most";
  const std::string me = service->playerName();
  EXPECT_EQ(TextOf("LeaderBoardRow4Name"), "5.  " + me);
  ASSERT_NE(h.Get<Image>("LeaderBoardRow4"), nullptr) << "the player's own row stands out";
  // Own rank with two above and two below.
  EXPECT_EQ(TextOf("LeaderBoardOwnRow0Name"), "3.  Fan2");
  EXPECT_EQ(TextOf("LeaderBoardOwnRow2Name"), "5.  " + me);
  EXPECT_EQ(TextOf("LeaderBoardOwnRow2Score"), "965");
  EXPECT_EQ(TextOf("LeaderBoardOwnRow4Name"), "7.  Fan5");

  // The name: typed on the board's own keys, sent, and shown.
  ASSERT_TRUE(Press("LeaderBoardName"));
  ASSERT_NE(h.Find("LeaderBoardNameEntry"), nullptr);
  EXPECT_EQ(TextOf("LeaderBoardNameTitle"), w.yourName);
  // Twenty presses empty a name of any allowed length, as sixteen is the limit. They also show
  // that the erase key still accepts clicks once the field is empty.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Press("LeaderBoardKeyErase"));
  for (const char* k : {"Z", "O", "E", "Space", "7"}) ASSERT_TRUE(Press(std::string("LeaderBoardKey") + k));
  EXPECT_EQ(TextOf("LeaderBoardNameField"), "ZOE 7");
  ASSERT_TRUE(Press("LeaderBoardNameOk"));
  EXPECT_EQ(h.Find("LeaderBoardNameEntry"), nullptr);
  // The new name reaches the row only after the exchange with the board, so the test waits for the
  // text instead of reading it at once.
  ASSERT_TRUE(h.StepUntil([&] { return TextOf("LeaderBoardRow4Name") == "5.  ZOE 7"; }, 10));
  EXPECT_EQ(board->names[service->playerId()], "ZOE 7");
  EXPECT_EQ(service->playerName(), "ZOE 7");

  // Sixteen characters at most.
  ASSERT_TRUE(Press("LeaderBoardName"));
  // The field opens with the current name of five characters, so eleven of the twenty presses fit
  // (5 + 11 = 16). The other nine are still accepted as clicks but add nothing.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Press("LeaderBoardKeyA"));
  EXPECT_EQ(TextOf("LeaderBoardNameField"), "ZOE 7" + std::string(11, 'A'));
  // Cancelling drops the typed text, so the service keeps the earlier name.
  ASSERT_TRUE(Press("LeaderBoardNameCancel"));
  EXPECT_EQ(service->playerName(), "ZOE 7");
}

TEST_F(OnlineBoardSceneTest, ServerDownTheBoardSaysSoAndCountsWhatWaits) {
  WriteSave(0, "German");
  OpenBoard();
  // Set only after OpenBoard, which needs a working board for the sign-in. From here on every
  // request gets the same refused connection.
  board->override = [](const HttpRequest&) { return HttpResponse{0, {}, 0, "connection refused"}; };
  // This run can't be delivered, so it stays queued and becomes the 1 in the status text below.
  service->SubmitRun(std::string(31, '0') + "2", {1}, 50);
  ASSERT_TRUE(Press("LeaderBoardTabDay"));
  h.Step(1);
  const LeaderboardWords w = BoardWordsFor("German");
  EXPECT_EQ(TextOf("LeaderBoardEmpty"), w.unreachable);
  EXPECT_EQ(TextOf("LeaderBoardStatus"), w.waiting + " 1");
  EXPECT_EQ(service->queuedRuns(), 1u);
}

}  // namespace
}  // namespace rd::test
