// Whole flows end to end: the game binary replays each script in tests/flows headless,
// on a data directory of its own, and must finish with every check met.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "game/persist/save_file.h"
#include "harness/case_names.h"
#include "harness/harness.h"
#include "harness/run_binary.h"

namespace {

struct Flow {
  const char* name;
  const char* script;
  /// Crystals of a save written before the run; negative for a first start with no file.
  int crystals;
  /// What the save must hold afterwards.
  void (*check)(const persist::Sohraniatel&);
};

class FlowScript : public ::testing::TestWithParam<Flow> {};

TEST_P(FlowScript, RunsToTheEndWithEveryCheckMet) {
  const Flow& f = GetParam();
  rd::test::TempDir data;
  if (f.crystals >= 0) {
    persist::Sohraniatel r;
    r.CristalCountSave = f.crystals;
    ASSERT_TRUE(persist::WriteSaveFile(data.path(), r).ok);
  }
  const std::string script = std::string(RINGDROP_TEST_DIR) + "/flows/" + f.script;
  rd::test::RunResult r = rd::test::RunGame({"--headless", "--script", script, "--data-dir", data.path()});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  // The run left a save behind that the reader accepts.
  persist::SaveReadResult s = persist::ReadSaveFileAt(persist::SaveFilePath(data.path()));
  ASSERT_EQ(s.status, persist::SaveReadStatus::Loaded) << s.error;
  f.check(s.record);
}

void AfterPause(const persist::Sohraniatel& r) {
  EXPECT_EQ(r.LevelSave, 0);
  EXPECT_FALSE(r.RestartGameBoolSave);
  EXPECT_FALSE(r.NextLevelBoolSave);
}

void AfterToggles(const persist::Sohraniatel& r) {
  EXPECT_FALSE(r.OffMusicSave);  // pressed twice
  EXPECT_TRUE(r.OffSoundSave);   // pressed once
  EXPECT_FALSE(r.OffVibroSave);  // pressed twice
  EXPECT_EQ(r.LangSystemSave, std::optional<std::string>("English"));
  EXPECT_TRUE(r.UserLangSave);
}

void AfterPurchase(const persist::Sohraniatel& r) {
  EXPECT_EQ(r.CristalCountSave, 0);
  EXPECT_TRUE(r.PaidBallSaveNew[6]);
  EXPECT_TRUE(r.ActiveBallSaveNew[6]);
  EXPECT_FALSE(r.ActiveBallSaveNew[0]);
  EXPECT_EQ(r.BallSkinSave, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, FlowScript,
    ::testing::Values(Flow{"ColdStartPlayPause", "cold_start_play_pause.script", -1, AfterPause},
                      Flow{"FirstStartTogglesLanguage", "first_start_toggles_language.script", -1, AfterToggles},
                      Flow{"BuySkinWith300Crystals", "buy_skin_with_300_crystals.script", 300, AfterPurchase}),
    rd::test::RowName{});

TEST(FlowScriptFailure, AFailedCheckMakesTheRunFail) {
  rd::test::TempDir data;
  const std::string path = data.path() + "/wrong.script";
  std::ofstream(path) << "at 2 expect-text LevelNowText \"7\"\nat 3 quit\n";
  rd::test::RunResult r = rd::test::RunGame({"--headless", "--script", path, "--data-dir", data.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("\"7\" expected, \"1\" found"), std::string::npos) << r.err;
}

}  // namespace
