// Start-up of a run on the real Main scene: the cold start and the screen it chooses.
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>

#include "game/economy/Store.h"
#include "game/names.h"
#include "harness/failing_writes.h"
#include "harness/main_game.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/scene/engine.h"

namespace rd::test {
namespace {

TEST_F(MainScene, ColdStartShowsTheStartScreenOfLevelOneAndWritesTheFirstFile) {
  ASSERT_FALSE(std::filesystem::exists(persist::SaveFilePath(h.dataDir())));
  Start();
  EXPECT_EQ(h.engine().time.timeScale, 1.3f);
  EXPECT_EQ(server->LevelNowText->text, "1");
  EXPECT_EQ(server->LevelNextText->text, "2");
  EXPECT_EQ(server->ScoreTextGame->text, "0");
  EXPECT_EQ(server->RecordText->text, "0");
  EXPECT_EQ(server->CristalText->text, "0");
  for (auto& o : server->ObjectsInGame) EXPECT_FALSE(Shown(o)) << o->name;
  EXPECT_TRUE(Shown(server->GrayPanel));
  EXPECT_TRUE(Shown(server->StartButton));
  EXPECT_TRUE(Shown(server->SettingGui[0]));
  EXPECT_FALSE(Shown(server->Hand));
  EXPECT_EQ(server->WhiteBar->fillAmount, 0.0f);
  EXPECT_TRUE(audio->MainTheme->isPlaying());
  // From its beginning: the audio system has played one frame of it since.
  EXPECT_NEAR(audio->MainTheme->time(), 0.0f, 1.5f * rd::test::Harness::kFrameSeconds);
  EXPECT_TRUE(h.scene().FindAllWithTag(names::kBall).empty());
  EXPECT_EQ(server->TargetCamera, CameraY());

  // One ring of nine segments and a trampoline over one platform.
  EXPECT_EQ(TowerPieces(names::kSegment).size(), 9u);
  EXPECT_EQ(TowerPieces(names::kTramplin).size(), 1u);
  EXPECT_EQ(TowerPieces(names::kPlatform).size(), 1u);
  EXPECT_EQ(server->BarFloat, 10.0f);
  EXPECT_EQ(server->CountTowersServer, 1);
  EXPECT_EQ(save->LetChanceLoad, 9);
  EXPECT_EQ(save->LevelMultipillerLoad, 4);
  EXPECT_EQ(save->CountTowersLoad, 1);

  persist::Sohraniatel f = ReadFile();
  EXPECT_TRUE(f.SaveOldInfoSave);
  EXPECT_EQ(f.LetChanceSave, 9);
  EXPECT_EQ(f.LevelMultipillerSave, 4);
  EXPECT_EQ(f.CountTowersSave, 1);
  EXPECT_FALSE(f.NextLevelBoolSave);
  EXPECT_FALSE(f.RestartGameBoolSave);
  // The store's first-start set-up ran in the same start-up: slot 0 owned and in use,
  // the three daily skins one, two and three days ahead.
  EXPECT_TRUE(f.FirstTimeSave);
  EXPECT_TRUE(f.PaidBallSaveNew[0]);
  EXPECT_TRUE(f.ActiveBallSaveNew[0]);
  const std::int64_t now = h.device().NowTicks();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f.DayActiveSave[k], now + (k + 1) * 24 * 3600 * rd::kTicksPerSecond) << k;
  EXPECT_EQ(f.LangSystemSave, std::optional<std::string>("English"));
}

TEST_F(MainScene, AnUnreadableSaveIsKeptAsideAndTheGameStartsAfresh) {
  std::filesystem::create_directories(persist::SaveDirPath(h.dataDir()));
  std::ofstream(persist::SaveFilePath(h.dataDir()), std::ios::binary) << "\x01\x02 broken";
  Start();
  EXPECT_EQ(server->LevelNowText->text, "1");
  EXPECT_TRUE(Shown(server->StartButton));
  EXPECT_TRUE(ReadFile().SaveOldInfoSave);  // a fresh first file
  int aside = 0;
  for (auto& e : std::filesystem::directory_iterator(persist::SaveDirPath(h.dataDir())))
    aside += e.path().filename().string().find("unreadable") != std::string::npos;
  EXPECT_EQ(aside, 1);
  Press("StartButton");
  EXPECT_EQ(h.scene().FindAllWithTag(names::kBall).size(), 1u);
}

TEST_F(MainScene, ASaveNoPlayCouldWriteOrAPipeInItsPlaceIsAFirstStartWithOneLine) {
  // A flipped bit in the ring count once made a tower of thousands of rings (minutes of
  // cloning, then an allocation failure); a pipe made the start-up wait for a writer.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"ring count of 65538", [this] { WriteSave(SaveAt(2, 4, 65538, 7)); }},
      {"a pipe",
       [this] {
         std::filesystem::create_directories(persist::SaveDirPath(h.dataDir()));
         ASSERT_EQ(::mkfifo(persist::SaveFilePath(h.dataDir()).c_str(), 0600), 0);
       }},
  };
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    std::error_code ec;
    std::filesystem::remove_all(persist::SaveDirPath(h.dataDir()), ec);
    plant();
    std::vector<std::string> lines;
    rd::Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
    Start();
    rd::Log::SetSink(nullptr);
    EXPECT_EQ(server->LevelNowText->text, "1");
    EXPECT_TRUE(Shown(server->StartButton));
    EXPECT_EQ(TowerPieces(names::kPlatform).size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("save unreadable"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("kept as"), std::string::npos) << lines[0];
    EXPECT_TRUE(ReadFile().SaveOldInfoSave);
  }
}

