// The screens of a run: which elements each operation shows and hides, pause, restart
// and next level, on the real Main scene.
#include <fstream>
#include <iterator>

#include "game/names.h"
#include "harness/failing_writes.h"
#include "harness/main_game.h"
#include "platform/core/log.h"
#include "platform/scene/engine.h"

namespace rd::test {
namespace {

// '+' shown, '-' hidden, '.' untouched, for ObjectsInGame 0-5 and SettingGui 0-6.
struct Visibility {
  // One character per element, read by array index, so each string has to be as long as its array.
  const char* objectsInGame;
  const char* settingGui;
};

class FlowTest : public MainScene {
 protected:
  // The whole save file as raw bytes, for comparing it before and after failed writes. A file that
  // can't be opened gives an empty vector.
  std::vector<std::uint8_t> Bytes() const {
    std::ifstream in(persist::SaveFilePath(h.dataDir()), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  /// Sets every element of both arrays to a known mix, so "untouched" can be seen.
  void Mix() {
    // Even indexes shown here, odd ones in SettingGui below. ExpectVisibility reads '.' by the
    // same parity, so the two have to change together.
    for (std::size_t i = 0; i < server->ObjectsInGame.size(); ++i) server->ObjectsInGame[i]->SetActive(i % 2 == 0);
    for (std::size_t i = 0; i < server->SettingGui.size(); ++i) server->SettingGui[i]->SetActive(i % 2 == 1);
  }
  // Holds only if Mix ran just before the operation. For GameOver, "....--" expects 0 and 2 shown,
  // 1 and 3 hidden as mixed, and 4, which the mix had shown, now hidden.
  void ExpectVisibility(const Visibility& v) {
    for (std::size_t i = 0; i < server->ObjectsInGame.size(); ++i) {
      const char c = v.objectsInGame[i];
      const bool want = c == '+' || (c == '.' && i % 2 == 0);
      EXPECT_EQ(server->ObjectsInGame[i]->activeSelf(), want) << "ObjectsInGame " << i;
    }
    for (std::size_t i = 0; i < server->SettingGui.size(); ++i) {
      const char c = v.settingGui[i];
      const bool want = c == '+' || (c == '.' && i % 2 == 1);
      EXPECT_EQ(server->SettingGui[i]->activeSelf(), want) << "SettingGui " << i;
    }
  }
};

TEST_F(FlowTest, EachOperationShowsAndHidesItsRowOfTheTable) {
  struct Row {
    const char* what;
    // A member pointer lets one loop drive all the operations on whichever Server the latest Start
    // has bound.
    void (Server::*op)();
    Visibility want;
  };
  const Row rows[] = {
      {"PlayGame", &Server::PlayGame, {"++++++", "-------"}},
      {"GameOver", &Server::GameOver, {"....--", "+++++.."}},
      {"SecondChance", &Server::SecondChance, {"....++", "-----.."}},
      {"PassedTLevel", &Server::PassedTLevel, {"------", "......."}},
      {"SaveParametrs", &Server::SaveParametrs, {"......", "+++++++"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row gets a freshly loaded scene. Mix has to follow, because loading replaces the
    // objects and would undo it.
    Start();
    Mix();
    Server& s = *server;  // `server->*op` trips GCC's vptr check with a false report
    (s.*r.op)();
    ExpectVisibility(r.want);
  }
}

TEST_F(FlowTest, PlayGameHidesTheStartScreenSpawnsTheBallAndClearsTheFlags) {
  Start();
  // Read before the press, because the height of the new ball is measured from it.
  const float camera = CameraY();
  Press("StartButton");
  EXPECT_FALSE(Shown(server->StartButton));
  EXPECT_FALSE(Shown(server->GrayPanel));
  EXPECT_TRUE(Shown(server->Hand));  // the first level
  std::vector<rd::GameObject*> balls = h.scene().FindAllWithTag(names::kBall);
  // An assertion rather than an expectation: the lines below index the first ball.
  ASSERT_EQ(balls.size(), 1u);
  const rd::Vector3 b = balls[0]->transform()->position();
  const rd::Vector3 t = server->Ball->transform()->position();
  // The ball takes x and z from the Ball object, but its height is 1.5 below the camera.
  EXPECT_EQ(b, (rd::Vector3{t.x, camera - 1.5f, t.z}));
  EXPECT_EQ(balls[0]->transform()->rotation(), rd::Quaternion::Identity());
  EXPECT_EQ(balls[0]->parent(), nullptr);
  persist::Sohraniatel f = ReadFile();
  EXPECT_FALSE(f.NextLevelBoolSave);
  EXPECT_FALSE(f.RestartGameBoolSave);
}

TEST_F(FlowTest, HandShownOnlyOnTheFirstLevel) {
  // Stored levels count from 0, so 1 is the second level, labelled "2".
  WriteSave(SaveAt(1, 4, 1, 8));
  Start();
  Press("StartButton");
  EXPECT_FALSE(Shown(server->Hand));
}

TEST_F(FlowTest, GameOverOffersTheSecondChanceOnceAndLeavesTheBallToItsCaller) {
  Start();
  Press("StartButton");
  // Called directly, with no crash before it, so the live ball must still be there afterwards.
  server->GameOver();
  EXPECT_TRUE(Shown(server->RestartButton));
  EXPECT_TRUE(Shown(server->SecondChanceButton));  // the placement is ready by default
  EXPECT_FALSE(Shown(server->Hand));
  // Marks the offer of this run as made. It stays set until a new run, which is why the later call
  // below shows no button.
  EXPECT_TRUE(server->SecondChanceBool);
  EXPECT_EQ(h.scene().FindAllWithTag(names::kBall).size(), 1u);
  EXPECT_EQ(h.device().vibrations, (std::vector<std::int64_t>{100}));
  EXPECT_EQ(audio->Crash->playCount(), 1);
  // A later game over of the same run makes no new offer.
  server->SecondChanceButton->SetActive(false);
  // The button was hidden by hand just above, so a repeated offer would show up here.
  server->GameOver();
  EXPECT_FALSE(Shown(server->SecondChanceButton));
}

TEST_F(FlowTest, PauseDuringPlayFreezesBehindTheOverlayUntilContinue) {
  Start();
  Press("StartButton");
  RemoveBall();
  h.Step();
  for (bool paused : {true, false}) {  // pausing and resuming alike
    SCOPED_TRACE(paused ? "paused" : "resumed");
    h.engine().SetAppPaused(paused);
    // Returning to the app doesn't resume play: the scale stays 0 and the overlay stays up in both
    // rounds, until ContinueButton is pressed.
    EXPECT_EQ(h.engine().time.timeScale, 0.0f);
    EXPECT_TRUE(Shown(server->GrayPanel));
    EXPECT_TRUE(Shown(server->ContinueButton));
  }
  // Frozen: a camera step asked for now does not move the camera.
  const float y = CameraY();
  server->CheckUp = true;
  h.Step(30);
  EXPECT_EQ(CameraY(), y);
  // The request is taken up even while frozen: the target drops by 1 at once, and just the
  // movement towards it waits for game time.
  EXPECT_EQ(server->TargetCamera, y - 1.0f);
  EXPECT_FALSE(ReadFile().OffMusicSave);  // nothing saved at a pause (the file is as PlayGame left it)
  Press("ContinueButton");
  EXPECT_EQ(h.engine().time.timeScale, 1.3f);
  EXPECT_FALSE(Shown(server->GrayPanel));
  EXPECT_FALSE(Shown(server->ContinueButton));
  h.Step();
  // One frame is enough to see the camera move, because the target set during the freeze is still
  // waiting below it.
  EXPECT_LT(CameraY(), y);
}

TEST_F(FlowTest, PauseOnTheMenuScreensChangesNothing) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can't capture and get the fixture as their argument
    // instead.
    void (*enter)(FlowTest&);
  };
  const Case cases[] = {
      {"start screen", [](FlowTest&) {}},
      {"game over",
       [](FlowTest& t) {
         t.Press("StartButton");
         t.server->GameOver();
       }},
      {"ball panel over the start screen", [](FlowTest& t) { t.Press("BallPanelButton"); }},
      {"end of level",
       [](FlowTest& t) {
         t.Press("StartButton");
         t.server->PassedTLevel();
         t.server->SaveParametrs();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    c.enter(*this);
    // Taken after entering the screen, since the panel differs between screens. The pause has to
    // leave it as it was, shown or hidden.
    const bool gray = Shown(server->GrayPanel);
    h.engine().SetAppPaused(true);
    h.engine().SetAppPaused(false);
    EXPECT_EQ(h.engine().time.timeScale, 1.3f);
    EXPECT_EQ(Shown(server->GrayPanel), gray);
    EXPECT_FALSE(Shown(server->ContinueButton));
  }
}

TEST_F(FlowTest, ContinueSetsTheTimeScaleEvenWithoutAPause) {
  Start();
  // Neither frozen nor the normal 1.3, so the result shows that ContinueGame sets a fixed value
  // and doesn't depend on the one before.
  h.engine().time.timeScale = 0.5f;
  server->ContinueGame();
  EXPECT_EQ(h.engine().time.timeScale, 1.3f);
}

TEST_F(FlowTest, RestartFromGameOverReplaysTheSameLevelStraightInPlay) {
  WriteSave(SaveAt(2, 4, 1, 8));
  Start();
  Press("StartButton");
  server->GameOver();
  // An arbitrary position that can be recognised later, first in the file and then in the clip of
  // the next run.
  audio->MainTheme->SetTime(9.5f);
  Press("RestartButton");
  EXPECT_FALSE(audio->MainTheme->isPlaying());
  persist::Sohraniatel f = ReadFile();
  // This flag takes the next run past the start screen. That run must clear it again, as the last
  // check shows, or a later launch would skip the start screen too.
  EXPECT_TRUE(f.RestartGameBoolSave);
  EXPECT_EQ(f.PlayMusicTimeSave, 9.5f);
  EXPECT_EQ(f.LevelSave, 2);
  NextRun();
  EXPECT_EQ(save->LevelLoad, 2);
  EXPECT_EQ(server->LevelNowText->text, "3");
  EXPECT_FALSE(Shown(server->StartButton));
  EXPECT_TRUE(Shown(server->ObjectsInGame[0]));
  EXPECT_FALSE(server->SecondChanceBool);  // a new run
  // The clip starts at the saved position and then plays on, so a drift of up to one and a half
  // frames is allowed.
  EXPECT_NEAR(audio->MainTheme->time(), 9.5f, 1.5f * rd::test::Harness::kFrameSeconds);
  EXPECT_FALSE(ReadFile().RestartGameBoolSave);
}

TEST_F(FlowTest, RestartFromTheEndOfLevelReplaysTheLevelJustPassed) {
  WriteSave(SaveAt(2, 4, 1, 8));
  Start();
  Press("StartButton");
  // Set before the level ends, because it has to become the record and appear on the end screen.
  server->Score = 17;
  server->PassedTLevel();
  server->SaveParametrs();
  // Passing the level has already moved both the loaded and the stored level from 2 to 3, so a
  // replay has to step back.
  EXPECT_EQ(save->LevelLoad, 3);
  EXPECT_EQ(ReadFile().LevelSave, 3);
  EXPECT_EQ(ReadFile().RecordSave, 17);
  EXPECT_TRUE(Shown(server->NextLevelButton));
  EXPECT_EQ(server->SettingGui[6]->GetComponentInChildren<rd::Text>()->text, "17");
  Press("ReplayButton");
  // The level goes back from 3 to 2, while the record of 17 is kept, as the next run shows.
  EXPECT_EQ(ReadFile().LevelSave, 2);
  NextRun();
  EXPECT_EQ(save->LevelLoad, 2);
  EXPECT_EQ(server->LevelNowText->text, "3");
  EXPECT_EQ(server->RecordText->text, "17");
}

TEST_F(FlowTest, NextLevelStartsTheNextLevelInPlayWithTheMusicGoingOn) {
  Start();
  Press("StartButton");
  server->PassedTLevel();
  server->SaveParametrs();
  audio->MainTheme->SetTime(20.0f);
  Press("NextLevelButton");
  EXPECT_FALSE(audio->MainTheme->isPlaying());
  persist::Sohraniatel f = ReadFile();
  EXPECT_TRUE(f.NextLevelBoolSave);
  EXPECT_EQ(f.PlayMusicTimeSave, 20.0f);
  NextRun();
  // The stored level went from 0 to 1, and the labels show one more than the index: "2" now and
  // "3" next.
  EXPECT_EQ(server->LevelNowText->text, "2");
  EXPECT_EQ(server->LevelNextText->text, "3");
  EXPECT_FALSE(Shown(server->StartButton));
  EXPECT_FALSE(Shown(server->GrayPanel));
  EXPECT_TRUE(audio->MainTheme->isPlaying());
  EXPECT_NEAR(audio->MainTheme->time(), 20.0f, 1.5f * rd::test::Harness::kFrameSeconds);
  // The ball is there without a press on StartButton, so the run really began in play.
  EXPECT_EQ(h.scene().FindAllWithTag(names::kBall).size(), 1u);
  EXPECT_FALSE(ReadFile().NextLevelBoolSave);
}

TEST_F(FlowTest, ClosingTheAppLeadsToTheStartScreenOfWhatWasSaved) {
  // Closed during play: the same level; closed on the end-of-level screen: the next one.
  Start();
  Press("StartButton");
  Start();  // the app started again on the same data
  // Play has cleared the restart and next-level flags in the file, so a new launch isn't taken for
  // either and waits at the start screen.
  EXPECT_TRUE(Shown(server->StartButton));
  EXPECT_EQ(server->LevelNowText->text, "1");
  Press("StartButton");
  server->PassedTLevel();
  server->SaveParametrs();
  Start();
  // No NextLevelButton was pressed, so the new level is saved without the flag that would start it
  // in play.
  EXPECT_TRUE(Shown(server->StartButton));
  EXPECT_EQ(server->LevelNowText->text, "2");
}

TEST_F(FlowTest, WhileSavesFailPlayGoesOnAcrossReloadsAndTheLogSaysWhenAndWhenNoMore) {
  Start();
  Press("StartButton");
  // Read after PlayGame has saved, so there is an intact file to compare with.
  const std::vector<std::uint8_t> before = Bytes();
  std::vector<std::string> lines;
  // Each line is copied into a string, because the sink is handed just a view of it.
  rd::Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  {
    // Writes fail for as long as this object lives. The end of the block makes room again.
    rd::test::FailingWrites full;
    ASSERT_TRUE(full.ok());
    // Three levels passed on a full disk: each reload starts from the record in memory.
    for (int level = 2; level <= 4; ++level) {
      server->PassedTLevel();
      server->SaveParametrs();
      Press("NextLevelButton");
      NextRun();
      // The label runs 2, 3, 4 while LevelLoad runs 1, 2, 3. Since the file still holds level 0,
      // the progress can't have come from there.
      EXPECT_EQ(server->LevelNowText->text, std::to_string(level));
      EXPECT_EQ(save->LevelLoad, level - 1);
    }
    // Compared inside the block, before a write can succeed and replace the file.
    EXPECT_EQ(Bytes(), before) << "the old file stays whole";
  }
  // Several saves failed over the three levels, but just the first one is reported.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("save not written"), std::string::npos) << lines[0];
  // Room again: the next write goes through and says so once.
  server->PassedTLevel();
  server->SaveParametrs();
  rd::Log::SetSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("save written again"), std::string::npos) << lines[1];
  // Three levels passed without room and one after it: the index goes from 0 to 4, so the first
  // successful write catches up on everything.
  EXPECT_EQ(ReadFile().LevelSave, 4);
  Start();  // the app started again: the file has it all
  EXPECT_EQ(server->LevelNowText->text, "5");
}

}  // namespace
}  // namespace rd::test
