/*
 * Runs the save show command on files in a throwaway directory and checks its exit code, its
 * output and its error text. Tests that need a file put one there, either through WriteSaveFile or
 * as raw bytes, and then look at the two streams that Show fills. The expected codes are 0 for a
 * shown file, 1 for one that cannot be read and 2 for wrong arguments. The last two tests need no
 * directory: they turn records into JSON and back, and check that a JSON that does not fit is
 * refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/persist/persist_test_records.h"
#include "game/persist/save_file.h"
#include "game/persist/save_show.h"

namespace persist {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class SaveShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ringdrop-show-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so tmpl has to be a writable string, and it
    // holds the real path only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dataDir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dataDir_); }

  // Both streams are emptied first, so a test that calls this in a loop sees the text of the
  // latest call only.
  int Show(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return SaveShowCommand(args, dataDir_, out_, err_);
  }

  // A sorted set makes two snapshots comparable whatever order the directory is walked in. It
  // holds paths only, so changed contents need a separate check of the bytes.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dataDir_)) names.insert(e.path().string());
    return names;
  }

  std::string dataDir_;
  std::ostringstream out_, err_;
};

// The member names in file order, written out here so a change in the game's list shows.
const std::vector<std::string> kTableOrder = {
    "SaveOldInfoSave", "ActiveBallSaveNew", "PaidBallSaveNew",     "ActiveBallSave",      "PaidBallSave",
    "LangSystemSave",  "UserLangSave",      "FirstTimeSave",       "OffMusicSave",        "OffSoundSave",
    "OffVibroSave",    "NextLevelBoolSave", "RestartGameBoolSave", "DayActiveSave",       "ExtraCristalTimeSave",
    "AdsTimeSave",     "PlayMusicTimeSave", "RecordSave",          "CristalCountSave",    "LetChanceSave",
    "CountTowersSave", "LevelSave",         "BallSkinSave",        "LevelMultipillerSave"};

TEST_F(SaveShowTest, PrintsTheSaveFileAsJsonInTableOrder) {
  ASSERT_TRUE(WriteSaveFile(dataDir_, test::FullRecord()).ok);
  ASSERT_EQ(Show({}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  // ordered_json keeps members in the order of the text; the plain json type would sort them and
  // hide a wrong order.
  const ordered_json j = ordered_json::parse(out_.str());
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, kTableOrder);
  EXPECT_EQ(j["LangSystemSave"], "Ελληνικά");
  EXPECT_EQ(j["DayActiveSave"], ordered_json({638400000000000000, 1, 2}));
  // 12.375 is 12 + 3/8, exact in binary, so it can be compared with == after passing through text.
  EXPECT_EQ(j["PlayMusicTimeSave"].get<double>(), 12.375);
  EXPECT_EQ(j["LevelMultipillerSave"], -2147483647 - 1);
  EXPECT_EQ(j["PaidBallSaveNew"].size(), 100u);
  EXPECT_EQ(j["PaidBallSave"],
            ordered_json({false, false, true, false, false, false, false, true, false, false, false, false, true}));
}

TEST_F(SaveShowTest, ShowsAGivenFileAndANoneLanguageAsNull) {
  const std::string other = dataDir_ + "/elsewhere.jtb";
  ASSERT_TRUE(WriteSaveFile(dataDir_ + "/x", test::FirstStartRecord()).ok);
  // WriteSaveFile takes a directory, not a file name, so the file is written under x and then
  // moved. Nothing lies at the default place in dataDir_, so success means the argument was used.
  fs::rename(SaveFilePath(dataDir_ + "/x"), other);
  ASSERT_EQ(Show({other}), 0) << err_.str();
  const ordered_json j = ordered_json::parse(out_.str());
  EXPECT_TRUE(j["LangSystemSave"].is_null());
  EXPECT_EQ(j["SaveOldInfoSave"], false);
}

TEST_F(SaveShowTest, UnreadableOrMissingFilePrintsOneLineAndChangesNothing) {
  fs::create_directories(SaveDirPath(dataDir_));
  test::StreamSpec s = test::StandardStream(test::FullRecord());
  s.Array("DayActiveSave").values.resize(2);
  test::WriteBytes(SaveFilePath(dataDir_), s.Build());
  const std::set<std::string> before = Entries();
  const std::vector<std::uint8_t> bytes = test::ReadBytes(SaveFilePath(dataDir_));

  struct Case {
    std::vector<std::string> args;
    std::string file;
    const char* what;
  };
  for (const Case& c : {Case{{}, SaveFilePath(dataDir_), "DayActiveSave has 2 elements"},
                        Case{{dataDir_ + "/none.jtb"}, dataDir_ + "/none.jtb", "no such file"}}) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Show(c.args), 1);
    EXPECT_EQ(out_.str(), "");
    const std::string err = err_.str();
    // Needed before the newline check: for an empty string both find and size() - 1 give npos, and
    // the comparison would pass.
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one line: " << err;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(err.rfind(c.file + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(c.what), std::string::npos) << err;
  }
  EXPECT_NE(err_.str().find("no such file"), std::string::npos);
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(test::ReadBytes(SaveFilePath(dataDir_)), bytes);
}

TEST_F(SaveShowTest, UnreadableMessageCarriesTheOffset) {
  fs::create_directories(SaveDirPath(dataDir_));
  test::WriteBytes(SaveFilePath(dataDir_), {0x00, 0x01, 0x00});
  EXPECT_EQ(Show({}), 1);
  // The newline in the pattern pins the whole number: offset 10 or 12 would not match.
  EXPECT_NE(err_.str().find("at offset 1\n"), std::string::npos) << err_.str();
}

TEST_F(SaveShowTest, MoreThanOneFileIsAUsageError) {
  EXPECT_EQ(Show({"a", "b"}), 2);
  EXPECT_NE(err_.str().find("usage"), std::string::npos);
}

TEST(SaveJson, RecordsSurviveTheJsonFormExactly) {
  for (const Sohraniatel& r : {test::FirstStartRecord(), test::FullRecord()}) {
    Sohraniatel back;
    std::string error;
    // Through text, as the Mono tool and save show exchange it.
    ASSERT_TRUE(SohraniatelFromJson(ordered_json::parse(SohraniatelToJson(r).dump()), back, error)) << error;
    EXPECT_EQ(back, r);
  }
}

TEST(SaveJson, RefusesValuesThatDoNotFitTheRecord) {
  const std::vector<std::pair<const char*, ordered_json>> cases = {
      {"bool as number", {{"OffMusicSave", 1}}},
      {"short array", {{"ActiveBallSave", ordered_json::array({true})}}},
      {"Int32 overflow", {{"LevelSave", 2147483648LL}}},
      {"text as number", {{"LangSystemSave", 5}}},
      {"unknown member", {{"LevelLoad", 1}}},
      {"not an object", ordered_json::array()},
  };
  for (const auto& [name, j] : cases) {
    SCOPED_TRACE(name);
    // Starts from a filled record, so a member overwritten before the refusal would show in the
    // comparison below.
    Sohraniatel r = test::FullRecord();
    std::string error;
    EXPECT_FALSE(SohraniatelFromJson(j, r, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(r, test::FullRecord()) << "a refused JSON leaves the record alone";
  }
}

}  // namespace
}  // namespace persist