TEST_F(MainScene, IntsFromTheSaveWrapAtBothEndsInsteadOfOverflowing) {
  // The record's format wraps its ints; the game does the same (the sanitized build fails on
  // anything undefined here).
  persist::Sohraniatel top = SaveAt(INT_MAX, 4, 1, 7);
  top.CristalCountSave = INT_MAX;
  WriteSave(top);
  Start();
  EXPECT_EQ(server->LevelNowText->text, "-2147483648");
  EXPECT_EQ(server->LevelNextText->text, "-2147483647");
  manager->GetComponent<Store>()->ExtraCristalAds();  // the +20 button
  EXPECT_EQ(save->CristalCountLoad, INT_MIN + 19);
  Press("StartButton");
  server->PassedTLevel();
  // The level-passed text shows the level just passed and, risen, ends the level.
  ASSERT_TRUE(h.StepUntil([&] { return save->LevelLoad != INT_MAX; }, 600));
  EXPECT_EQ(save->LevelLoad, INT_MIN);
  EXPECT_EQ(ReadFile().LevelSave, INT_MIN);

  // And from the bottom: a level of INT_MIN goes on to INT_MIN + 1 like any other.
  WriteSave(SaveAt(INT_MIN, 4, 1, 7));
  Start();
  EXPECT_EQ(server->LevelNowText->text, "-2147483647");
  Press("StartButton");
  server->PassedTLevel();
  server->SaveParametrs();
  EXPECT_EQ(ReadFile().LevelSave, INT_MIN + 1);
}

TEST_F(MainScene, AFailingDiskNeverStopsPlay) {
  // Every write fails: the disk is full.
  rd::test::FailingWrites full;
  ASSERT_TRUE(full.ok());
  Start();
  EXPECT_FALSE(save->lastSaveOk_);
  EXPECT_TRUE(Shown(server->StartButton));
  Press("StartButton");
  h.Step(10);
  EXPECT_TRUE(Shown(server->ObjectsInGame[0]));
  EXPECT_FALSE(std::filesystem::exists(persist::SaveFilePath(h.dataDir())));
}

TEST_F(MainScene, StartAfterARestartOrNextLevelGoesStraightToPlayWithTheMusicWhereItWas) {
  for (bool next : {false, true}) {
    SCOPED_TRACE(next ? "next level" : "restart");
    persist::Sohraniatel r = SaveAt(2, 4, 1, 7);
    r.NextLevelBoolSave = next;
    r.RestartGameBoolSave = !next;
    r.PlayMusicTimeSave = 21.25f;
    WriteSave(r);
    Start();
    for (auto& o : server->ObjectsInGame) EXPECT_TRUE(Shown(o)) << o->name;
    EXPECT_FALSE(Shown(server->GrayPanel));
    EXPECT_FALSE(Shown(server->StartButton));
    for (auto& o : server->SettingGui) EXPECT_FALSE(Shown(o)) << o->name;
    EXPECT_FALSE(Shown(server->Hand));  // not the first level
    EXPECT_NEAR(audio->MainTheme->time(), 21.25f, 1.5f * rd::test::Harness::kFrameSeconds);
    EXPECT_TRUE(audio->MainTheme->isPlaying());
    EXPECT_EQ(h.scene().FindAllWithTag(names::kBall).size(), 1u);
    EXPECT_EQ(server->LevelNowText->text, "3");
    persist::Sohraniatel f = ReadFile();
    EXPECT_FALSE(f.NextLevelBoolSave);
    EXPECT_FALSE(f.RestartGameBoolSave);
  }
}

TEST_F(MainScene, MusicOffStillPlaysTheThemeMuted) {
  persist::Sohraniatel r = SaveAt(0, 4, 1, 9);
  r.OffMusicSave = true;
  WriteSave(r);
  Start();
  EXPECT_TRUE(audio->MainTheme->isPlaying());
  EXPECT_TRUE(audio->MainTheme->mute);
  EXPECT_FALSE(audio->Win->mute);
}

}  // namespace
}  // namespace rd::test
