/*
 * Tests scripted runs at three levels: text parsed into actions, actions played against an engine,
 * and the game binary's exit codes. ParseScript turns text into actions or an error with file and
 * line; a ScriptPlayer added to the engine as a system carries them out as frames go by. Failures
 * are both counted by the player and written as log lines, which the playing tests collect through
 * a log sink. That sink refers to objects of the running test, so it has to be removed before they
 * are gone.
 */
#include "platform/replay/script_player.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness/case_names.h"
#include "harness/harness.h"
#include "harness/run_binary.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/components.h"
#include "platform/ui/ui_probes.h"

namespace rd::test {

/// The fixture's game: the start button hides the start screen and rewrites the label.
class ReplayFlow : public Component {
  RD_COMPONENT(ReplayFlow)
 public:
  int plays = 0;
  // Kept as a list instead of a count, so a test can check that pause came before resume.
  std::vector<bool> pauses;
  // The tests don't call this directly: plays rises when a scripted press gets through to the
  // button. The number in the label lets a script tell a first press from a second. The scene must
  // contain StartScreen and Label.
  void PlayGame() {
    ++plays;
    scene().Find("StartScreen")->SetActive(false);
    scene().Find("Label")->GetComponent<Text>()->text = "playing\n" + std::to_string(plays);
  }
  void OnApplicationPause(bool paused) override { pauses.push_back(paused); }
};
REFLECT_COMPONENT(ReplayFlow) { METHOD(PlayGame); }

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered = ::rd::RegisterComponents<ReplayFlow>();

namespace {

using Kind = ScriptAction::Kind;

// --- parsing -------------------------------------------------------------------------

TEST(ScriptParseTest, ReadsEveryActionAndSkipsCommentsAndBlankLines) {
  std::string error;
  auto s = ParseScript("t.script",
                       "# a flow\n"
                       "\n"
                       "at 10 press StartButton\n"
                       "at 30 drag 120 over 20   # turn right\n"
                       "at 60 drag -7.5 over 3 on \"Drag Panel\"\n"
                       "at 40 pause\n"
                       "at 50 resume\r\n"
                       "at 61 clock +86400\n"
                       "at 62 clock -0.5\n"
                       "at 70 network off\n"
                       "at 71 network on\n"
                       "at 80 expect SecondChanceButton inactive\n"
                       "at 80 expect-text ScoreTextGame \"say \\\"hi\\\"\\n# not a comment\"\n"
                       "at 90 quit\n",
                       error);
  ASSERT_TRUE(s) << error;
  // Fourteen lines give twelve actions, as the comment and the blank line add none.
  ASSERT_EQ(s->actions.size(), 12u);
  const auto& a = s->actions;
  EXPECT_EQ(a[0].kind, Kind::Press);
  EXPECT_EQ(a[0].frame, 10);
  // Skipped lines still count towards the line number, so messages match what an editor shows.
  EXPECT_EQ(a[0].line, 3);
  EXPECT_EQ(a[0].name, "StartButton");
  EXPECT_EQ(a[1].kind, Kind::Drag);
  EXPECT_EQ(a[1].pixels, 120);
  EXPECT_EQ(a[1].frames, 20);
  // A drag without "on" gets the default surface as its name.
  EXPECT_EQ(a[1].name, ScriptPlayer::kDefaultDragSurface);
  EXPECT_EQ(a[2].pixels, -7.5);
  EXPECT_EQ(a[2].name, "Drag Panel");
  // Actions keep the order of the file, not of their frames: this pause at frame 40 comes after
  // the drag at frame 60.
  EXPECT_EQ(a[3].kind, Kind::Pause);
  // This line ends in \r\n in the script; the carriage return must not count as an extra word.
  EXPECT_EQ(a[4].kind, Kind::Resume);
  EXPECT_EQ(a[5].seconds, 86400);
  EXPECT_EQ(a[6].seconds, -0.5);
  EXPECT_FALSE(a[7].flag);
  EXPECT_TRUE(a[8].flag);
  EXPECT_EQ(a[9].kind, Kind::ExpectActive);
  EXPECT_FALSE(a[9].flag);
  EXPECT_EQ(a[10].kind, Kind::ExpectText);
  // Inside quotes a # is ordinary text, and the \" and \n escapes are already decoded here.
  EXPECT_EQ(a[10].text, "say \"hi\"\n# not a comment");
  EXPECT_EQ(a[11].kind, Kind::Quit);
  EXPECT_EQ(s->lastFrame(), 90);
  // A drag lasts beyond the frame it is written at: press at 5, moves at 6 to 105, release at 106.
  EXPECT_EQ(ParseScript("t", "at 5 drag 10 over 100\n", error)->lastFrame(), 106) << "press, 100 moves, release";
}

// error holds the message without its "file:line: " prefix, which the test adds.
struct BadLine {
  const char* name;
  const char* text;
  const char* error;
};

class ScriptBadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScriptBadLineTest, NamesTheFileTheLineAndWhatIsWrong) {
  std::string error;
  EXPECT_FALSE(ParseScript("flow.script", std::string("# first line fine\n") + GetParam().text + "\n", error));
  EXPECT_EQ(error, std::string("flow.script:2: ") + GetParam().error);
}

// The rows compare complete messages, so rewording one in the parser means changing it here.
// Several sit at a numeric edge: a frame too large for an integer and a distance of 1e999 must be
// refused, not wrapped or taken as infinite. The clock limit is 36525 days * 86400 = 3155760000
// seconds, and one row goes just one second past it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptBadLineTest,
    ::testing::Values(
        BadLine{"NoAt", "press StartButton", "expected 'at FRAME ACTION'"},
        BadLine{"FrameInWords", "at ten press StartButton", "frame 'ten' is not a whole number of 1 or more"},
        BadLine{"FrameZero", "at 0 press StartButton", "frame '0' is not a whole number of 1 or more"},
        BadLine{"FrameNegative", "at -3 quit", "frame '-3' is not a whole number of 1 or more"},
        BadLine{"FrameTooLarge", "at 99999999999999999999 quit",
                "frame '99999999999999999999' is not a whole number of 1 or more"},
        BadLine{"NoAction", "at 10", "missing action after the frame"},
        BadLine{"UnknownAction", "at 10 jump",
                "unknown action 'jump' (press, drag, pause, resume, clock, network, expect, expect-text, quit)"},
        BadLine{"PressWithoutName", "at 10 press", "press needs an object name"},
        BadLine{"PressNameInTwoWords", "at 10 press Start Button", "unexpected 'Button' after press"},
        BadLine{"UnterminatedQuote", "at 10 press \"Start", "unterminated quote"},
        BadLine{"QuoteInsideAWord", "at 10 press Start\"Button\"",
                "a quote inside a word: put the whole name in quotes"},
        BadLine{"DragWithoutOver", "at 10 drag 120", "drag needs 'drag DX over FRAMES [on NAME]'"},
        BadLine{"DragInInsteadOfOver", "at 10 drag 120 in 20", "drag needs 'drag DX over FRAMES [on NAME]'"},
        BadLine{"DragDistanceInWords", "at 10 drag far over 20", "drag distance 'far' is not a number of pixels"},
        BadLine{"DragDistanceNan", "at 10 drag nan over 20", "drag distance 'nan' is not a number of pixels"},
        BadLine{"DragDistanceInfinite", "at 10 drag 1e999 over 20", "drag distance '1e999' is not a number of pixels"},
        BadLine{"DragOverZeroFrames", "at 10 drag 120 over 0", "drag frames '0' is not a whole number of 1 or more"},
        BadLine{"DragOnWithoutName", "at 10 drag 120 over 20 on", "drag ... on needs an object name"},
        BadLine{"DragUnderInsteadOfOn", "at 10 drag 120 over 20 under X", "unexpected 'under' after drag"},
        BadLine{"PauseWithExtraWord", "at 10 pause now", "unexpected 'now' after pause"},
        BadLine{"ClockInWords", "at 10 clock tomorrow", "clock needs seconds, like +86400 or -60"},
        BadLine{"ClockWithoutSeconds", "at 10 clock", "clock needs seconds, like +86400 or -60"},
        BadLine{"ClockBeyondAHundredYearsAhead", "at 10 clock +1e308",
                "clock moves at most 3155760000 seconds (100 years) either way, got '+1e308'"},
        BadLine{"ClockBeyondAHundredYearsBack", "at 10 clock -3155760001",
                "clock moves at most 3155760000 seconds (100 years) either way, got '-3155760001'"},
        BadLine{"NetworkNeitherOnNorOff", "at 10 network maybe", "network needs on or off"},
        BadLine{"ExpectVisible", "at 10 expect StartButton visible",
                "expect needs 'expect NAME active' or 'expect NAME inactive'"},
        BadLine{"ExpectTextUnquoted", "at 10 expect-text Score 12", "expect-text needs 'expect-text NAME \"text\"'"},
        BadLine{"ExpectTextUnknownEscape", "at 10 expect-text Score \"a\\tb\"",
                "unknown escape \\t (\\n, \\\" or \\\\)"},
        BadLine{"QuitWithExtraWord", "at 10 quit now", "unexpected 'now' after quit"}),
    RowName{});

