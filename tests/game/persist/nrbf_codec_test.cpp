/*
 * Checks the encoder and decoder of the save record against each other, against files written by
 * Mono's BinaryFormatter and against streams put together by hand. The hand-made ones start as a
 * StreamSpec from StandardStream, which a case may change before Build turns it into bytes. Build
 * also fills the spec's map of part offsets, so it has to run before that map is read. Changed
 * streams go one of two ways: the tolerated ones must still give the expected record, the refused
 * ones a one-line message, an offset inside the input and a default record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/persist/nrbf_reader.h"
#include "game/persist/nrbf_writer.h"
#include "game/persist/persist_test_records.h"

namespace persist {
namespace {

using test::ArraySpec;
using test::Bytes;
using test::MemberSpec;
using test::PrimitiveInfo;
using test::StandardStream;
using test::StreamSpec;
namespace bt = test::bt;
namespace pt = test::pt;
namespace rt = test::rt;

// The build has to define RINGDROP_TEST_DIR as the path of the test directory. The files lie in
// the fuzzing corpus, so changing one there also changes what the tests here compare with.
std::string CorpusFile(const char* name) { return std::string(RINGDROP_TEST_DIR) + "/fuzz/corpus/" + name; }

NrbfDecodeResult Decode(const std::vector<std::uint8_t>& bytes) { return DecodeSohraniatel(bytes); }

// --- what the writer produces -------------------------------------------------

TEST(NrbfWriter, MatchesTheFilesTheDotNetFormatterWrote) {
  // Written by tests/mono's tool through Mono's BinaryFormatter and kept as files.
  EXPECT_EQ(EncodeSohraniatel(test::FirstStartRecord()), test::ReadBytes(CorpusFile("mono-first-start.jtb")));
  EXPECT_EQ(EncodeSohraniatel(test::FullRecord()), test::ReadBytes(CorpusFile("mono-full.jtb")));
}

TEST(NrbfWriter, FollowsTheRecordLayoutForFirstStartAndFullRecords) {
  for (const Sohraniatel& r : {test::FirstStartRecord(), test::FullRecord()}) {
    // Whole streams are compared, so a wrong id or order fails here even where the reader would
    // accept it, as it does members and arrays in reverse order.
    EXPECT_EQ(EncodeSohraniatel(r), StandardStream(r).Build()) << r.LangSystemSave.value_or("<none>");
  }
}

TEST(NrbfWriter, FirstStartFileCarriesTheLanguageAsObjectNullAndIdsThreeToSeven) {
  const std::vector<std::uint8_t> bytes = EncodeSohraniatel(test::FirstStartRecord());
  const StreamSpec layout = StandardStream(test::FirstStartRecord());
  // The bytes are not needed, only the offsets that Build records; without this call the lookups
  // below would find no entry.
  layout.Build();
  EXPECT_EQ(bytes.at(layout.at.at("value:LangSystemSave")), rt::ObjectNull);
  // The array after the missing text takes id 7, not 8.
  const std::vector<std::pair<const char*, std::int32_t>> ids = {{"ActiveBallSaveNew", 3},
                                                                 {"PaidBallSaveNew", 4},
                                                                 {"ActiveBallSave", 5},
                                                                 {"PaidBallSave", 6},
                                                                 {"DayActiveSave", 7}};
  for (const auto& [member, id] : ids) {
    const std::size_t value = layout.at.at(std::string("value:") + member);
    const std::size_t array = layout.at.at(std::string("array:") + member);
    EXPECT_EQ(bytes.at(value), rt::MemberReference) << member;
    // A record's id is a little-endian Int32 right after the type byte, so for ids this small the
    // first of its four bytes is enough to tell them apart.
    EXPECT_EQ(bytes.at(value + 1), id) << member;
    EXPECT_EQ(bytes.at(array), rt::ArraySinglePrimitive) << member;
    EXPECT_EQ(bytes.at(array + 1), id) << member;
  }
  EXPECT_EQ(bytes.back(), rt::MessageEnd);
  // The fixed size catches an added, dropped or renamed member even when the ids checked above
  // still come out right.
  EXPECT_EQ(bytes.size(), 914u);
}

TEST(NrbfWriter, TextTakesIdSevenAndPushesTheInt64ArrayToEight) {
  Sohraniatel r;
  r.LangSystemSave = "Русский";
  const std::vector<std::uint8_t> bytes = EncodeSohraniatel(r);
  const StreamSpec layout = StandardStream(r);
  layout.Build();
  const std::size_t text = layout.at.at("value:LangSystemSave");
  EXPECT_EQ(bytes.at(text), rt::String);
  EXPECT_EQ(bytes.at(text + 1), 7);
  // The text record is one type byte, four id bytes and then the length, hence offset 5. Seven
  // Cyrillic letters take 14 bytes in UTF-8, and a length under 128 fits in a single prefix byte.
  EXPECT_EQ(bytes.at(text + 5), std::string("Русский").size());  // byte length, not letters
  EXPECT_EQ(bytes.at(layout.at.at("array:DayActiveSave") + 1), 8);
}

TEST(NrbfWriter, EncodingIsDeterministic) {
  // The other tests compare bytes, which makes sense only if the output depends on nothing but the
  // record: not on uninitialised memory, nor on anything left over from an earlier call.
  EXPECT_EQ(EncodeSohraniatel(test::FullRecord()), EncodeSohraniatel(test::FullRecord()));
}

// --- round trips --------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  Sohraniatel record;
};

// Each push_back copies the record, so r can be changed further for the next case. Changes add up
// until r is assigned afresh: the long text case, for example, differs from FullRecord in its text
// alone.
std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"first start", test::FirstStartRecord()});
  cases.push_back({"every member set", test::FullRecord()});
  Sohraniatel r = test::FullRecord();
  // An empty text is a string record of length 0, a missing one a null record. Decoding both to
  // the same value would change the file at the next save.
  r.LangSystemSave = "";
  cases.push_back({"empty text is not none", r});
  r.LangSystemSave = "ChineseSimplified 简体中文 🎈";
  cases.push_back({"four-byte letters", r});
  // The prefix holds seven bits per byte, lowest first, with the top bit set while more follow:
  // 300 = 2 * 128 + 44 becomes 0xAC 0x02.
  r.LangSystemSave = std::string(300, 'x');  // length prefix takes two bytes
  cases.push_back({"long text", r});
  r = test::FullRecord();
  // The two ends of the range and -1 show a lost upper half or a wrong sign in the eight-byte
  // integers, which small positive values would hide.
  r.DayActiveSave = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -1};
  r.ExtraCristalTimeSave = std::numeric_limits<std::int64_t>::max();
  r.PlayMusicTimeSave = -0.0f;
  cases.push_back({"extreme ints and negative zero", r});
  r.PlayMusicTimeSave = std::numeric_limits<float>::denorm_min();
  cases.push_back({"denormal float", r});
  r.PlayMusicTimeSave = std::numeric_limits<float>::quiet_NaN();
  cases.push_back({"NaN float", r});
  r = Sohraniatel{};
  r.ActiveBallSaveNew.fill(true);
  r.PaidBallSaveNew.fill(true);
  r.ActiveBallSave.fill(true);
  r.PaidBallSave.fill(true);
  r.DayActiveSave = {1, 2, 1};
  cases.push_back({"all flags and day states", r});
  return cases;
}

TEST(NrbfRoundTrip, DecodingWhatWasEncodedGivesTheSameRecordAndBytes) {
  for (const auto& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = EncodeSohraniatel(c.record);
    const NrbfDecodeResult d = Decode(bytes);
    ASSERT_TRUE(d.ok) << DescribeNrbfError(d.error);
    // Bytes compare NaN and -0.0 exactly, where == on floats would not.
    EXPECT_EQ(EncodeSohraniatel(d.record), bytes);
    // NaN is unequal even to itself, so comparing records would fail after a correct decode; for
    // that case the byte comparison above has to do.
    if (!std::isnan(c.record.PlayMusicTimeSave)) {
      EXPECT_EQ(d.record, c.record);
    }
  }
}

TEST(NrbfRoundTrip, ReadsTheFilesTheDotNetFormatterWrote) {
  struct File {
    const char* name;
    Sohraniatel expected;
  };
  for (const auto& f :
       {File{"mono-first-start.jtb", test::FirstStartRecord()}, File{"mono-full.jtb", test::FullRecord()}}) {
    // A mistake made alike in encoder and decoder would survive the round trips; files from
    // another writer bring it to light.
    const NrbfDecodeResult d = Decode(test::ReadBytes(CorpusFile(f.name)));
    ASSERT_TRUE(d.ok) << f.name << ": " << DescribeNrbfError(d.error);
    EXPECT_EQ(d.record, f.expected) << f.name;
  }
}

// --- what the reader tolerates ------------------------------------------------

struct TolerantCase {
  const char* name;
  // Receives the spec of FullRecord before it is built. Without an expect function the change must
  // leave the decoded record untouched.
  std::function<void(StreamSpec&)> change;
  std::function<void(Sohraniatel&)> expect{};  // how the record read differs from FullRecord, if it does
  std::vector<std::uint8_t> trailer{};         // bytes after the stream
};

// Describes a member that the save record doesn't have. The info function writes what the type
// needs beside its code, such as the primitive type or a class name with its library id, and is
// null for types that need nothing; value writes the bytes standing at the member's place.
MemberSpec Unknown(std::string name, std::uint8_t type, std::function<void(Bytes&)> info,
                   std::function<void(Bytes&)> value) {
  return MemberSpec{std::move(name), type, std::move(info), std::move(value)};
}

std::vector<TolerantCase> TolerantCases() {
  return {
      {"members in reverse order", [](StreamSpec& s) { std::reverse(s.members.begin(), s.members.end()); }},
      {"arrays in reverse order", [](StreamSpec& s) { std::reverse(s.arrays.begin(), s.arrays.end()); }},
      {"another library name",
       [](StreamSpec& s) { s.library = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null"; }},
      {"other library and object ids",
       [](StreamSpec& s) {
         // Declaration and use change together, so the stream still fits together. Ids are free to
         // choose, even negative ones; 0 is refused further down.
         s.libraryId = s.classLibraryId = 77;
         s.rootId = s.classId = -5;
       }},
      {"unknown primitive member",
       [](StreamSpec& s) {
         // Primitive values follow each other with no type byte between them. The reader has to
         // skip exactly two bytes for this Int16 in the middle, or it would misread all the
         // members after it.
         s.members.insert(s.members.begin() + 3, Unknown("ComboSave", bt::Primitive, PrimitiveInfo(pt::Int16),
                                                         [](Bytes& o) { o.U8(1).U8(2); }));
       }},
      {"unknown string members, inline and null",
       [](StreamSpec& s) {
         s.members.push_back(
             Unknown("NickSave", bt::String, nullptr, [](Bytes& o) { o.U8(rt::String).I32(40).Str("Ölçü"); }));
         s.members.push_back(Unknown("ClanSave", bt::String, nullptr, [](Bytes& o) { o.U8(rt::ObjectNull); }));
       }},
      {"unknown array member with its own referenced array",
       [](StreamSpec& s) {
         // The array with id 41 comes later in the stream than this reference to it, so the reader
         // can't demand that a referenced object is already known.
         s.members.push_back(Unknown("ScoresSave", bt::PrimitiveArray, PrimitiveInfo(pt::Int32),
                                     [](Bytes& o) { o.U8(rt::MemberReference).I32(41); }));
         s.arrays.push_back(ArraySpec{"ScoresSave", 41, pt::Int32, {5, -6, 7}});
       }},
      {"unknown object member holding a boxed value",
       [](StreamSpec& s) {
         // A member declared as Object says nothing about its content, so the value brings its own
         // primitive type, Int64, from which the reader learns to skip eight bytes.
         s.members.push_back(Unknown("AnySave", bt::Object, nullptr,
                                     [](Bytes& o) { o.U8(rt::MemberPrimitiveTyped).U8(pt::Int64).I64(-9); }));
       }},
      {"unknown class member written inline, with its library",
       [](StreamSpec& s) {
         s.members.push_back(Unknown(
             "PointSave", bt::Class, [](Bytes& o) { o.Str("Point").I32(50); },
             [](Bytes& o) {
               // The member's type information has already named library 50 before this record
               // declares it, so a check for undeclared libraries has to wait for the declaration.
               o.U8(rt::Library).I32(50).Str("Geometry, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null");
               o.U8(rt::ClassWithMembersAndTypes).I32(51).Str("Point").I32(2).Str("x").Str("y");
               // First the type codes of both members, then the primitive type of each, then the
               // library id; the two floats that follow carry no type byte.
               o.U8(bt::Primitive).U8(bt::Primitive).U8(pt::Single).U8(pt::Single).I32(50);
               o.F32(1.5f).F32(-2.5f);
             }));
       }},
      {"unknown members: a second instance by ClassWithId, object and string arrays",
       [](StreamSpec& s) {
         s.members.push_back(
             Unknown("ItemsSave", bt::ObjectArray, nullptr, [](Bytes& o) { o.U8(rt::MemberReference).I32(60); }));
         s.members.push_back(
             Unknown("TagsSave", bt::StringArray, nullptr, [](Bytes& o) { o.U8(rt::MemberReference).I32(61); }));
         s.extraRecords.push_back([](Bytes& o) {
           // The 300 declared elements are made up of one full object, one ClassWithId, one
           // reference, 200 and 96 nulls from the two runs, and one boxed Boolean. A null run
           // counted as a single element would make the reader swallow the records after the
           // array.
           o.U8(rt::ArraySingleObject).I32(60).I32(300);
           o.U8(rt::SystemClassWithMembersAndTypes).I32(62).Str("System.Version").I32(1).Str("_Major");
           o.U8(bt::Primitive).U8(pt::Int32).I32(4);
           // Object 63 borrows the member names and types of object 62, so only its value 5
           // follows. The reader has to keep the class description of each object, even in parts
           // it throws away.
           o.U8(rt::ClassWithId).I32(63).I32(62).I32(5);
           o.U8(rt::MemberReference).I32(1);  // back to the root: graphs may have cycles
           o.U8(rt::NullMultiple256).U8(200);
           o.U8(14).I32(96);  // ObjectNullMultiple
           o.U8(rt::MemberPrimitiveTyped).U8(pt::Boolean).U8(1);
           o.U8(rt::ArraySingleString).I32(61).I32(2);
           o.U8(rt::String).I32(64).Str("a");
           o.U8(rt::ObjectNull);
         });
       }},
      {"text stored elsewhere and referenced",
       [](StreamSpec& s) {
         s.Member("LangSystemSave").value = [](Bytes& o) { o.U8(rt::MemberReference).I32(70); };
         s.extraRecords.push_back([](Bytes& o) { o.U8(rt::String).I32(70).Str("Ελληνικά"); });
       }},
      {"array written inline instead of referenced",
       [](StreamSpec& s) {
         // Copied before the erase below, which destroys the original, and captured by value,
         // since the lambda runs only when the stream is built. Leaving the array in the list as
         // well would put its id into the stream twice.
         ArraySpec a = s.Array("PaidBallSave");
         s.arrays.erase(std::find_if(s.arrays.begin(), s.arrays.end(),
                                     [](const ArraySpec& x) { return x.member == "PaidBallSave"; }));
         s.Member("PaidBallSave").value = [a](Bytes& o) { test::WriteArray(o, a); };
       }},
      {"two members sharing one array",
       [](StreamSpec& s) {
         // Id 6 belongs to PaidBallSave. Both members must end up with its values, so resolving a
         // reference must not use the array up.
         s.Member("ActiveBallSave").value = [](Bytes& o) { o.U8(rt::MemberReference).I32(6); };
         s.arrays.erase(std::find_if(s.arrays.begin(), s.arrays.end(),
                                     [](const ArraySpec& x) { return x.member == "ActiveBallSave"; }));
       },
       [](Sohraniatel& r) { r.ActiveBallSave = r.PaidBallSave; }},
      {"bytes after MessageEnd", [](StreamSpec&) {}, {}, {0xFF, 0x00, 0x13}},
  };
}

TEST(NrbfReader, ToleratesWhatOtherWritersMayDo) {
  for (const auto& c : TolerantCases()) {
    SCOPED_TRACE(c.name);
    StreamSpec s = StandardStream(test::FullRecord());
    c.change(s);
    std::vector<std::uint8_t> bytes = s.Build();
    // Added after Build because these bytes lie behind the end record, where a spec has no place
    // for them.
    bytes.insert(bytes.end(), c.trailer.begin(), c.trailer.end());
    Sohraniatel expected = test::FullRecord();
    // Most cases leave expect empty, and calling an empty std::function throws.
    if (c.expect) c.expect(expected);
    const NrbfDecodeResult d = Decode(bytes);
    ASSERT_TRUE(d.ok) << DescribeNrbfError(d.error);
    EXPECT_EQ(d.record, expected);
  }
}

TEST(NrbfReader, ReadsLongerArraysUpToTheRecordsLength) {
  // The reader has to take what the record needs and still step over the rest: of the 23 Int64
  // values it keeps 3 and skips 160 bytes to reach the next record.
  StreamSpec s = StandardStream(test::FullRecord());
  for (auto& a : s.arrays) {
    // Elements past the record's length are all "on", so reading too far would show.
    a.values.resize(a.values.size() + 20, 1);
    if (a.element == pt::Int64) a.values.back() = 638499999999999999;
  }
  const NrbfDecodeResult d = Decode(s.Build());
  ASSERT_TRUE(d.ok) << DescribeNrbfError(d.error);
  EXPECT_EQ(d.record, test::FullRecord());
}

TEST(NrbfReader, AnyNonZeroBooleanByteIsTrue) {
  StreamSpec s = StandardStream(test::FirstStartRecord());
  // Only a test against zero gives the right answer here. Comparing with 1 would read these flags
  // as false, and copying the raw byte into a bool would give it a value that a bool can't have.
  s.Member("OffMusicSave").value = [](Bytes& o) { o.U8(2); };
  s.Array("PaidBallSaveNew").values[5] = 0xFF;
  const NrbfDecodeResult d = Decode(s.Build());
  ASSERT_TRUE(d.ok) << DescribeNrbfError(d.error);
  EXPECT_TRUE(d.record.OffMusicSave);
  EXPECT_TRUE(d.record.PaidBallSaveNew[5]);
}

// --- what the reader refuses --------------------------------------------------

struct HostileCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  const char* expected;                   // part of the message
  // Left empty, the test checks only that the reported offset lies within the input.
  std::function<std::size_t()> offset{};  // where the fault is, when the case pins it
};

std::vector<std::uint8_t> Changed(const std::function<void(StreamSpec&)>& change) {
  StreamSpec s = StandardStream(test::FullRecord());
  change(s);
  return s.Build();
}

// Keeps everything before the named part plus extra bytes of it; a negative extra cuts earlier,
// hence the signed arithmetic. The header takes 17 bytes, so Cut("library", -8) leaves 9: the type
// byte and two ids, with the major version missing at offset 9.
std::vector<std::uint8_t> Cut(const char* part, std::ptrdiff_t extra) {
  const StreamSpec s = StandardStream(test::FullRecord());
  std::vector<std::uint8_t> b = s.Build();
  b.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.at.at(part)) + extra));
  return b;
}

// Measured on the unchanged stream, so it fits a case only if the change adds or removes nothing
// in front of the named part.
std::size_t OffsetOf(const char* part, std::size_t extra = 0) {
  const StreamSpec s = StandardStream(test::FullRecord());
  s.Build();
  return s.at.at(part) + extra;
}

// A member of type Object holding class records nested `depth` deep.
std::vector<std::uint8_t> Nested(int depth) {
  // Each object has one member, whose value is the next object, so the records simply follow one
  // another and need no closing. Ids count up from 100 to stay clear of those already in the
  // stream. The outer record isn't part of depth: 64 is read, 65 refused.
  return Changed([depth](StreamSpec& s) {
    s.members.push_back(Unknown("NestSave", bt::Object, nullptr, [depth](Bytes& o) {
      for (int i = 0; i < depth; ++i) {
        o.U8(rt::SystemClassWithMembersAndTypes).I32(100 + i).Str("Node").I32(1).Str("next").U8(bt::Object);
      }
      o.U8(rt::ObjectNull);
    }));
  });
}

std::vector<HostileCase> HostileCases() {
  return {
      {"empty", [] { return std::vector<std::uint8_t>{}; }, "empty", [] { return std::size_t{0}; }},
      {"not a stream",
       [] {
         return std::vector<std::uint8_t>{'P', 'K', 3, 4};
       },
       "not a serialization stream"},
      {"cut inside the header", [] { return Cut("library", -8); }, "header's major version",
       [] { return std::size_t{9}; }},
      {"cut inside the library record", [] { return Cut("library", 10); }, "library name"},
      {"cut inside the class name", [] { return Cut("class", 8); }, "class name"},
      {"cut inside the member names", [] { return Cut("types", -10); }, "member name"},
      {"cut inside the member types", [] { return Cut("types", 5); }, "member type"},
      {"cut inside the values", [] { return Cut("value:ExtraCristalTimeSave", 3); }, "member value"},
      {"cut inside the text", [] { return Cut("value:LangSystemSave", 9); }, "string"},
      {"cut inside an array header", [] { return Cut("array:PaidBallSave", 6); }, "array length"},
      {"cut inside array elements", [] { return Cut("array:DayActiveSave", 20); }, "exceeds"},
      {"no MessageEnd", [] { return Cut("end", 0); }, "MessageEnd", [] { return OffsetOf("end"); }},
      {"major version 2", [] { return Changed([](StreamSpec& s) { s.major = 2; }); }, "version 2.0",
       [] { return std::size_t{9}; }},
      {"minor version 1", [] { return Changed([](StreamSpec& s) { s.minor = 1; }); }, "version 1.1"},
      {"another class", [] { return Changed([](StreamSpec& s) { s.className = "SaveLoad+Settings"; }); },
       "not SaveLoad+Sohraniatel", [] { return OffsetOf("class"); }},
      {"class without its nesting", [] { return Changed([](StreamSpec& s) { s.className = "Sohraniatel"; }); },
       "not SaveLoad+Sohraniatel"},
      {"class name with a line break, kept to one line",
       [] { return Changed([](StreamSpec& s) { s.className = "Save\nLoad+" + std::string(500, 'x'); }); },
       "class 'Save?Load+xxx"},
      {"root is an array", [] { return Changed([](StreamSpec& s) { s.rootId = 3; }); }, "root is a primitive array"},
      {"root is missing", [] { return Changed([](StreamSpec& s) { s.rootId = 99; }); }, "root object id 99"},
      {"huge string length",
       [] {
         Bytes o;
         // The header's 17 bytes, the library's type byte and its four-byte id put the length
         // prefix at offset 22, which is where the error must point. Behind the prefix there is a
         // single byte, 'r'.
         o.U8(rt::Header).I32(1).I32(-1).I32(1).I32(0).U8(rt::Library).I32(2).Len(0x7FFFFFFF).U8('r');
         return o.b;
       },
       "exceeds the 1 bytes left", [] { return std::size_t{22}; }},
      {"string length over 2^31",
       [] {
         Bytes o;
         o.U8(rt::Header).I32(1).I32(-1).I32(1).I32(0).U8(rt::Library).I32(2);
         // Four bytes of 0xFF give 28 set bits and 0x0F adds the last four, so the length is 2^32
         // - 1. It must be refused and not wrap to -1 in a signed Int32.
         o.U8(0xFF).U8(0xFF).U8(0xFF).U8(0xFF).U8(0x0F);
         return o.b;
       },
       "larger than 2^31"},
      {"string length prefix of six bytes",
       [] {
         Bytes o;
         o.U8(rt::Header).I32(1).I32(-1).I32(1).I32(0).U8(rt::Library).I32(2);
         // 0x80 means no bits here but more to come. Five bytes of seven bits cover an Int32, so
         // without a limit this prefix could go on to the end of the input.
         for (int i = 0; i < 6; ++i) o.U8(0x80);
         return o.b;
       },
       "runs over 5 bytes"},
      {"negative array length",
       [] { return Changed([](StreamSpec& s) { s.Array("ActiveBallSave").declaredLength = -5; }); },
       "array length -5 is negative", [] { return OffsetOf("array:ActiveBallSave", 5); }},
      {"huge array length",
       [] { return Changed([](StreamSpec& s) { s.Array("DayActiveSave").declaredLength = 0x7FFFFFFF; }); },
       "array length 2147483647 exceeds", [] { return OffsetOf("array:DayActiveSave", 5); }},
      {"negative member count",
       [] {
         Bytes o;
         o.U8(rt::Header).I32(1).I32(-1).I32(1).I32(0).U8(rt::Library).I32(2).Str("x");
         o.U8(rt::ClassWithMembersAndTypes).I32(1).Str("SaveLoad+Sohraniatel").I32(-1);
         return o.b;
       },
       "member count -1 is negative"},
      {"huge member count",
       [] {
         Bytes o;
         o.U8(rt::Header).I32(1).I32(-1).I32(1).I32(0).U8(rt::Library).I32(2).Str("x");
         // Each name takes at least its length byte, so a count above the number of bytes left
         // can't be true and is refused for that, not for the names that turn out to be absent.
         o.U8(rt::ClassWithMembersAndTypes).I32(1).Str("SaveLoad+Sohraniatel").I32(0x7FFFFFFF).Str("a");
         return o.b;
       },
       "member count 2147483647 exceeds"},
      {"dangling array reference",
       [] {
         return Changed([](StreamSpec& s) {
           // That id 42 is absent is certain only at the end of the stream, yet the error must
           // point to this value, so the reader has to remember where each reference stood.
           s.Member("PaidBallSaveNew").value = [](Bytes& o) { o.U8(rt::MemberReference).I32(42); };
         });
       },
       "object id 42, which the stream does not contain", [] { return OffsetOf("value:PaidBallSaveNew"); }},
      {"dangling reference in an unknown member",
       [] {
         return Changed([](StreamSpec& s) {
           // The value of an unknown member is dropped, but a reference inside it still has to
           // lead to an object in the stream.
           s.members.push_back(
               Unknown("GhostSave", bt::Object, nullptr, [](Bytes& o) { o.U8(rt::MemberReference).I32(-3); }));
         });
       },
       "object id -3"},
      {"duplicate array id", [] { return Changed([](StreamSpec& s) { s.Array("PaidBallSave").id = 3; }); },
       "object id 3 appears twice", [] { return OffsetOf("array:PaidBallSave"); }},
      {"array id equal to the record's", [] { return Changed([](StreamSpec& s) { s.Array("DayActiveSave").id = 1; }); },
       "object id 1 appears twice"},
      {"object id 0", [] { return Changed([](StreamSpec& s) { s.rootId = s.classId = 0; }); }, "object id 0"},
      {"duplicate library id",
       [] {
         return Changed(
             [](StreamSpec& s) { s.extraRecords.push_back([](Bytes& o) { o.U8(rt::Library).I32(2).Str("again"); }); });
       },
       "library id 2 is declared twice"},
      {"undeclared library", [] { return Changed([](StreamSpec& s) { s.classLibraryId = 9; }); },
       "library id 9 is not declared"},
      {"bad UTF-8 in the text",
       [] {
         return Changed([](StreamSpec& s) {
           // 0xC3 opens a two-byte letter and '(' can't continue one. The expected offset is the
           // start of the text, after type, id and length (1 + 4 + 1 = 6), not the bad byte four
           // places further on.
           s.Member("LangSystemSave").value = [](Bytes& o) { o.U8(rt::String).I32(7).Str("Fran\xC3(ais"); };
         });
       },
       "not valid UTF-8", [] { return OffsetOf("value:LangSystemSave", 6); }},
      {"overlong UTF-8 in a member name",
       [] { return Changed([](StreamSpec& s) { s.members[0].name = "Save\xC0\x80"; }); }, "not valid UTF-8"},
      {"UTF-8 surrogate in the class name",
       [] { return Changed([](StreamSpec& s) { s.className = "SaveLoad+\xED\xA0\x80"; }); }, "not valid UTF-8"},
      {"UTF-8 beyond U+10FFFF in the library name",
       [] { return Changed([](StreamSpec& s) { s.library = "\xF4\x90\x80\x80"; }); }, "not valid UTF-8"},
      {"Int64 elements where Booleans are declared",
       [] { return Changed([](StreamSpec& s) { s.Array("ActiveBallSaveNew").element = pt::Int64; }); },
       "holds an array of Int64, expected Boolean", [] { return OffsetOf("array:ActiveBallSaveNew"); }},
      {"member declared Int32 array",
       [] { return Changed([](StreamSpec& s) { s.Member("DayActiveSave").info = PrimitiveInfo(pt::Int32); }); },
       "declared as PrimitiveArray Int32, expected PrimitiveArray Int64"},
      {"Int32 member declared Int64",
       [] {
         return Changed([](StreamSpec& s) {
           // Type and value change together, so the stream itself is well formed. The declared
           // type alone leads to the refusal, although 41 would fit into an Int32.
           s.Member("LevelSave").info = PrimitiveInfo(pt::Int64);
           s.Member("LevelSave").value = [](Bytes& o) { o.I64(41); };
         });
       },
       "member LevelSave is declared as Primitive Int64, expected Primitive Int32"},
      {"text member declared Object",
       [] { return Changed([](StreamSpec& s) { s.Member("LangSystemSave").type = bt::Object; }); },
       "declared as Object, expected String"},
      {"shorter array", [] { return Changed([](StreamSpec& s) { s.Array("PaidBallSaveNew").values.resize(99); }); },
       "member PaidBallSaveNew has 99 elements, the record needs 100"},
      {"empty Int64 array", [] { return Changed([](StreamSpec& s) { s.Array("DayActiveSave").values.clear(); }); },
       "has 0 elements, the record needs 3"},
      {"null array",
       [] {
         // Only the text may be null; an array member has to supply its elements.
         return Changed(
             [](StreamSpec& s) { s.Member("ActiveBallSave").value = [](Bytes& o) { o.U8(rt::ObjectNull); }; });
       },
       "member ActiveBallSave is null"},
      {"text refers to an array",
       [] {
         return Changed([](StreamSpec& s) {
           // Object 3 exists but is one of the Boolean arrays, so finding the id isn't enough: the
           // kind of object has to match too.
           s.Member("LangSystemSave").value = [](Bytes& o) { o.U8(rt::MemberReference).I32(3); };
         });
       },
       "refers to a primitive array, expected a string"},
      {"missing member",
       [] {
         return Changed([](StreamSpec& s) {
           // Name, type and value sit in one MemberSpec, so erasing it leaves the other members
           // aligned and the absence is the only fault.
           s.members.erase(std::find_if(s.members.begin(), s.members.end(),
                                        [](const MemberSpec& m) { return m.name == "RecordSave"; }));
         });
       },
       "member RecordSave is missing"},
      {"member declared twice",
       [] { return Changed([](StreamSpec& s) { s.members.push_back(s.Member("BallSkinSave")); }); },
       "member BallSkinSave is declared twice"},
      {"BinaryArray record",
       [] {
         return Changed(
             [](StreamSpec& s) { s.extraRecords.push_back([](Bytes& o) { o.U8(rt::BinaryArray).I32(80); }); });
       },
       "unexpected record type 7 (BinaryArray)"},
      {"MethodCall record",
       [] { return Changed([](StreamSpec& s) { s.extraRecords.push_back([](Bytes& o) { o.U8(rt::MethodCall); }); }); },
       "unexpected record type 21 (MethodCall)"},
      {"unknown record type 99",
       [] { return Changed([](StreamSpec& s) { s.extraRecords.push_back([](Bytes& o) { o.U8(99); }); }); },
       "unexpected record type 99"},
      {"boxed value in a String member",
       [] {
         return Changed([](StreamSpec& s) {
           // The same boxed record is accepted in a member declared Object; here the declared
           // String rules it out.
           s.Member("LangSystemSave").value = [](Bytes& o) { o.U8(rt::MemberPrimitiveTyped).U8(pt::Int32).I32(1); };
         });
       },
       "unexpected record type 8"},
      {"null run outside an array",
       [] {
         return Changed([](StreamSpec& s) {
           // A null run stands for several elements of an array, while a member has room for one
           // value.
           s.Member("LangSystemSave").value = [](Bytes& o) { o.U8(rt::NullMultiple256).U8(3); };
         });
       },
       "unexpected record type 13"},
      {"Decimal member",
       [] {
         return Changed([](StreamSpec& s) {
           // Being unknown doesn't save this member: its type is one the reader refuses, unlike
           // the Int16 among the tolerated cases.
           s.members.push_back(
               Unknown("MoneySave", bt::Primitive, PrimitiveInfo(pt::Decimal), [](Bytes& o) { o.Str("1.5"); }));
         });
       },
       "unexpected primitive type 5 (Decimal)"},
      {"primitive type 4",
       [] { return Changed([](StreamSpec& s) { s.Member("OffSoundSave").info = PrimitiveInfo(4); }); },
       "unexpected primitive type 4"},
      {"primitive type Null",
       [] { return Changed([](StreamSpec& s) { s.Member("OffSoundSave").info = PrimitiveInfo(pt::Null); }); },
       "unexpected primitive type 17 (Null)"},
      {"array of Char", [] { return Changed([](StreamSpec& s) { s.Array("PaidBallSave").element = pt::Char; }); },
       "array of unexpected primitive type 3 (Char)"},
      {"member type 8", [] { return Changed([](StreamSpec& s) { s.Member("UserLangSave").type = 8; }); },
       "unknown member type 8"},
      {"null run longer than its array",
       [] {
         return Changed([](StreamSpec& s) {
           // Three elements are declared and the run fills four. Nulls take no bytes of their own,
           // so only a check against the room left in the array can notice this.
           s.extraRecords.push_back(
               [](Bytes& o) { o.U8(rt::ArraySingleObject).I32(85).I32(3).U8(rt::NullMultiple256).U8(4); });
         });
       },
       "null run of 4 does not fit"},
      {"ClassWithId of an unknown class",
       [] {
         // No object in the stream has the id 444, so there is no class description to tell how
         // many bytes the values of object 86 take.
         return Changed(
             [](StreamSpec& s) { s.extraRecords.push_back([](Bytes& o) { o.U8(rt::ClassWithId).I32(86).I32(444); }); });
       },
       "class metadata id 444"},
      {"objects nested past the limit", [] { return Nested(65); }, "nested deeper than 64"},
  };
}

TEST(NrbfReader, RefusesHostileInputWithOneLineSayingWhatAndWhere) {
  for (const auto& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = c.bytes();
    const NrbfDecodeResult d = Decode(bytes);
    ASSERT_FALSE(d.ok);
    EXPECT_NE(d.error.message.find(c.expected), std::string::npos) << d.error.message;
    EXPECT_EQ(d.error.message.find('\n'), std::string::npos);
    // Equality is allowed, because input that stops too early fails at its very end: offset 0 of 0
    // bytes for the empty one.
    EXPECT_LE(d.error.offset, bytes.size());
    if (c.offset) {
      EXPECT_EQ(d.error.offset, c.offset()) << d.error.message;
    }
    EXPECT_EQ(d.record, Sohraniatel{}) << "a failed decode hands out first-start values only";
  }
}

TEST(NrbfReader, NestingUpToTheLimitIsRead) {
  const NrbfDecodeResult d = Decode(Nested(64));
  EXPECT_TRUE(d.ok) << DescribeNrbfError(d.error);
}

TEST(NrbfReader, EveryProperPrefixOfAFileFails) {
  const std::vector<std::uint8_t> bytes = EncodeSohraniatel(test::FullRecord());
  // The end record is the last byte, so even the longest prefix, one byte short, has to fail. This
  // reaches cuts at places that none of the named cases pin down.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const NrbfDecodeResult d = DecodeSohraniatel(std::span(bytes.data(), n));
    ASSERT_FALSE(d.ok) << "prefix of " << n << " bytes decoded";
    ASSERT_FALSE(d.error.message.empty());
  }
}

TEST(NrbfReader, DescribesAnErrorWithItsOffset) {
  EXPECT_EQ(DescribeNrbfError(NrbfError{17, "the stream is empty"}), "the stream is empty at offset 17");
}

}  // namespace
}  // namespace persist
