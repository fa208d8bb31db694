// SaveLoad on a bare manager object: first start, round trip, the 13-slot merge,
// an unreadable file and a failed write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "game/persist/save_writer.h"
#include "harness/failing_writes.h"
#include "harness/harness.h"
#include "platform/core/log.h"
#include "platform/scene/scene.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own harness and collects the log lines, so it can check both what was said
// and how often. The sink is set after LoadEmpty, which keeps lines from loading the scene out of
// the count, and it is removed in TearDown because the lambda points at this fixture.
class SaveLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.LoadEmpty();
    rd::Log::SetSink([this](std::string_view l) { log.emplace_back(l); });
  }
  void TearDown() override { rd::Log::SetSink(nullptr); }

  // May be called several times in a test: a second component in the same scene stands for the
  // next start and has to get its values through Load.
  SaveLoad* NewSaveLoad() {
    rd::GameObject* o = h.scene().CreateObject("Manager");
    return o->AddComponent<SaveLoad>();
  }
  std::string SavePath() const { return persist::SaveFilePath(h.dataDir()); }
  // Reads the file directly, without a SaveLoad, so it shows what is on disk and not a record
  // still held in memory.
  persist::Sohraniatel ReadBack() const {
    persist::SaveReadResult r = persist::ReadSaveFileAt(SavePath());
    EXPECT_EQ(r.status, persist::SaveReadStatus::Loaded) << r.error;
    return r.record;
  }
  // SaveOldInfoLoad stays false on purpose: with it set, Save leaves the 13-slot flags out and
  // they could not make the round trip. Slots 99 and 12 are the last of their arrays, so a copy
  // that stops one short would be noticed.
  static void FillNonDefault(SaveLoad& s) {
    s.SaveOldInfoLoad = false;
    s.ActiveBallLoadNew[3] = true;
    s.PaidBallLoadNew[0] = s.PaidBallLoadNew[3] = s.PaidBallLoadNew[99] = true;
    s.ActiveBallLoad[1] = true;
    s.PaidBallLoad[12] = true;
    s.LangSystemLoad = "Russian";
    s.UserLangLoad = s.FirstTimeLoad = s.OffMusicLoad = s.OffSoundLoad = s.OffVibroLoad = true;
    s.NextLevelBoolLoad = s.RestartGameBoolLoad = true;
    s.DayActiveLoad = {1, 2, 638'712'864'000'000'000LL};
    s.ExtraCristalTimeLoad = 638'712'936'000'000'000LL;
    s.AdsTimeLoad = 77;
    s.PlayMusicTimeLoad = 12.375f;
    s.RecordLoad = 4321;
    s.CristalCountLoad = 300;
    s.LetChanceLoad = 2;
    s.CountTowersLoad = 5;
    s.LevelLoad = 29;
    s.BallSkinLoad = 15;
    s.LevelMultipillerLoad = 31;
  }

  rd::test::Harness h;
  std::vector<std::string> log;
};

TEST_F(SaveLoadTest, FirstStartKeepsFirstStartValuesAndTheMergeWritesTheFirstFile) {
  SaveLoad* s = NewSaveLoad();
  s->Load();
  EXPECT_EQ(s->ToRecord(), persist::Sohraniatel{});
  // Load on its own creates no file; the first one comes from the merge below.
  EXPECT_FALSE(fs::exists(SavePath()));
  s->SaveOldInfoFunc();
  ASSERT_TRUE(fs::exists(SavePath()));
  persist::Sohraniatel r = ReadBack();
  EXPECT_TRUE(r.SaveOldInfoSave);
  EXPECT_FALSE(r.LangSystemSave.has_value());  // carried as ObjectNull
  persist::Sohraniatel expected;
  expected.SaveOldInfoSave = true;
  EXPECT_EQ(r, expected);
  EXPECT_TRUE(log.empty());
}

TEST_F(SaveLoadTest, EveryFieldSurvivesASaveAndALoad) {
  SaveLoad* a = NewSaveLoad();
  FillNonDefault(*a);
  a->Save();
  ASSERT_TRUE(a->lastSaveOk_);
  SaveLoad* b = NewSaveLoad();
  b->Load();
  EXPECT_EQ(b->ToRecord(), a->ToRecord());
  // ToRecord ran on both sides above, so a field it left out would still compare equal. These
  // lines look at the loaded fields themselves.
  EXPECT_EQ(b->DayActiveLoad[0], 1);
  EXPECT_EQ(b->DayActiveLoad[1], 2);
  EXPECT_EQ(b->PlayMusicTimeLoad, 12.375f);
  EXPECT_EQ(b->LangSystemLoad, std::optional<std::string>("Russian"));
}