TEST(ScriptParseTest, OnePointerCannotMakeTwoDragsAtOnce) {
  std::string error;
  // Five moving frames from frame 10 take the press at 10, moves at 11 to 15 and the release at
  // 16. The pointer is therefore still busy at 16 and free at 17, which the next drag shows.
  EXPECT_FALSE(ParseScript("f", "at 10 drag 100 over 5\nat 16 drag 10 over 2\n", error));
  EXPECT_EQ(error, "f:2: drag overlaps the drag of line 1 (frames 10 to 16)");
  EXPECT_TRUE(ParseScript("f", "at 10 drag 100 over 5\nat 17 drag 10 over 2\n", error)) << error;
  EXPECT_FALSE(LoadScript("/nonexistent/flow.script", error));
  // A file that cannot be opened has no line to name, so the message carries just the path.
  EXPECT_EQ(error, "/nonexistent/flow.script: cannot open the script");
}

// --- playing -------------------------------------------------------------------------

class ScriptPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.LoadFile(std::string(RINGDROP_TEST_DIR) + "/platform/replay/fixture.json")) << h.error();
    // Set after the scene has loaded, so lines logged while loading are not collected and a test
    // can expect an empty list.
    Log::SetSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  // The sink captures this fixture, so it must go before the fixture is destroyed; otherwise a
  // later log line would write into a dead vector.
  void TearDown() override { Log::SetSink(nullptr); }
  // Adds the player to the engine but runs no frame. The fixture keeps its own pointer so that
  // failures can be read after the run.
  ScriptPlayer& Play(const std::string& text) {
    std::string error;
    auto s = ParseScript("t.script", text, error);
    EXPECT_TRUE(s) << error;
    player = std::make_shared<ScriptPlayer>(h.engine(), std::move(*s));
    h.engine().AddSystem(player);
    return *player;
  }
  void RunToEnd(int maxFrames = 500) {
    // Stops on quit, when the player has finished, or after maxFrames, so a script that gets stuck
    // cannot hang the test.
    for (int i = 0; i < maxFrames && !h.engine().quitRequested() && !player->finished(); ++i) h.Step();
    // Has to follow the loop: actions whose frame did not come are known only once the run is
    // over, and they count as failures too.
    player->ReportUnreached(h.engine());
  }
  // Declared first and so destroyed last: the fixture's pointer to the player is released before
  // the engine the player was built with.
  Harness h;
  std::shared_ptr<ScriptPlayer> player;
  std::vector<std::string> lines;
};

