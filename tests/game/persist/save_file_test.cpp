/*
 * Checks the save file on a real disk: where it lies, what a write leaves behind, and how a read
 * tells missing, loaded and unreadable files apart. Fixture tests work in a fresh temporary data
 * directory, where they write or plant a file, read it, then compare the record, the raw bytes and
 * the directory listing. Damaged input is either raw bytes or a StreamSpec bent before Build. The
 * case tables reuse one data directory, so their loops clear the saves directory before each case.
 * Error messages are matched by fragments, so rewording them in the game code means changing the
 * fragments here too.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/persist/nrbf_writer.h"
#include "game/persist/persist_test_records.h"
#include "game/persist/save_file.h"
#include "harness/failing_writes.h"

namespace persist {
namespace {

namespace fs = std::filesystem;

class SaveFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in place, so the template has to be a mutable string,
  // and dataDir_ takes the name only after the call. The saves directory is not created here;
  // tests that plant a file must create it first.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ringdrop-save-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dataDir_ = tmpl;
  }
  // Permissions come back before the removal, because entries of a directory without write
  // permission cannot be deleted and a test may have stopped before restoring them. The error_code
  // overloads keep a failed cleanup step from throwing.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dataDir_, fs::perms::owner_all, fs::perm_options::add, ec);
    if (fs::exists(SaveDirPath(dataDir_))) {
      fs::permissions(SaveDirPath(dataDir_), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dataDir_, ec);
  }

  std::string SavePath() const { return SaveFilePath(dataDir_); }
  // Restates the writer's temp name instead of asking for it, so a new suffix there must be
  // repeated here; otherwise the checks that no temp file exists would pass without testing
  // anything.
  std::string TempPath() const { return SavePath() + ".tmp"; }

  // Bare file names in a set, so the order in which the directory is listed does not matter.
  // Throws if the saves directory does not exist.
  std::set<std::string> SaveDirEntries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(SaveDirPath(dataDir_))) names.insert(e.path().filename());
    return names;
  }

  // A failed ASSERT leaves this helper alone, not the calling test, which goes on to its next line
  // with the failure already recorded.
  void WriteOk(const Sohraniatel& r) {
    const SaveWriteResult w = WriteSaveFile(dataDir_, r);
    ASSERT_TRUE(w.ok) << w.error;
    ASSERT_TRUE(w.error.empty());
  }

  std::string dataDir_;
};

// Nothing is normalized: a trailing slash in the data directory gives a double slash, and an empty
// one gives a path from the root.
TEST(SavePaths, AreThePlainConcatenationOntoTheDataDirectory) {
  EXPECT_EQ(SaveDirPath("/data/ringdrop"), "/data/ringdrop/saves");
  EXPECT_EQ(SaveFilePath("/data/ringdrop"), "/data/ringdrop/saves/save.jtb");
  EXPECT_EQ(SaveFilePath("/data/ringdrop/"), "/data/ringdrop//saves/save.jtb");
  EXPECT_EQ(SaveFilePath(""), "/saves/save.jtb");
}

// The last check holds reading to having no side effects: it must not create the saves directory.
TEST_F(SaveFileTest, NoFileIsAFirstStartAndChangesNothing) {
  const SaveReadResult r = ReadSaveFile(dataDir_);
  EXPECT_EQ(r.status, SaveReadStatus::Missing);
  EXPECT_EQ(r.record, Sohraniatel{});
  EXPECT_TRUE(r.error.empty());
  EXPECT_TRUE(r.movedTo.empty());
  EXPECT_FALSE(fs::exists(SaveDirPath(dataDir_)));
}

// The second record is written over the first one's file, so this covers replacing an existing
// save as well as creating one.
TEST_F(SaveFileTest, WrittenRecordIsReadBackWithItsExactBytesOnDisk) {
  for (const Sohraniatel& record : {test::FirstStartRecord(), test::FullRecord()}) {
    WriteOk(record);
    EXPECT_EQ(test::ReadBytes(SavePath()), EncodeSohraniatel(record));
    const SaveReadResult r = ReadSaveFile(dataDir_);
    ASSERT_EQ(r.status, SaveReadStatus::Loaded) << r.error;
    EXPECT_EQ(r.record, record);
    EXPECT_EQ(SaveDirEntries(), std::set<std::string>{"save.jtb"}) << "no temp file may be left behind";
  }
}

TEST_F(SaveFileTest, SavingTwiceWithoutAChangeGivesIdenticalFiles) {
  WriteOk(test::FullRecord());
  const std::vector<std::uint8_t> first = test::ReadBytes(SavePath());
  WriteOk(test::FullRecord());
  EXPECT_EQ(test::ReadBytes(SavePath()), first);
}

TEST_F(SaveFileTest, DeletedSavesDirectoryIsCreatedAgainByTheNextSave) {
  WriteOk(test::FirstStartRecord());
  fs::remove_all(SaveDirPath(dataDir_));
  WriteOk(test::FullRecord());
  const SaveReadResult r = ReadSaveFile(dataDir_);
  ASSERT_EQ(r.status, SaveReadStatus::Loaded) << r.error;
  EXPECT_EQ(r.record, test::FullRecord());
}

// The level number tells which write a read sees: 3 is the finished save, 4 exists only in the
// temp file, and 5 is the save after the restart. Reading 4 would mean that the temp file had been
// picked up.
TEST_F(SaveFileTest, CrashBetweenWriteAndRenameLeavesTheOldFileReadable) {
  Sohraniatel old = test::FullRecord();
  old.LevelSave = 3;
  WriteOk(old);
  Sohraniatel next = test::FullRecord();
  next.LevelSave = 4;
  const SaveWriteResult crashed = WriteSaveFileStopBeforeRename(dataDir_, next);
  ASSERT_TRUE(crashed.ok) << crashed.error;
  ASSERT_TRUE(fs::exists(TempPath())) << "the hook must stop with the new bytes written aside";

  const SaveReadResult r = ReadSaveFile(dataDir_);
  ASSERT_EQ(r.status, SaveReadStatus::Loaded) << r.error;
  EXPECT_EQ(r.record.LevelSave, 3);

  // The next save after the restart replaces the stale temp file and lands.
  next.LevelSave = 5;
  WriteOk(next);
  EXPECT_EQ(ReadSaveFile(dataDir_).record.LevelSave, 5);
  EXPECT_EQ(SaveDirEntries(), std::set<std::string>{"save.jtb"});
}

struct UnreadableCase {
  const char* name;
  // Receives the full save path; the saves directory exists by then and nothing lies at that path.
  std::function<void(const std::string& path)> make;
  const char* expected;  // part of the message after the path
};

// The cases fail at different stages: the directory is refused by file type, the 3 MiB of zeros (3
// << 20 bytes) by size, and the others by their content.
std::vector<UnreadableCase> UnreadableCases() {
  return {
      {"garbage",
       [](const std::string& p) {
         test::WriteBytes(p, {'h', 'e', 'l', 'l', 'o'});
       },
       "not a serialization stream"},
      {"empty file", [](const std::string& p) { test::WriteBytes(p, {}); }, "empty at offset 0"},
      {"cut short",
       [](const std::string& p) {
         auto b = EncodeSohraniatel(test::FullRecord());
         b.resize(500);
         test::WriteBytes(p, b);
       },
       "at offset"},
      {"a shorter array",
       [](const std::string& p) {
         test::StreamSpec s = test::StandardStream(test::FullRecord());
         // declaredLength stays unset, so WriteArray writes 13 as the length too. The stream is
         // well formed and fails purely because the member has the wrong number of elements.
         s.Array("ActiveBallSaveNew").values.resize(13);
         test::WriteBytes(p, s.Build());
       },
       "ActiveBallSaveNew has 13 elements"},
      {"far too large", [](const std::string& p) { test::WriteBytes(p, std::vector<std::uint8_t>(3 << 20, 0)); },
       "larger than"},
      {"a directory", [](const std::string& p) { fs::create_directories(p + "/x"); }, "not a regular file"},
  };
}

TEST_F(SaveFileTest, UnreadableFileIsMovedAsideKeptAndReported) {
  for (const auto& c : UnreadableCases()) {
    SCOPED_TRACE(c.name);
    // The previous case left its moved file and a good save behind; both must go before the next
    // bad file is planted.
    fs::remove_all(SaveDirPath(dataDir_));
    fs::create_directories(SaveDirPath(dataDir_));
    c.make(SavePath());
    // The directory case has no bytes to compare, so the content check further down is skipped for
    // it.
    const bool isFile = fs::is_regular_file(SavePath());
    const std::vector<std::uint8_t> original = isFile ? test::ReadBytes(SavePath()) : std::vector<std::uint8_t>{};

    const SaveReadResult r = ReadSaveFile(dataDir_);
    ASSERT_EQ(r.status, SaveReadStatus::Unreadable);
    EXPECT_EQ(r.record, Sohraniatel{}) << "nothing of a bad file may reach the record";
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: the
    // message must open with the save path.
    EXPECT_EQ(r.error.rfind(SavePath() + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);

    EXPECT_FALSE(fs::exists(SavePath()));
    ASSERT_FALSE(r.movedTo.empty());
    EXPECT_EQ(fs::path(r.movedTo).parent_path(), fs::path(SaveDirPath(dataDir_)));
    EXPECT_EQ(fs::path(r.movedTo).filename().string().rfind("save.jtb.unreadable-", 0), 0u) << r.movedTo;
    EXPECT_EQ(r.error.find("unreadable-"), std::string::npos) << "movedTo carries the new name, not the message";
    if (isFile) {
      EXPECT_EQ(test::ReadBytes(r.movedTo), original);
    }

    // The game goes on as on a first start, and its next save lands normally.
    WriteOk(test::FirstStartRecord());
    EXPECT_EQ(ReadSaveFile(dataDir_).status, SaveReadStatus::Loaded);
  }
}

TEST_F(SaveFileTest, EarlierUnreadableFilesAreNeverOverwritten) {
  fs::create_directories(SaveDirPath(dataDir_));
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> moved;
  for (std::uint8_t i = 0; i < 3; ++i) {
    // Same second, so the time stamp alone would give the same name.
    const std::vector<std::uint8_t> bad = {0x42, i};
    test::WriteBytes(SavePath(), bad);
    const SaveReadResult r = ReadSaveFile(dataDir_);
    ASSERT_EQ(r.status, SaveReadStatus::Unreadable);
    moved.emplace_back(r.movedTo, bad);
  }
  for (const auto& [path, bytes] : moved) {
    EXPECT_EQ(test::ReadBytes(path), bytes) << path << " must keep its own bytes";
  }
  EXPECT_EQ(SaveDirEntries().size(), 3u);
}

TEST_F(SaveFileTest, UnreadableFileThatCannotBeMovedIsReportedAndLeftAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root renames in a read-only directory";
  fs::create_directories(SaveDirPath(dataDir_));
  test::WriteBytes(SavePath(), {0x00, 0x01});
  // Renaming needs write permission on the directory, not on the file. Read and exec stay, so the
  // file can still be opened and found bad before the move fails.
  fs::permissions(SaveDirPath(dataDir_), fs::perms::owner_read | fs::perms::owner_exec);
  const SaveReadResult r = ReadSaveFile(dataDir_);
  fs::permissions(SaveDirPath(dataDir_), fs::perms::owner_all);
  EXPECT_EQ(r.status, SaveReadStatus::Unreadable);
  EXPECT_TRUE(r.movedTo.empty());
  EXPECT_NE(r.error.find("could not move it aside: Permission denied"), std::string::npos) << r.error;
  EXPECT_EQ(test::ReadBytes(SavePath()), (std::vector<std::uint8_t>{0x00, 0x01}));
}

// ReadSaveFileAt takes the file path itself and reports the same status as ReadSaveFile, but the
// file must keep its name. The two bytes are bad input because the header record alone takes 17:
// one type byte and four 32-bit numbers.
TEST_F(SaveFileTest, PlainReadNeverMovesAnUnreadableFile) {
  fs::create_directories(SaveDirPath(dataDir_));
  test::WriteBytes(SavePath(), {0x00, 0x01});
  const SaveReadResult r = ReadSaveFileAt(SavePath());
  EXPECT_EQ(r.status, SaveReadStatus::Unreadable);
  EXPECT_TRUE(r.movedTo.empty());
  EXPECT_EQ(SaveDirEntries(), std::set<std::string>{"save.jtb"});
}

// One way to make a write fail. arrange runs after the old save is in place, and undo runs right
// after the write; when arrange returns false, undo is not called, so arrange must then have
// changed nothing.
struct WriteFailureCase {
  const char* name;
  std::function<bool(const std::string& dataDir)> arrange;  // false: cannot be arranged here, skip
  std::function<void()> undo;
  const char* expected;
  bool hasOldFile;
};

TEST_F(SaveFileTest, FailedWriteReportsAndLeavesTheOldFileWhole) {
  // Declared before the table because two of its lambdas hold a reference to it: one stores the
  // old limit, the other puts it back.
  struct rlimit savedLimit {};
  const std::vector<WriteFailureCase> cases = {
      {"saves is a file",
       [](const std::string& d) {
         // A plain file takes the directory's name, so no old save can exist in this case and
         // hasOldFile is false.
         test::WriteBytes(SaveDirPath(d), {1});
         return true;
       },
       [] {}, "cannot create", false},
      {"disk full",
       [&savedLimit](const std::string&) {
         // A file-size limit makes write() fail like a full disk, also for root.
         ::signal(SIGXFSZ, SIG_IGN);
         ::getrlimit(RLIMIT_FSIZE, &savedLimit);
         // Copying the old limits keeps the hard limit as it was. Only the soft one drops to 100
         // bytes, less than an encoded record, so undo may raise it again without root. SIGXFSZ
         // has to be ignored as its default action would kill the test process.
         struct rlimit small = savedLimit;
         small.rlim_cur = 100;
         return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
       },
       [&savedLimit] {
         ::setrlimit(RLIMIT_FSIZE, &savedLimit);
         ::signal(SIGXFSZ, SIG_DFL);
       },
       "cannot write", true},
      {"read-only directory",
       [](const std::string& d) {
         if (::geteuid() == 0) return false;  // root writes anyway
         fs::permissions(SaveDirPath(d), fs::perms::owner_read | fs::perms::owner_exec);
         return true;
       },
       [this] { fs::permissions(SaveDirPath(dataDir_), fs::perms::owner_all); }, "Permission denied", true},
  };
  Sohraniatel old = test::FullRecord();
  old.LevelSave = 8;
  Sohraniatel next = old;
  next.LevelSave = 9;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(SaveDirPath(dataDir_), ec);
    if (c.hasOldFile) WriteOk(old);
    if (!c.arrange(dataDir_)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be arranged for this user\n";
      continue;
    }
    const SaveWriteResult w = WriteSaveFile(dataDir_, next);
    // Must come before the checks: the size limit holds for the whole process and would also hit
    // test output sent to a file.
    c.undo();
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.error.find(c.expected), std::string::npos) << w.error;
    EXPECT_EQ(w.error.find('\n'), std::string::npos);
    EXPECT_FALSE(fs::exists(TempPath())) << "a failed write cleans up after itself";
    if (c.hasOldFile) {
      EXPECT_EQ(test::ReadBytes(SavePath()), EncodeSohraniatel(old));
      EXPECT_EQ(ReadSaveFile(dataDir_).record.LevelSave, 8);
    }
  }
}

TEST_F(SaveFileTest, ALeftoverTempOfAnyKindDoesNotBlockSaving) {
  // Lies beside the saves directory, so clearing that directory does not remove it and the loop
  // deletes it separately.
  const std::string outside = dataDir_ + "/outside";
  const std::vector<std::pair<const char*, std::function<void()>>> leftovers = {
      {"a directory with a file in it", [this] { fs::create_directories(TempPath() + "/keep"); }},
      {"an empty directory", [this] { fs::create_directories(TempPath()); }},
      {"a half-written file",
       [this] {
         test::WriteBytes(TempPath(), {1, 2, 3});
       }},
      {"a link to a file elsewhere",
       [&] {
         test::WriteBytes(outside, {7});
         fs::create_symlink(outside, TempPath());
       }},
  };
  Sohraniatel r = test::FullRecord();
  for (const auto& [name, plant] : leftovers) {
    SCOPED_TRACE(name);
    std::error_code ec;
    fs::remove_all(SaveDirPath(dataDir_), ec);
    fs::remove(outside, ec);
    fs::create_directories(SaveDirPath(dataDir_));
    plant();
    // Goes from 42 to 45 over the four cases, so each round expects a level that no other round
    // wrote.
    r.LevelSave += 1;
    WriteOk(r);
    EXPECT_EQ(ReadSaveFile(dataDir_).record.LevelSave, r.LevelSave);
    // Exists only in the link case. Its single byte 7 must survive: the writer has to replace the
    // link, not follow it.
    if (fs::exists(outside)) {
      EXPECT_EQ(test::ReadBytes(outside), std::vector<std::uint8_t>{7}) << "written through";
    }
    // No temp of this write is left behind (only what was planted, if it could not go).
    for (const std::string& e : SaveDirEntries()) EXPECT_TRUE(e == "save.jtb" || e == "save.jtb.tmp") << e;
  }
}

TEST_F(SaveFileTest, ANonRegularFileInThePlaceOfTheSaveIsUnreadableWithoutBlocking) {
  fs::create_directories(SaveDirPath(dataDir_));
  ASSERT_EQ(::mkfifo(SavePath().c_str(), 0600), 0);
  // A reader that opened it blocking would wait here for a writer that never comes.
  const SaveReadResult r = ReadSaveFile(dataDir_);
  EXPECT_EQ(r.status, SaveReadStatus::Unreadable);
  EXPECT_NE(r.error.find("not a regular file"), std::string::npos) << r.error;
  // Kept aside by a rename, never read: the pipe is still a pipe under its new name.
  ASSERT_FALSE(r.movedTo.empty());
  EXPECT_TRUE(fs::is_fifo(r.movedTo));
  EXPECT_FALSE(fs::exists(SavePath()));
  WriteOk(test::FullRecord());
  EXPECT_EQ(ReadSaveFile(dataDir_).status, SaveReadStatus::Loaded);
}

// The writer does not check the range, so WriteOk succeeds even for 39 or -1 and the read is what
// refuses the value. Both ends are tested from either side: 0 and 38 load, -1 and 39 do not. 65538
// is 65536 + 2 and would pass as 2 if it were cut to 16 bits.
TEST_F(SaveFileTest, ValuesNoPlayReachesMakeTheFileUnreadable) {
  // The tower gains a ring at each threshold 4, 7, 11 ... up to the last within the int
  // range: 38 rings at most.
  struct Case {
    int towers;
    bool loads;
    // Must appear in the error text; empty for values that load, where the loop moves on before
    // looking at it.
    const char* named;
  };
  const std::vector<Case> cases = {
      {38, true, ""},
      {0, true, ""},
      {39, false, "CountTowersSave 39"},
      {1000, false, "CountTowersSave 1000"},
      {65538, false, "CountTowersSave 65538"},
      {-1, false, "CountTowersSave -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.towers) + " rings");
    std::error_code ec;
    fs::remove_all(SaveDirPath(dataDir_), ec);
    Sohraniatel r = test::FullRecord();
    r.CountTowersSave = c.towers;
    WriteOk(r);
    const SaveReadResult read = ReadSaveFile(dataDir_);
    EXPECT_EQ(read.status, c.loads ? SaveReadStatus::Loaded : SaveReadStatus::Unreadable) << read.error;
    if (c.loads) continue;
    EXPECT_NE(read.error.find(c.named), std::string::npos) << read.error;
    EXPECT_EQ(read.error.find('\n'), std::string::npos);
    EXPECT_EQ(test::ReadBytes(read.movedTo), EncodeSohraniatel(r)) << "kept aside whole";
  }
}

}  // namespace
}  // namespace persist
