/*
 * Runs the game's executable as a child process and checks what a shell user meets: the exit code
 * and the exact text on stdout and stderr. Exit 2 goes with a command line or environment that
 * gives the game no way to start, exit 1 with a file, lock or asset folder that lets it down.
 * Tests prepare temporary directories, start the game on them, then read the streams and, where it
 * matters, what is left on disk. Tests that damage an asset work on a copy of the asset folder and
 * point the child at it through RINGDROP_ASSETS.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness/case_names.h"
#include "harness/harness.h"
#include "harness/run_binary.h"
#include "platform/device/instance_lock.h"
#include "ringdrop_version.h"

namespace rd::test {
namespace {

// Without a newline find gives npos and substr then returns the whole string, so an unterminated
// or empty output is handled as well.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// One refused command line. `line` is the whole first line of stderr, compared by equality, so a
// change of wording in the game has to be made here too.
struct BadFlag {
  const char* name;
  std::vector<std::string> args;
  const char* line;
};

class BadFlagTest : public ::testing::TestWithParam<BadFlag> {};

// The message must come first and alone on its line; the usage may stand anywhere in stderr.
TEST_P(BadFlagTest, PrintsOneLineAndTheUsageAndExitsTwo) {
  RunResult r = RunGame(GetParam().args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(FirstLine(r.err), GetParam().line);
  EXPECT_NE(r.err.find("usage: ringdrop"), std::string::npos);
}

// 2147483648 is one more than the largest 32-bit int, so that row checks that the value is refused
// rather than wrapped to a negative count. The rows that put a flag where a value or FILE belongs
// check that a word starting with dashes is not taken for one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFlagTest,
    ::testing::Values(
        BadFlag{"UnknownOption", {"--bogus"}, "ringdrop: unknown option '--bogus'"},
        BadFlag{"FramesInWords", {"--frames", "ten"}, "ringdrop: --frames expects a whole number above 0, got 'ten'"},
        BadFlag{"FramesZero", {"--frames", "0"}, "ringdrop: --frames expects a whole number above 0, got '0'"},
        BadFlag{"SeedWithoutValue", {"--seed"}, "ringdrop: --seed needs a value"},
        BadFlag{"UnknownSaveCommand", {"save", "wipe"}, "ringdrop: unknown save command (expected: save show [FILE])"},
        BadFlag{"RunCheckWithoutFile", {"run", "check"}, "ringdrop: unknown run command (expected: run check FILE)"},
        BadFlag{"RunCheckWithAFlagForFile",
                {"run", "check", "--headless"},
                "ringdrop: unknown run command (expected: run check FILE)"},
        // A forgotten value must not swallow the next flag as a directory name.
        BadFlag{"DataDirSwallowingAFlag", {"--data-dir", "--headless"}, "ringdrop: --data-dir needs a value"},
        BadFlag{"SaveShowDataDirSwallowingAFlag",
                {"save", "show", "--data-dir", "--headless"},
                "ringdrop: --data-dir needs a value"},
        BadFlag{
            "SaveShowHeadless", {"save", "show", "--headless"}, "ringdrop: unknown option '--headless' for save show"},
        BadFlag{"LevelsBeyondInt",
                {"--levels", "2147483648"},
                "ringdrop: --levels expects a whole number above 0 up to 2147483647, got '2147483648'"},
        BadFlag{"LangCode",
                {"--lang", "ru"},
                "ringdrop: --lang expects a language name such as English, Russian or "
                "ChineseTraditional, got 'ru'"},
        BadFlag{"ScreenshotHeadless",
                {"--headless", "--screenshot", "x.png"},
                "ringdrop: --screenshot draws a frame, which --headless does not do (leave --headless "
                "out)"}),
    RowName{});

// A recorded run replays to its score from the command line; what cannot be read or does not
// hold up is one line and exit 1.
TEST(CliTest, RunCheckReplaysARunFileOrSaysWhyNot) {
  // The output repeats the path as it was given, so the expected text is built from the same
  // string. A change to the simulation that makes this recording play out differently fails here
  // and needs a new recording or new numbers.
  const std::string kept = std::string(RINGDROP_TEST_DIR) + "/game/runs/bot-level12.run";
  RunResult good = RunGame({"run", "check", kept});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out, kept + ": level 12, 2120 frames, score 520\n");

  TempDir dir;
  const std::string cut = dir.path() + "/cut.run";
  {
    // Both files are binary, as newline translation would alter the bytes on some platforms. The
    // output stream is a temporary, destroyed at the end of its statement, so the half file is
    // flushed and closed before the child opens it.
    std::ifstream in(kept, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  RunResult damaged = RunGame({"run", "check", cut});
  EXPECT_EQ(damaged.exitCode, 1);
  // rfind from position 0 can match only at 0, which makes this a test for the prefix.
  EXPECT_EQ(damaged.err.rfind(cut + ": refused: ", 0), 0u) << damaged.err;
  // The first newline is also the last character, so there is exactly one line. An empty string
  // would pass too, since size() - 1 then wraps to npos; the prefix check above excludes that.
  EXPECT_EQ(damaged.err.find('\n'), damaged.err.size() - 1) << "one line: " << damaged.err;

  RunResult missing = RunGame({"run", "check", dir.path() + "/none.run"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "ringdrop: cannot read run file " + dir.path() + "/none.run\n");
}

// Help that was asked for goes to stdout with exit 0, while the usage after a bad flag goes to
// stderr with exit 2.
TEST(CliTest, HelpListsTheOptions) {
  RunResult help = RunGame({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--data-dir DIR"), std::string::npos);
}

TEST(CliTest, VersionPrintsTheBuildsVersion) {
  RunResult version = RunGame({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(FirstLine(version.out), std::string("ringdrop ") + RINGDROP_VERSION);
}

TEST(CliTest, HeadlessRunStartsOnTheLoadingSceneAndExitsCleanly) {
  TempDir data;
  // --frames bounds the run, so the child ends by itself with no window to close.
  RunResult r = RunGame({"--headless", "--frames", "120", "--data-dir", data.path(), "--seed", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Maps each regular file's full path to its bytes, so comparing two snapshots of one directory
// finds files added, removed or changed. Empty directories and time stamps go unnoticed.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  return files;
}

// Crystals fall where the generator puts them: the count tells two runs' draws apart.
TEST(CliTest, HeadlessRunsWithoutASeedRepeatThemselves) {
  // Each call plays in a fresh data directory; in a shared one the second run would go on from the
  // first one's save and end with another count. The checks inside are EXPECT because gtest's
  // ASSERT macros return void and cannot stand in a lambda that returns a value.
  auto crystalsAfterEightLevels = [] {
    TempDir data;
    RunResult run = RunGame({"--headless", "--autoplay", "--levels", "8", "--data-dir", data.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    RunResult show = RunGame({"save", "show", "--data-dir", data.path()});
    // Takes the printed save from the key to the end of its line, so key and value are compared
    // together.
    const std::size_t at = show.out.find("\"CristalCountSave\"");
    return at == std::string::npos ? std::string("none") : FirstLine(show.out.substr(at));
  };
  const std::string first = crystalsAfterEightLevels();
  // Two runs that both lack the key would agree on "none", so that has to be ruled out before the
  // comparison means anything.
  EXPECT_NE(first, "none");
  EXPECT_EQ(crystalsAfterEightLevels(), first);
}

TEST(CliTest, ABrokenSceneFileEndsTheRunWithOneLineAndTouchesNothing) {
  TempDir assets, data;
  std::filesystem::copy(RINGDROP_ASSET_DIR, assets.path(), std::filesystem::copy_options::recursive);
  // Opening the stream truncates the copied world.json. The key fieldOfVeiw has to stay misspelt
  // both here and in the expected line, since an unknown field is what the test needs.
  std::ofstream(assets.path() + "/scenes/Main/world.json")
      << R"({"objects": [{"name": "Main Camera", "components": [{"type": "Camera", "fieldOfVeiw": 60}]}]})";
  std::filesystem::create_directories(data.path() + "/saves");
  std::ofstream(data.path() + "/saves/save.jtb") << "keep me";
  // Taken after the marker save is written, so the comparison at the end shows that the failed
  // start neither replaced it nor put a file beside it.
  auto before = Snapshot(data.path());

  RunResult r =
      RunGame({"--headless", "--frames", "30", "--data-dir", data.path()}, {"RINGDROP_ASSETS=" + assets.path()});
  EXPECT_NE(r.exitCode, 0);
  const std::string line = "world.json: object 'Main Camera', component Camera, field 'fieldOfVeiw': unknown field";
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  // The first and the last occurrence are the same one, so the error is not repeated by a second
  // layer that also reports it.
  EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "said once: " << r.err;
  EXPECT_EQ(Snapshot(data.path()), before);
}

TEST(CliTest, AMissingAnimationClipIsAStartUpErrorOfOneLine) {
  // Once, the level-passed text waited for its rise for ever and the level never ended.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"PassedTextRise", "(the Animator of 'PassedText' plays it)"},
      {"TextPlus", "(the game plays it)"},
  };
  // One clip is needed by an Animator in the scene and the other by the game itself, and the end
  // of the message tells which. Each pass copies the assets afresh, so only one clip is missing at
  // a time.
  for (const auto& [clip, user] : cases) {
    SCOPED_TRACE(clip);
    TempDir assets, data;
    std::filesystem::copy(RINGDROP_ASSET_DIR, assets.path(), std::filesystem::copy_options::recursive);
    const std::string path = assets.path() + "/animations/" + clip + ".json";
    std::filesystem::remove(path);
    RunResult r =
        RunGame({"--headless", "--frames", "30", "--data-dir", data.path()}, {"RINGDROP_ASSETS=" + assets.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, path + ": no such clip file " + user + "\n");
  }
}

TEST(CliTest, OneDataDirectoryIsOneGame) {
  TempDir data;
  {
    // The block's end destroys this lock, and the last run of the test depends on the directory
    // being free again by then.
    InstanceLock first;  // as a running game holds it
    std::string error;
    ASSERT_TRUE(first.Acquire(data.path(), error)) << error;
    RunResult second = RunGame({"--headless", "--frames", "5", "--data-dir", data.path()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "ringdrop: another ringdrop is already running on " + data.path() +
                              " (one data directory is one game)\n");
    // The refusal has to come before the game creates its saves folder, or a second start could
    // disturb the first one's data.
    EXPECT_FALSE(std::filesystem::exists(data.path() + "/saves")) << "the second one touched nothing";
  }
  RunResult after = RunGame({"--headless", "--frames", "5", "--data-dir", data.path()});
  EXPECT_EQ(after.exitCode, 0) << after.err;
}

TEST(CliTest, RunsThatHaveNowhereToGoSayWhyInOneLine) {
  // The entries of `env` are bare variable names here, where other tests pass NAME=value; the
  // expected messages speak of these variables as unset.
  struct Case {
    const char* name;
    std::vector<std::string> args, env;
    int exitCode;
    const char* line;
  };
  TempDir data;
  const std::vector<Case> cases = {
    {"no HOME, no XDG_DATA_HOME",
     {"--headless", "--frames", "5"},
     {"HOME", "XDG_DATA_HOME"},
     2,
     "ringdrop: neither XDG_DATA_HOME nor HOME is set, so there is no data directory; give one with --data-dir DIR"},
#if RINGDROP_BINARY_HAS_WINDOW
    {"a window without a display",
     {"--data-dir", data.path()},
     {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
     2,
     "ringdrop: no display (DISPLAY and WAYLAND_DISPLAY are unset); run with --headless, or render offscreen "
     "with --frames N or --screenshot FILE"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir cwd;
    // env -C changes the working directory before it starts the game, so RINGDROP_BINARY has to be
    // an absolute path. Each case gets a new empty directory, which makes any stray file written
    // there show up below.
    std::vector<std::string> argv{"env", "-C", cwd.path(), RINGDROP_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = RunProcess(argv, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, std::string(c.line) + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "nothing written where the game was started";
  }
}

// A binary copied out of the build tree finds its assets from where it stands: beside it, or
// in the installed layout's share folder, or where --assets says; with none it says so.
TEST(CliTest, ACopiedBinaryFindsItsAssetsFromWhereItStands) {
  namespace fs = std::filesystem;
  TempDir root, data;
  fs::create_directories(root.path() + "/bin");
  const std::string game = root.path() + "/bin/ringdrop";
  fs::copy_file(RINGDROP_BINARY, game);
  const std::vector<std::string> run = {game, "--headless", "--frames", "30", "--data-dir", data.path()};
  // Works on a copy of the base command, so an option added for one run is not carried into the
  // next.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv = run;
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProcess(argv, {"RINGDROP_ASSETS="});
  };

  // The order of the four set-ups matters: this run needs both default places to be empty, so it
  // comes before either is filled.
  RunResult none = with({});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(FirstLine(none.err), "ringdrop: no game assets (scenes/Main.json) in " + root.path() + "/bin/assets or " +
                                     root.path() + "/share/ringdrop/assets; give their folder with --assets DIR");
  EXPECT_EQ(none.err.find('\n'), none.err.size() - 1) << "one line: " << none.err;

  RunResult given = with({"--assets", RINGDROP_ASSET_DIR});
  EXPECT_EQ(given.exitCode, 0) << given.err;
  RunResult wrong = with({"--assets", data.path()});
  EXPECT_EQ(wrong.exitCode, 1);
  // The semicolon straight after the path shows that the folder given is the only one listed, with
  // no fall back to the default places.
  EXPECT_NE(wrong.err.find("in " + data.path() + ";"), std::string::npos) << wrong.err;

  fs::create_directories(root.path() + "/share/ringdrop");
  fs::copy(RINGDROP_ASSET_DIR, root.path() + "/share/ringdrop/assets", fs::copy_options::recursive);
  RunResult installed = with({});
  EXPECT_EQ(installed.exitCode, 0) << installed.err;
  // With the installed folder left in place, the last run could find its assets there and prove
  // nothing about the folder beside the binary.
  fs::remove_all(root.path() + "/share");

  fs::create_directory_symlink(RINGDROP_ASSET_DIR, root.path() + "/bin/assets");
  RunResult beside = with({});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
}

}  // namespace
}  // namespace rd::test