TEST_F(ScriptPlayerTest, TheFlowPressesDragsPausesMovesTheClockAndPasses) {
  std::string error;
  auto s = LoadScript(std::string(RINGDROP_TEST_DIR) + "/platform/replay/flow.script", error);
  ASSERT_TRUE(s) << error;
  player = std::make_shared<ScriptPlayer>(h.engine(), std::move(*s));
  h.engine().AddSystem(player);
  // The starting time is noted before any frame runs, because the clock is checked as a
  // difference.
  std::int64_t ticks = h.device().NowTicks();
  auto* probe = h.Get<UiDragProbe>("DragSurface");
  auto* flow = h.Get<ReplayFlow>("Flow");

  RunToEnd();
  // The first collected line is added to the message, so a failing flow names the script line at
  // fault.
  EXPECT_EQ(player->failures(), 0) << (lines.empty() ? "" : lines[0]);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(h.engine().time.frameCount, 40) << "quit ends the run after its frame";
  EXPECT_EQ(flow->plays, 1);
  // Two drags: press frame plus one call per moving frame each; the axis adds up exactly.
  EXPECT_EQ(probe->drags, 11 + 5);
  // The drags go 120 pixels one way and 60 back, so the sum is 60 pixels times the sensitivity; a
  // lost or repeated move would change it.
  EXPECT_FLOAT_EQ(probe->axisSum, (120 - 60) * Input::Sensitivity());
  EXPECT_FALSE(Input::GetMouseButton(0)) << "released at the end of each drag";
  EXPECT_EQ(flow->pauses, (std::vector<bool>{true, false}));
  // Exact equality: the clock line must move the device by one day and the frames themselves must
  // add nothing.
  EXPECT_EQ(h.device().NowTicks() - ticks, 86400 * kTicksPerSecond);
  EXPECT_FALSE(h.device().reachable);
}

