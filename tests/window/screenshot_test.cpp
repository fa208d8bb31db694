// Screenshots of the game itself, run as the player would start it: the start screen in
// every language, both GL profiles, play after a few bounces, the store panel.
#include <gtest/gtest.h>

#include <fstream>

#include "harness/harness.h"
#include "window/window_test_util.h"

namespace rd {
namespace {

/// Runs the game for a screenshot and reads it back; fails the test on any fault.
test::Picture Shot(const test::TempDir& dir, const std::string& name, std::vector<std::string> args,
                   const std::vector<std::string>& env = {}) {
  std::string png = dir.path() + "/" + name + ".png";
  std::string data = dir.path() + "/data-" + name;
  // One seed for every shot: the run's ring colour and the crystals are drawn at random.
  std::vector<std::string> all{"--screenshot", png, "--data-dir", data, "--seed", "7"};
  all.insert(all.end(), args.begin(), args.end());
  test::ProcessResult r = test::RunGameWindowed(all, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string error;
  test::Picture p = test::ReadPng(png, error);
  EXPECT_TRUE(error.empty()) << name << ": " << error << "\n" << r.err;
  return p;
}

/// A real picture: the window's size, many colours, no colour covering nearly all of it.
void ExpectAPicture(const test::Picture& p, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(p.width, 540);
  EXPECT_EQ(p.height, 960);
  test::PictureStats s = test::Stats(p);
  EXPECT_GT(s.distinctColours, 200u);
  EXPECT_LT(s.commonestShare, 0.5);
}

std::string WriteScript(const test::TempDir& dir, const std::string& name, const std::string& text) {
  std::string path = dir.path() + "/" + name + ".rds";
  std::ofstream(path) << text;
  return path;
}

TEST(Screenshots, EveryLanguageChangesOnlyTheWordsOfTheStartScreen) {
  test::TempDir dir;
  const char* languages[] = {
      "English", "Russian", "Ukrainian", "German", "Polish", "Turkish", "ChineseSimplified", "ChineseTraditional",
      "Korean",  "Italian", "French",    "Greek"};
  test::Picture english;
  for (const char* lang : languages) {
    test::Picture p = Shot(dir, lang, {"--lang", lang, "--frames", "40"});
    ExpectAPicture(p, lang);
    if (english.pixels.empty()) {
      english = p;
    } else {
      // The words differ, the rest of the screen does not.
      double d = test::MeanDifference(english, p);
      EXPECT_GT(d, 0.05) << lang << " looks exactly like English";
      EXPECT_LT(d, 25.0) << lang;
    }
  }
}

TEST(Screenshots, BothGlProfilesDrawTheSameScreen) {
  test::TempDir dir;
  test::Picture gl = Shot(dir, "gl33", {"--frames", "20"}, {"MESA_GL_VERSION_OVERRIDE=3.3"});
  test::Picture es = Shot(dir, "gles30", {"--frames", "20"}, {"RINGDROP_GLES=1", "MESA_GLES_VERSION_OVERRIDE=3.0"});
  ExpectAPicture(gl, "GL 3.3 core");
  ExpectAPicture(es, "GLES 3.0");
  EXPECT_LT(test::MeanDifference(gl, es), 1.0);
}

TEST(Screenshots, PlayAfterAFewBouncesNoLongerShowsTheStartScreen) {
  test::TempDir dir;
  test::Picture start = Shot(dir, "start", {"--frames", "40"});
  std::string script = WriteScript(dir, "play", "at 10 press StartButton\nat 200 expect StartButton inactive\n");
  test::Picture play = Shot(dir, "play", {"--script", script});
  ExpectAPicture(play, "play");
  EXPECT_GT(test::MeanDifference(start, play), 2.0);  // the start screen is gone
}

TEST(Screenshots, TheStorePanelDrawsOverTheStartScreen) {
  test::TempDir dir;
  test::Picture start = Shot(dir, "start", {"--frames", "40"});
  std::string script = WriteScript(dir, "store", "at 10 press BallPanelButton\nat 40 expect BallPanel active\n");
  test::Picture store = Shot(dir, "store", {"--script", script});
  ExpectAPicture(store, "store");
  EXPECT_GT(test::MeanDifference(start, store), 5.0);
}

TEST(Screenshots, AnUnwritableFileIsAFailureThatSaysWhere) {
  test::TempDir dir;
  test::ProcessResult r =
      test::RunGameWindowed({"--screenshot", "/nonexistent-dir/shot.png", "--frames", "2", "--data-dir", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("/nonexistent-dir/shot.png"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rd
