// Our save-file writer and reader against Mono's BinaryFormatter, through
// tests/mono's nrbf-tool: same bytes for the same record, and each side reads
// what the other wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/persist/nrbf_reader.h"
#include "game/persist/nrbf_writer.h"
#include "game/persist/persist_test_records.h"
#include "game/persist/save_show.h"

namespace persist {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Makes one shell word of any text: a quote inside closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool through the shell and collects its standard output; standard error is left to the
// test's own. The status is -1 if no shell could be started, otherwise what pclose returns, which
// is a wait status: 0 means success, but exit code 1 shows up as 256.
ToolRun Tool(const std::vector<std::string>& args) {
  std::string cmd = Quote(RINGDROP_MONO);
  cmd.append(" ").append(Quote(RINGDROP_NRBF_TOOL));
  for (const std::string& a : args) cmd.append(" ").append(Quote(a));
  ToolRun r{-1, ""};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Closed after reading to the end, so the tool can't block on a full pipe while this waits.
  r.status = ::pclose(p);
  return r;
}

class MonoCompat : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ringdrop-mono-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir_ is
    // set after it.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Mono writes the record given as JSON; returns the file's bytes.
  std::vector<std::uint8_t> MonoWrite(const ordered_json& j, const std::string& name) {
    const std::string json = dir_ + "/" + name + ".json";
    const std::string out = dir_ + "/" + name + ".jtb";
    const std::string text = j.dump();
    test::WriteBytes(json, {text.begin(), text.end()});
    const ToolRun r = Tool({"write", json, out});
    // A non-fatal check, because gtest's fatal ones can't be used in a function that returns a
    // value. The caller then gets whatever file exists, or no bytes.
    EXPECT_EQ(r.status, 0) << "nrbf-tool write failed for " << name;
    return fs::exists(out) ? test::ReadBytes(out) : std::vector<std::uint8_t>{};
  }

  std::string dir_;
};

struct Case {
  const char* name;
  Sohraniatel record;
};

// The cases build on one another: r keeps what earlier cases set unless a later line replaces it.
// "extremes" and "long-text" therefore still carry the record of -1.
std::vector<Case> Records() {
  std::vector<Case> cases{{"first-start", test::FirstStartRecord()}, {"full", test::FullRecord()}};
  Sohraniatel r = test::FullRecord();
  r.LangSystemSave = "Русский";
  r.PlayMusicTimeSave = 0.1f;  // not exact in binary: the float's own bits must travel
  r.RecordSave = -1;
  cases.push_back({"russian", r});
  // The emoji lies outside the 16-bit range: four bytes in UTF-8, but a surrogate pair in Mono's
  // strings.
  r.LangSystemSave = "ChineseTraditional 繁體中文 🎈";
  r.PlayMusicTimeSave = std::numeric_limits<float>::denorm_min();
  r.DayActiveSave = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 2};
  cases.push_back({"extremes", r});
  // The accented letter takes two bytes, which makes 202 in total; one length byte holds at most
  // 127.
  r.LangSystemSave = std::string(200, 'a') + "é";  // two-byte length prefix
  r.PlayMusicTimeSave = -3.4028235e38f;
  cases.push_back({"long-text", r});
  // Starts afresh, so this case covers the default values of the members not set here.
  r = Sohraniatel{};
  r.LangSystemSave = "";
  r.PlayMusicTimeSave = 187.03125f;
  cases.push_back({"empty-text", r});
  return cases;
}

TEST_F(MonoCompat, OurBytesAreMonosBytesForTheSameRecord) {
  for (const auto& c : Records()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> mono = MonoWrite(SohraniatelToJson(c.record), c.name);
    const std::vector<std::uint8_t> ours = EncodeSohraniatel(c.record);
    // Equal sizes come first, so the loop below can index both buffers.
    ASSERT_EQ(ours.size(), mono.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i], mono[i]) << "first difference at offset " << i;
    }
  }
}

TEST_F(MonoCompat, OurReaderReadsEveryMemberOfMonosFiles) {
  for (const auto& c : Records()) {
    SCOPED_TRACE(c.name);
    // If the tool failed, the decoder is handed the bytes that MonoWrite could find, and the check
    // on d.ok stops this test.
    const NrbfDecodeResult d = DecodeSohraniatel(MonoWrite(SohraniatelToJson(c.record), c.name));
    ASSERT_TRUE(d.ok) << DescribeNrbfError(d.error);
    EXPECT_EQ(d.record, c.record);
  }
}

TEST_F(MonoCompat, MonoReadsEveryMemberOfOurFiles) {
  for (const auto& c : Records()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/" + c.name + ".ours.jtb";
    test::WriteBytes(path, EncodeSohraniatel(c.record));
    const ToolRun r = Tool({"read", path});
    ASSERT_EQ(r.status, 0);
    // The tool prints the record as JSON, so this comparison covers the way from our bytes through
    // Mono and back.
    Sohraniatel back;
    std::string error;
    ASSERT_TRUE(SohraniatelFromJson(ordered_json::parse(r.out), back, error)) << error;
    EXPECT_EQ(back, c.record);
  }
}

TEST_F(MonoCompat, LongerArraysMonoWritesAreCutToTheRecordsLength) {
  ordered_json j = SohraniatelToJson(test::FullRecord());
  for (const char* name : {"ActiveBallSaveNew", "PaidBallSaveNew", "ActiveBallSave", "PaidBallSave"}) {
    // The surplus goes at the end and the record's own elements stay in front, so cutting the tail
    // must give back the full record.
    for (int i = 0; i < 20; ++i) j[name].push_back(true);
  }
  j["DayActiveSave"].push_back(638499999999999999);
  const NrbfDecodeResult d = DecodeSohraniatel(MonoWrite(j, "longer"));
  ASSERT_TRUE(d.ok) << DescribeNrbfError(d.error);
  EXPECT_EQ(d.record, test::FullRecord());
}

TEST_F(MonoCompat, ShorterOrNullArraysMonoWritesAreRefused) {
  // One array member replaced by an unusable value, with the words the error must contain.
  struct Bad {
    const char* name;
    const char* member;
    ordered_json value;
    const char* expected;
  };
  for (const auto& b : {Bad{"shorter", "PaidBallSaveNew", ordered_json::array({true, false}),
                            "member PaidBallSaveNew has 2 elements, the record needs 100"},
                        Bad{"null", "DayActiveSave", nullptr, "member DayActiveSave is null"}}) {
    SCOPED_TRACE(b.name);
    ordered_json j = SohraniatelToJson(test::FullRecord());
    j[b.member] = b.value;
    const NrbfDecodeResult d = DecodeSohraniatel(MonoWrite(j, b.name));
    ASSERT_FALSE(d.ok);
    // A substring match leaves the decoder free to add more detail around the expected words.
    EXPECT_NE(d.error.message.find(b.expected), std::string::npos) << d.error.message;
  }
}

}  // namespace
}  // namespace persist