TEST_F(ScriptPlayerTest, FailedChecksAndImpossibleActionsEachPrintOneLine) {
  // Ten lines give nine failures, since quit itself succeeds. The two drags are far enough apart
  // to parse: the first lets go at frame 7 and the next starts at 9.
  Play(
      "at 2 expect-text Label \"nope\"\n"
      "at 2 expect StartButton inactive\n"
      "at 2 expect Nobody active\n"
      "at 3 press Missing\n"
      "at 3 press Label\n"
      "at 3 press LockedButton\n"
      "at 4 drag 10 over 2 on Ghost\n"
      "at 9 drag 10 over 2 on Label\n"  // under the label lies the surface: not on a canvas target
      "at 20 quit\n"
      "at 30 expect Label active\n");
  RunToEnd();
  // The whole list is compared, so a failure printed twice, out of order or not at all is caught.
  // Later lines still run after an earlier one fails.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "t.script:1: expect-text Label: \"nope\" expected, \"ready\" found",
                       "t.script:2: expect StartButton inactive: it is active",
                       "t.script:3: expect Nobody active: no object of that name",
                       "t.script:4: press Missing: no active object of that name",
                       "t.script:5: press Label: it has no button",
                       "t.script:6: press LockedButton: the button is not interactable",
                       "t.script:7: drag on Ghost: no active object of that name",
                       "t.script:8: drag on Label: its centre is covered by DragSurface",
                       "t.script:10: not reached: the run ended at frame 20",
                   }));
  EXPECT_EQ(player->failures(), 9);
  // The refused presses must have no effect on the game besides their message.
  EXPECT_EQ(h.Get<ReplayFlow>("Flow")->plays, 0);
}

TEST_F(ScriptPlayerTest, APressInTheSameFrameAsACheckComesFirst) {
  // The check is written first on purpose, so file order alone would read the label too early and
  // fail. The doubled backslash passes \n to the script, where the parser decodes it into the line
  // break PlayGame writes.
  Play("at 1 expect-text Label \"playing\\n1\"\nat 1 press StartButton\nat 2 quit\n");
  RunToEnd();
  EXPECT_EQ(player->failures(), 0) << (lines.empty() ? "" : lines[0]);
}

// A device that offers no controls (a browser page's) refuses clock and network lines, one line each.
TEST(ScriptPlayerDeviceTest, ClockAndNetworkFailOnADeviceThatCannotBeSteered) {
  // Overrides just the data directory and reachability, leaving the base class to answer for clock
  // and network control.
  class FixedDevice : public Device {
   public:
    std::string DataDirectory() override { return "."; }
    bool IsReachable() override { return true; }
  } device;
  Engine engine(device);
  // Any scene name gives a bare scene, so the engine can run without a scene file.
  engine.SetSceneFactory([](Engine& e, const std::string& n, std::string&) { return std::make_unique<Scene>(e, n); });
  std::string error;
  ASSERT_TRUE(engine.LoadSceneNow("Empty", error)) << error;
  auto s = ParseScript("t.script", "at 1 clock +3600\nat 1 network off\n", error);
  ASSERT_TRUE(s) << error;
  auto player = std::make_shared<ScriptPlayer>(engine, std::move(*s));
  engine.AddSystem(player);
  std::vector<std::string> lines;
  Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  // Both actions are set for frame 1, so a single frame is enough.
  engine.Frame(Harness::kFrameSeconds);
  // The sink holds a reference to the local vector, so it is removed as soon as the frame is done.
  Log::SetSink(nullptr);
  EXPECT_EQ(player->failures(), 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"t.script:1: clock: this device's clock cannot be moved",
                                             "t.script:2: network: this device's network cannot be set"}));
}

// --- the command line ------------------------------------------------------------------

TEST(ScriptCliTest, ABadLineStopsTheRunBeforeItStartsWithExitTwo) {
  TempDir dir;
  std::string path = dir.path() + "/bad.script";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // game opens it.
  std::ofstream(path) << "at 1 quit\n\nat 3 jump\n";
  RunResult r = RunGame({"--headless", "--data-dir", dir.path(), "--script", path});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(
      r.err,
      path + ":3: unknown action 'jump' (press, drag, pause, resume, clock, network, expect, expect-text, quit)\n");
  RunResult missing = RunGame({"--headless", "--data-dir", dir.path(), "--script", dir.path() + "/none.script"});
  EXPECT_EQ(missing.exitCode, 2);
  // A directory reads as an empty script that would run and pass.
  RunResult directory = RunGame({"--headless", "--data-dir", dir.path(), "--script", dir.path()});
  // Refused with the same exit code as a script that does not parse.
  EXPECT_EQ(directory.exitCode, 2);
  EXPECT_EQ(directory.err, dir.path() + ": not a script file (a directory or other non-regular file)\n");
}

TEST(ScriptCliTest, AFailedCheckMakesTheRunExitOne) {
  TempDir dir;
  std::string pass = dir.path() + "/pass.script", fail = dir.path() + "/fail.script";
  // This script has no quit line, so exit code 0 also shows that the run ends by itself once the
  // last action is done.
  std::ofstream(pass) << "at 5 expect Manager active\n";
  std::ofstream(fail) << "at 5 expect Manager inactive\nat 6 quit\n";
  RunResult ok = RunGame({"--headless", "--data-dir", dir.path(), "--seed", "1", "--script", pass});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  RunResult bad = RunGame({"--headless", "--data-dir", dir.path(), "--seed", "1", "--script", fail});
  // One means the script ran and a check failed; two is kept apart for a script that could not be
  // started.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find(fail + ":1: expect Manager inactive: it is active\n"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace rd::test
