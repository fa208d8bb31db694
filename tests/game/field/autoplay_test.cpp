// The bot through the real executable: twelve levels from a fresh save.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "game/bot/AutoPlayer.h"
#include "harness/harness.h"
#include "harness/run_binary.h"

namespace fieldtest {
namespace {

TEST(AutoPlay, PassesTheFirstTwelveLevels) {
  rd::test::TempDir dir;
  auto r = rd::test::RunGame(
      {"--headless", "--autoplay", "--levels", "12", "--seed", "7", "--data-dir", dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int levels = 0;
  while (std::getline(lines, line)) {
    // rfind with position 0 matches only at the start of the line, so other output is skipped.
    if (line.rfind("level ", 0) != 0) continue;
    // The counter rises with each level line, which checks the order as well as the number. The
    // trailing space keeps "level 1 " from matching "level 12".
    EXPECT_EQ(line.rfind("level " + std::to_string(++levels) + " ", 0), 0u) << line;
  }
  EXPECT_EQ(levels, 12);
  EXPECT_NE(r.out.find("passed 12 of 12 levels"), std::string::npos) << r.out;
}

TEST(AutoPlay, GoesOnFromTheSaveItFinds) {
  rd::test::TempDir dir;
  auto first = rd::test::RunGame({"--headless", "--autoplay", "--levels", "2", "--seed", "3", "--data-dir", dir.path()});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  // A second process on the same directory: two levels are already passed, so its single level is
  // number 3.
  auto next = rd::test::RunGame({"--headless", "--autoplay", "--levels", "1", "--seed", "3", "--data-dir", dir.path()});
  ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(next.out.rfind("level 3 ", 0), 0u) << next.out;
}

// Target choice on its own: untouched pieces only, clear of obstacles, the short way.
TEST(AutoPlay, ChoosesTheNearestFreeSpotOfAnUntouchedPiece) {
  AutoPlayer::Piece ring[10];
  // Ten pieces of 36 degrees, all touched, so there is no target and the result is NaN.
  for (int k = 0; k < 10; ++k) ring[k] = {36.0f * static_cast<float>(k), true};
  EXPECT_TRUE(std::isnan(AutoPlayer::ChooseTarget(90.0f, ring, 10, nullptr, 0)));
  ring[5].touched = false;  // 180..216
  float t = AutoPlayer::ChooseTarget(90.0f, ring, 10, nullptr, 0);
  EXPECT_GE(t, 183.0f) << "off the seam";
  EXPECT_LE(t, 213.0f);
  // The middle of the piece. Keeping 12 degrees away leaves only 183 to 186 and 210 to 213.
  const float obstacle = 198.0f;
  t = AutoPlayer::ChooseTarget(90.0f, ring, 10, &obstacle, 1);
  ASSERT_FALSE(std::isnan(t));
  EXPECT_GE(std::fabs(t - obstacle), 12.0f);
  ring[9].touched = false;  // 324..360: nearer from 350
  // 350 lies inside piece 9, while piece 5 ends 134 degrees away at 216.
  t = AutoPlayer::ChooseTarget(350.0f, ring, 10, nullptr, 0);
  EXPECT_GE(t, 324.0f);
}

}  // namespace
}  // namespace fieldtest
