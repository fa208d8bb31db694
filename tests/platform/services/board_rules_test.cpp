/*
 * Checks the rules for leaderboard input as plain functions, without an engine: player names,
 * hexadecimal ids and Base64 text. Each test runs a small table of accepted or refused strings.
 */
#include "platform/services/board_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace rd {
namespace {

// The server answers a refused name with this line: it must say what is wrong and where.
TEST(BoardRules, ARefusedNameSaysWhatAndWhere) {
  // Characters are counted from one and bytes from zero. The tab in "ab\tc" is character 3, while
  // the lone \xc3 after "Zo" is byte 2. In the last row the lead byte at 1 is fine and \x28 at 2
  // cannot continue it.
  const struct {
    std::string name, expected;
  } cases[] = {
      {"", "name must be 1 to 16 characters (has 0)"},
      {"0123456789ABCDEFG", "name must be 1 to 16 characters (has 17)"},
      {"ab\tc", "name has a control character (character 3)"},
      {"Zo\xc3", "name is not valid UTF-8 (cut at byte 2)"},
      {"a\xc0\xaf", "name is not valid UTF-8 (byte 1)"},
      {"a\xe2\x28\xa1", "name is not valid UTF-8 (byte 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckPlayerName(c.name), c.expected) << c.name;
  EXPECT_EQ(CheckPlayerName("Ёжик小明"), "");
}

TEST(BoardRules, IdsAreThirtyTwoLowercaseHexDigits) {
  EXPECT_TRUE(IsHexId("0123456789abcdef0123456789abcdef"));
  // After the first entry come 31 digits, 33 digits, capitals, and a 'g' among otherwise good
  // digits.
  for (const char* bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                          "0123456789ABCDEF0123456789abcdef", "0123456789abcdeg0123456789abcdef"})
    EXPECT_FALSE(IsHexId(bad)) << bad;
}

TEST(BoardRules, Base64RoundTripsAndRefusesWhatIsNotPadded) {
  // The standard's own examples, then every byte value.
  const struct {
    std::string bytes, text;
  } vectors[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(EncodeBase64(v.bytes), v.text);
    EXPECT_EQ(DecodeBase64(v.text), v.bytes) << v.text;
  }
  std::string all;
  // 256 bytes leave one over after groups of three, so this round trip also ends in padding.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm=v", "Zm9v!!!!", "Zm 9v"})
    EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
}

}  // namespace
}  // namespace rd
