// Run files and their replay: a bot's run replays to its score, altered runs do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "game/bot/AutoPlayer.h"
#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "game/runs/recorder.h"
#include "game/runs/replay.h"
#include "game/runs/run_file.h"
#include "harness/failing_writes.h"
#include "harness/harness.h"
#include "platform/ui/keyboard.h"

namespace {

runs::Run SampleRun() {
  runs::Run run;
  run.build = runs::BuildId();
  run.start.random = {4242u, 77};
  run.start.gameTime = 12.5;
  run.start.frameCount = 900;
  run.start.timeScale = 1.3f;
  run.start.clockTicks = 638'712'864'000'000'000LL;
  run.start.language = "Greek";
  persist::Sohraniatel r;
  r.LevelSave = 7;
  r.RecordSave = -3;
  r.PaidBallSaveNew[99] = true;
  r.LangSystemSave = "Turkish";
  r.DayActiveSave = {1, 2, -638'712'864'000'000'000LL};
  r.PlayMusicTimeSave = 3.25f;
  run.start.record = r;
  run.score = 123;
  for (int i = 0; i < 50; ++i) {
    runs::Frame f;
    f.seconds = i < 25 ? 1.0f / 60.0f : 0.0213f + static_cast<float>(i) * 1e-4f;
    f.viewportWidth = i < 40 ? 540 : 1080;
    f.viewportHeight = 960;
    f.pointer.down = i > 10 && i < 30;
    f.pointer.pressed = i == 11;
    f.pointer.released = i == 30;
    f.pointer.pressAt = {270.5f, 500.0f};
    f.pointer.releaseAt = i >= 30 ? rd::Vector2{300.0f, 512.25f} : rd::Vector2{};
    f.pointer.deltaX = f.pointer.down ? 0.37f * static_cast<float>(i % 7) : 0.0f;
    if (i == 20) f.pausesBefore = {true};
    if (i == 21) f.pausesDuring = {false, true, false};
    f.confirm = i == 22;
    run.frames.push_back(f);
  }
  return run;
}

void ExpectSameRun(const runs::Run& a, const runs::Run& b) {
  EXPECT_EQ(a.build, b.build);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.start.random.seed, b.start.random.seed);
  EXPECT_EQ(a.start.random.draws, b.start.random.draws);
  EXPECT_EQ(a.start.gameTime, b.start.gameTime);
  EXPECT_EQ(a.start.frameCount, b.start.frameCount);
  EXPECT_EQ(a.start.timeScale, b.start.timeScale);
  EXPECT_EQ(a.start.clockTicks, b.start.clockTicks);
  EXPECT_EQ(a.start.language, b.start.language);
  EXPECT_EQ(a.start.record, b.start.record);
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (std::size_t i = 0; i < a.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(a.frames[i].seconds, b.frames[i].seconds);
    EXPECT_EQ(a.frames[i].pointer, b.frames[i].pointer);
    EXPECT_EQ(a.frames[i].pausesBefore, b.frames[i].pausesBefore);
    EXPECT_EQ(a.frames[i].pausesDuring, b.frames[i].pausesDuring);
    EXPECT_EQ(a.frames[i].confirm, b.frames[i].confirm);
    EXPECT_EQ(a.frames[i].viewportWidth, b.frames[i].viewportWidth);
  }
}

TEST(RunFile, KeepsEveryValueThroughTheFile) {
  const runs::Run run = SampleRun();
  std::vector<std::uint8_t> bytes = runs::Encode(run);
  std::string error;
  std::optional<runs::Run> back = runs::Decode(bytes, error);
  ASSERT_TRUE(back) << error;
  ExpectSameRun(run, *back);
  EXPECT_EQ(runs::Encode(*back), bytes);
  runs::Run bare = run;
  bare.start.record.reset();
  back = runs::Decode(runs::Encode(bare), error);
  ASSERT_TRUE(back) << error;
  EXPECT_FALSE(back->start.record.has_value());
}

TEST(RunFile, RefusesWhatItCannotTrustWithWhereItFailed) {
  const std::vector<std::uint8_t> good = runs::Encode(SampleRun());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    const char* says;
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "not a run file"},
      {"other magic", [](auto& b) { b[0] = 'X'; }, "not a run file"},
      {"other version", [](auto& b) { b[4] = 9; }, "version 9"},
      {"cut short", [](auto& b) { b.resize(b.size() / 2); }, "checksum"},
      {"one bit changed", [](auto& b) { b[b.size() / 2] ^= 4; }, "checksum"},
      {"too large", [](auto& b) { b.resize(runs::kMaxFileBytes + 1); }, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = good;
    c.change(bytes);
    std::string error;
    EXPECT_FALSE(runs::Decode(bytes, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(RunFile, TowerGrowsAtTheThresholds) {
  // 4, 7, 11, 18, 31 ...: each multiplier grows by its half and its quarter.
  const std::pair<int, int> table[] = {{0, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {11, 4}, {18, 5}, {31, 6}, {281, 10}};
  for (auto [level, rings] : table) EXPECT_EQ(runs::RingsForLevel(level), rings) << "level " << level;
}

// A bot plays the first level headless; the run it leaves is what the board receives.
class BotRun : public ::testing::Test {
 protected:
  void PlayLevel(const persist::Sohraniatel* startRecord = nullptr, const std::function<void()>& afterLoad = {}) {
    if (startRecord) {
      ASSERT_TRUE(persist::WriteSaveFile(h.dataDir(), *startRecord).ok);
    }
    runs::RunRecorder::OnFinished() = [this](const runs::FinishedRun& r) { finished.push_back(r); };
    bot::Settings settings;
    settings.levels = 1;
    settings.out = std::tmpfile();
    bot::Install(h.engine(), settings);
    ASSERT_TRUE(h.Load("Main"));
    if (afterLoad) afterLoad();
    EXPECT_TRUE(h.StepUntil([&] { return !finished.empty(); }, 6000));
    runs::RunRecorder::OnFinished() = nullptr;
    std::fclose(settings.out);
    ASSERT_EQ(finished.size(), 1u);
  }
  runs::Run Decoded() {
    std::string error;
    std::optional<runs::Run> run = runs::Decode(finished[0].bytes, error);
    EXPECT_TRUE(run) << error;
    return run.value_or(runs::Run{});
  }
  rd::test::Harness h{11};
  std::vector<runs::FinishedRun> finished;
};

TEST_F(BotRun, ReplaysToItsScoreEveryTime) {
  PlayLevel();
  const runs::FinishedRun& run = finished[0];
  EXPECT_EQ(run.id.size(), 32u);
  EXPECT_GT(run.score, 0);
  runs::Run decoded = Decoded();
  // Small: the size a level's run takes is quoted per frame.
  EXPECT_LT(run.bytes.size(), 200 + 6 * decoded.frames.size()) << run.bytes.size() << " bytes";
  for (int i = 0; i < 2; ++i) {
    runs::ReplayResult r = runs::Replay(run.bytes);
    EXPECT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.score, run.score);
    EXPECT_EQ(r.frames, static_cast<long long>(decoded.frames.size()));
  }
}

// The second level starts from a record that is not on disk: the disk is full, or the writer
// thread has not got to it. Its run must start from what the game loads, not from the file.
TEST_F(BotRun, ALevelStartedFromARecordNotYetOnDiskReplays) {
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "saves written in the background" : "saves written before Save returns");
    rd::test::Harness game{11};
    if (background) game.engine().GetSystem<persist::SaveKeeper>()->WriteInBackground();
    std::vector<runs::FinishedRun> runs;
    runs::RunRecorder::OnFinished() = [&](const runs::FinishedRun& r) { runs.push_back(r); };
    bot::Settings settings;
    settings.levels = 2;
    settings.out = std::tmpfile();
    bot::Install(game.engine(), settings);
    {
      rd::test::FailingWrites full;
      ASSERT_TRUE(full.ok());
      ASSERT_TRUE(game.Load("Main"));
      EXPECT_TRUE(game.StepUntil([&] { return runs.size() == 2; }, 12000));
    }
    runs::RunRecorder::OnFinished() = nullptr;
    std::fclose(settings.out);
    ASSERT_EQ(runs.size(), 2u);
    runs::ReplayResult second = runs::Replay(runs[1].bytes);
    EXPECT_TRUE(second.ok) << second.reason;
    EXPECT_EQ(second.score, runs[1].score);
  }
}

TEST_F(BotRun, AStartByTheConfirmKeyReplays) {
  // The keyboard clicks the main button itself, with no pointer: the run must hold it.
  auto* keys = h.engine().GetSystem<rd::KeyboardControl>();
  ASSERT_NE(keys, nullptr);
  // Before the bot's first look at the start screen: the key starts play.
  PlayLevel(nullptr, [keys] { keys->Confirm(); });
  runs::Run run = Decoded();
  EXPECT_TRUE(std::any_of(run.frames.begin(), run.frames.end(), [](const runs::Frame& f) { return f.confirm; }));
  runs::ReplayResult r = runs::Replay(finished[0].bytes);
  EXPECT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.score, finished[0].score);
}

TEST_F(BotRun, AlteredRunsAreRefusedWithTheirReason) {
  PlayLevel();
  const runs::Run honest = Decoded();
  struct Case {
    const char* what;
    std::function<void(runs::Run&)> change;
    const char* says;
  };
  const Case cases[] = {
      {"claims more", [](runs::Run& r) { r.score += 10; }, "the run claims"},
      {"another build", [](runs::Run& r) { r.build = "ringdrop 0.9.0 run 1"; }, "another build"},
      {"a tap left out",
       [](runs::Run& r) {
         for (auto& f : r.frames) f.pointer.pressed = false;
       },
       "does not complete the level"},
      {"ends later", [](runs::Run& r) { r.frames.push_back(r.frames.back()); }, "completes the level at frame"},
      {"forged level", [](runs::Run& r) { r.start.record->LevelSave = 5000; }, "out of bounds: level 5000"},
      {"forged chance", [](runs::Run& r) { r.start.record->LetChanceSave = 1000; }, "obstacle chance"},
      {"forged generator", [](runs::Run& r) { r.start.random.draws = 1ull << 40; }, "generator draws"},
      {"slowed time", [](runs::Run& r) { r.frames[5].seconds = 5.0f; }, "frame 5 lasts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runs::Run run = honest;
    if (!run.start.record) run.start.record = persist::Sohraniatel{};
    c.change(run);
    runs::ReplayResult r = runs::Replay(runs::Encode(run));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find(c.says), std::string::npos) << r.reason;
  }
}

TEST_F(BotRun, AStartRecordWithTooFewRingsIsRefused) {
  // A save edited to level 10 with one ring: the game plays it, the board will not take it.
  persist::Sohraniatel forged;
  forged.SaveOldInfoSave = forged.FirstTimeSave = true;
  forged.PaidBallSaveNew[0] = forged.ActiveBallSaveNew[0] = true;
  forged.LevelSave = 10;
  forged.LevelMultipillerSave = 11;
  forged.CountTowersSave = 1;
  forged.LetChanceSave = 10;
  PlayLevel(&forged);
  runs::ReplayResult r = runs::Replay(finished[0].bytes);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.reason.find("tower of 1 rings at level 10, which has 3"), std::string::npos) << r.reason;
}

}  // namespace

namespace {

// A run the bot recorded at level 12 (four rings, obstacles on), kept as a file: every
// build that replays it must reach the same score on the same frame, the browser's too.
// A change to the simulation that moves it shows here; if the change is meant, record the
// file again: ringdrop-board record-bot --level 12 --seed 5 --out tests/game/runs/bot-level12.run
TEST(RunFile, AKeptRunReplaysToTheSameScore) {
  std::ifstream in(std::string(RINGDROP_TEST_DIR) + "/game/runs/bot-level12.run", std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  runs::ReplayResult r = runs::Replay(bytes);
  EXPECT_TRUE(r.ok) << r.reason;
  EXPECT_EQ(r.score, 520);
  EXPECT_EQ(r.level, 12);
  EXPECT_EQ(r.frames, 2120);
}

}  // namespace