TEST_F(SaveLoadTest, AMergedRecordNeitherWritesNorReadsTheThirteenSlotFlags) {
  SaveLoad* a = NewSaveLoad();
  FillNonDefault(*a);
  // Old slots 1 and 12 are still set here, so the empty arrays read back below are the work of
  // Save.
  a->SaveOldInfoLoad = true;
  a->Save();
  persist::Sohraniatel r = ReadBack();
  EXPECT_EQ(r.ActiveBallSave, (std::array<bool, 13>{}));
  EXPECT_EQ(r.PaidBallSave, (std::array<bool, 13>{}));

  // A file that says "merged" but still carries old flags: they are ignored on load.
  r.ActiveBallSave[4] = r.PaidBallSave[4] = true;
  // Written past SaveLoad, since Save would drop the old flags that this file has to carry.
  ASSERT_TRUE(persist::WriteSaveFile(h.dataDir(), r).ok);
  SaveLoad* b = NewSaveLoad();
  b->Load();
  EXPECT_EQ(b->ActiveBallLoad, (std::array<bool, 13>{}));
  EXPECT_EQ(b->PaidBallLoad, (std::array<bool, 13>{}));
  EXPECT_TRUE(b->SaveOldInfoLoad);
}

TEST_F(SaveLoadTest, MergeOnlyRaisesTheSlotsOwnedOrInUseInTheOldLayout) {
  SaveLoad* s = NewSaveLoad();
  s->PaidBallLoad[2] = s->PaidBallLoad[7] = true;
  s->ActiveBallLoad[2] = true;
  s->PaidBallLoadNew[50] = true;  // a new-layout flag that an old false flag must not clear
  s->SaveOldInfoFunc();
  for (int i = 0; i < SaveLoad::CountStoreElements; ++i) {
    // The merge works like new = new or old: 2 and 7 come from the old flags, while 50 was already
    // set and stays. Slots from 13 up have no old counterpart.
    EXPECT_EQ(s->PaidBallLoadNew[i], i == 2 || i == 7 || i == 50) << i;
    EXPECT_EQ(s->ActiveBallLoadNew[i], i == 2) << i;
  }
  EXPECT_TRUE(s->SaveOldInfoLoad);
  EXPECT_TRUE(ReadBack().SaveOldInfoSave);
  // Once merged, a second call raises nothing more.
  s->PaidBallLoad[5] = true;
  s->SaveOldInfoFunc();
  EXPECT_FALSE(s->PaidBallLoadNew[5]);
}

TEST_F(SaveLoadTest, UnreadableFileIsKeptAsideAndEveryFieldStaysAtItsFirstStartValue) {
  // Nothing has been saved yet, and ofstream does not create missing directories.
  fs::create_directories(persist::SaveDirPath(h.dataDir()));
  const std::string garbage = "not a save file at all, just words";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // Load opens it.
  std::ofstream(SavePath(), std::ios::binary) << garbage;
  SaveLoad* s = NewSaveLoad();
  s->Load();
  EXPECT_EQ(s->ToRecord(), persist::Sohraniatel{});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("unreadable"), std::string::npos) << log[0];
  EXPECT_FALSE(fs::exists(SavePath()));
  int aside = 0;
  // Looks for the kept file by a part of its name only, then compares its contents, so the rest of
  // the name is free to change.
  for (const auto& e : fs::directory_iterator(persist::SaveDirPath(h.dataDir()))) {
    if (e.path().filename().string().find("unreadable") == std::string::npos) continue;
    ++aside;
    std::ifstream in(e.path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
  }
  EXPECT_EQ(aside, 1);
  // The start-up goes on as a first start: the merge writes a fresh file.
  s->SaveOldInfoFunc();
  EXPECT_TRUE(ReadBack().SaveOldInfoSave);
}

