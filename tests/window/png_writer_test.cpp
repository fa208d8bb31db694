// The screenshot encoder: what it writes must read back pixel for pixel.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness/case_names.h"
#include "harness/harness.h"
#include "platform/backend/sdl/png_writer.h"
#include "window/window_test_util.h"

namespace rd {
namespace {

// One image shape for the round trip: the size and bytes per pixel set the buffer length, and
// `name` labels the case. The round trip encodes a made-up image and decodes it again with the
// harness, so a shape passes only if size, channel count and every byte survive.
struct PngCase {
  const char* name;
  int width, height, channels;
};

class PngRoundTrip : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngRoundTrip, DecodesToTheSamePixels) {
  const PngCase c = GetParam();
  // Widening the first factor makes the whole product size_t arithmetic; the largest shape here
  // needs 540 * 960 * 3 = 1555200 bytes.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(c.width) * c.height * c.channels);
  // A gradient with noise: rows that differ, bytes that wrap in the "Up" filter.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3) ^ (i * i % 251));
  std::vector<std::uint8_t> png = EncodePng(c.width, c.height, c.channels, px.data());
  ASSERT_FALSE(png.empty());
  std::string error;
  test::Picture back = test::DecodePng(png, error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_EQ(back.width, c.width);
  EXPECT_EQ(back.height, c.height);
  EXPECT_EQ(back.channels, c.channels);
  EXPECT_EQ(back.pixels, px);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PngRoundTrip,
                         ::testing::Values(PngCase{"OnePixelRgb", 1, 1, 3}, PngCase{"SmallRgb", 7, 3, 3},
                                           PngCase{"HalfScreenRgb", 540, 960, 3}, PngCase{"SmallRgba", 5, 9, 4},
                                           PngCase{"OneColumnRgba", 1, 200, 4}),
                         test::RowName{});

// Each call has one bad argument: zero width, negative height, two channels, then null pixels. An
// empty vector is the encoder's only sign of refusal.
TEST(PngWriter, RefusesImagesThatAreNotThere) {
  std::uint8_t one[4] = {1, 2, 3, 4};
  EXPECT_TRUE(EncodePng(0, 5, 3, one).empty());
  EXPECT_TRUE(EncodePng(5, -1, 3, one).empty());
  EXPECT_TRUE(EncodePng(1, 1, 2, one).empty());
  EXPECT_TRUE(EncodePng(1, 1, 3, nullptr).empty());
}

TEST(PngWriter, ReportsAPathItCannotWrite) {
  std::uint8_t px[3] = {10, 20, 30};
  std::string error;
  EXPECT_FALSE(WritePng("/nonexistent-dir/x/shot.png", 1, 1, 3, px, error));
  EXPECT_NE(error.find("/nonexistent-dir/x/shot.png"), std::string::npos);

  test::TempDir dir;
  std::string path = dir.path() + "/shot.png";
  // The same string is asserted empty after the read below, so the message of the failed write
  // must not linger in it.
  error.clear();
  ASSERT_TRUE(WritePng(path, 1, 1, 3, px, error)) << error;
  test::Picture back = test::ReadPng(path, error);
  ASSERT_TRUE(error.empty()) << error;
  // 10, 20, 30 are 0x0A, 0x14, 0x1E, packed with red in the highest byte.
  EXPECT_EQ(back.At(0, 0), 0x0A141Eu);
}

TEST(PngWriter, AFlippedByteIsCaughtByTheChecksum) {
  std::uint8_t px[12] = {};
  // The last 8 in the index skips the data chunk's own length and type fields, giving byte 41. Its
  // length stays intact, so the chunk is still found and only its contents disagree with the
  // stored checksum.
  std::vector<std::uint8_t> png = EncodePng(2, 2, 3, px);
  // Past the signature (8) and the header chunk (25): the first byte of the image data.
  png[8 + 25 + 8] ^= 0x40;
  std::string error;
  test::DecodePng(png, error);
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;
}

}  // namespace
}  // namespace rd