TEST_F(SaveLoadTest, FailedWriteIsLoggedAndLeavesTheOldFileWhole) {
  SaveLoad* s = NewSaveLoad();
  FillNonDefault(*s);
  s->Save();
  const persist::Sohraniatel before = ReadBack();
  {
    // A full disk, even as root.
    rd::test::FailingWrites full;
    ASSERT_TRUE(full.ok());
    s->LevelLoad = 30;
    s->Save();
    EXPECT_FALSE(s->lastSaveOk_);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("save not written"), std::string::npos) << log[0];
    EXPECT_EQ(ReadBack(), before);
    EXPECT_EQ(s->LevelLoad, 30);  // the run keeps its state
  }
  // Once the disk has room the next save goes through.
  s->Save();
  EXPECT_TRUE(s->lastSaveOk_);
  EXPECT_EQ(ReadBack().LevelSave, 30);
}

// Follows one record through the background path: Save hands it to the keeper, which holds it in
// unsaved until a write has succeeded. A failure keeps it there, and the next good write clears
// it.
TEST_F(SaveLoadTest, InTheBackgroundTheNewestRecordLandsAndAFailureIsSaidOnce) {
  persist::SaveKeeper* keeper = h.engine().GetSystem<persist::SaveKeeper>();
  ASSERT_NE(keeper, nullptr);
  keeper->WriteInBackground();
  // The order matters: Flush waits for the writer, and only then can AfterUpdate act on the
  // outcome. The other way round, unsaved could still be set when the test looks at it.
  auto landed = [&] {
    keeper->writer()->Flush();
    keeper->AfterUpdate(h.engine());
  };
  SaveLoad* s = NewSaveLoad();
  FillNonDefault(*s);
  for (int level = 1; level <= 20; ++level) {
    s->LevelLoad = level;
    s->Save();
  }
  EXPECT_EQ(keeper->unsaved->LevelSave, 20) << "kept in memory until it is on disk";
  landed();
  EXPECT_EQ(ReadBack().LevelSave, 20);
  EXPECT_FALSE(keeper->unsaved);
  {
    rd::test::FailingWrites full;
    ASSERT_TRUE(full.ok());
    s->LevelLoad = 30;
    s->Save();
    landed();
    // The second failure in a row must add no log line, hence the count of one below.
    s->Save();
    landed();
  }
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("save not written"), std::string::npos) << log[0];
  EXPECT_EQ(ReadBack().LevelSave, 20);
  ASSERT_TRUE(keeper->unsaved);
  // A scene loaded meanwhile starts from the record in memory.
  SaveLoad* next = NewSaveLoad();
  // The file still says level 20 and unsaved says 30, so the value loaded shows which of the two
  // was used.
  next->Load();
  EXPECT_EQ(next->LevelLoad, 30);
  s->Save();
  landed();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find("save written again"), std::string::npos) << log[1];
  EXPECT_EQ(ReadBack().LevelSave, 30);
  EXPECT_FALSE(keeper->unsaved);
}

TEST(SaveWriterTest, TheLastRecordIsWrittenBeforeTheWriterGoes) {
  rd::test::TempDir dir;
  persist::Sohraniatel record;
  {
    persist::SaveWriter writer;
    record.LevelSave = 7;
    writer.Submit(dir.path(), record);
    record.LevelSave = 8;
    const std::uint64_t last = writer.Submit(dir.path(), record);
    writer.Flush();
    std::optional<persist::SaveWriter::Outcome> done = writer.TakeOutcome();
    ASSERT_TRUE(done);
    // Two records were submitted but one outcome is left to take, and it carries the number of the
    // later one.
    EXPECT_EQ(done->number, last);
    EXPECT_TRUE(done->result.ok) << done->result.error;
    EXPECT_FALSE(writer.TakeOutcome());
    record.LevelSave = 9;
    // No Flush follows: the writer goes out of scope with this record just submitted, so finding
    // level 9 on disk shows that its destructor finishes the work.
    writer.Submit(dir.path(), record);
  }
  persist::SaveReadResult r = persist::ReadSaveFileAt(persist::SaveFilePath(dir.path()));
  ASSERT_EQ(r.status, persist::SaveReadStatus::Loaded) << r.error;
  EXPECT_EQ(r.record.LevelSave, 9);
}

TEST_F(SaveLoadTest, SavingTwiceWithoutAChangeGivesIdenticalBytesAndRecreatesTheDirectory) {
  SaveLoad* s = NewSaveLoad();
  FillNonDefault(*s);
  s->Save();
  auto bytes = [&] {
    std::ifstream in(SavePath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = bytes();
  // Removing the directory also makes sure the second read cannot see the first file again.
  fs::remove_all(persist::SaveDirPath(h.dataDir()));
  s->Save();
  EXPECT_EQ(bytes(), first);
}

}  // namespace
