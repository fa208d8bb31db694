// The bot through the real executable: twelve levels from a fresh save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "game/bot/AutoPlayer.h"
#include "game/bot/angles.h"
#include "harness/harness.h"
#include "harness/main_game.h"
#include "harness/run_binary.h"

namespace rd::test {
namespace {

TEST(AutoPlay, PassesTheFirstTwelveLevels) {
  rd::test::TempDir dir;
  auto r = rd::test::RunGame({"--headless", "--autoplay", "--levels", "12", "--seed", "7", "--data-dir", dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int levels = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("level ", 0) != 0) continue;
    EXPECT_EQ(line.rfind("level " + std::to_string(++levels) + " ", 0), 0u) << line;
  }
  EXPECT_EQ(levels, 12);
  EXPECT_NE(r.out.find("passed 12 of 12 levels"), std::string::npos) << r.out;
}

TEST(AutoPlay, GoesOnFromTheSaveItFinds) {
  rd::test::TempDir dir;
  auto first =
      rd::test::RunGame({"--headless", "--autoplay", "--levels", "2", "--seed", "3", "--data-dir", dir.path()});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  auto next = rd::test::RunGame({"--headless", "--autoplay", "--levels", "1", "--seed", "3", "--data-dir", dir.path()});
  ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(next.out.rfind("level 3 ", 0), 0u) << next.out;
}

// In process: the bot starts from the start screen, comes back from a pause, and passes
// the first level by dragging alone.
TEST(AutoPlay, StartsComesBackFromAPauseAndPassesALevel) {
  MainGame g(5);
  bot::Settings settings;
  settings.levels = 1;
  settings.out = std::tmpfile();
  bot::Install(g.h.engine(), settings);
  g.Start();
  ASSERT_TRUE(g.server->StartButton->activeInHierarchy());
  ASSERT_TRUE(g.h.StepUntil([&] { return g.ball() != nullptr; }, 120)) << "pressed start";
  g.h.Step(100);
  g.h.engine().SetAppPaused(true);
  g.h.Step(1);
  ASSERT_TRUE(g.server->ContinueButton->activeSelf());
  EXPECT_TRUE(g.h.StepUntil([&] { return g.h.engine().time.timeScale > 0.0f; }, 120)) << "pressed continue";
  EXPECT_TRUE(g.h.StepUntil([] { return bot::Done(); }, 3000));
  EXPECT_EQ(bot::LevelsPassed(), 1);
  EXPECT_EQ(bot::Restarts(), 0);
  std::fclose(settings.out);
}

// Target choice on its own: untouched pieces first, clear of obstacles and seams, the
// short way, and a touched piece only when no untouched one can be reached in time.
TEST(AutoPlay, ChoosesTheNearestFreeSpotOfAnUntouchedPiece) {
  AutoPlayer::Piece ring[10];
  for (int k = 0; k < 10; ++k) ring[k] = {36.0f * static_cast<float>(k), true};
  ring[5].touched = false;  // 180..216
  float t = AutoPlayer::ChooseTarget(90.0f, ring, 10, nullptr, 0);
  EXPECT_GE(t, 186.0f) << "off the seam";
  EXPECT_LE(t, 210.0f);
  const float obstacle = 198.0f;
  t = AutoPlayer::ChooseTarget(90.0f, ring, 10, &obstacle, 1);
  ASSERT_FALSE(std::isnan(t));
  EXPECT_GE(std::fabs(t - obstacle), 11.0f);
  EXPECT_GE(t, 180.0f);
  EXPECT_LE(t, 216.0f);
  ring[9].touched = false;  // 324..360: nearer from 350
  t = AutoPlayer::ChooseTarget(350.0f, ring, 10, nullptr, 0);
  EXPECT_GE(t, 324.0f);
  // Out of reach: stay over the touched piece below, clear of its obstacle.
  const float near = 352.0f;
  t = AutoPlayer::ChooseTarget(100.0f, ring, 10, &near, 1, 20.0f);
  EXPECT_LE(std::fabs(t - 100.0f), 20.0f);
  // Nothing clear at all.
  float everywhere[36];
  for (int k = 0; k < 36; ++k) everywhere[k] = 10.0f * static_cast<float>(k);
  EXPECT_TRUE(std::isnan(AutoPlayer::ChooseTarget(90.0f, ring, 10, everywhere, 36)));
}

// The bot's runs are replayed bit for bit: its quick wrap must give exactly what fmod gives,
// across the fast ranges' edges and beyond them.
TEST(AutoPlay, WrapsAnglesToTheSameBitsAsFmod) {
  auto byFmod = [](float a) {
    a = std::fmod(a, 360.0f);
    return a < 0 ? a + 360.0f : a;
  };
  auto bits = [](float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  std::vector<float> angles = {0.0f,
                               -0.0f,
                               360.0f,
                               -360.0f,
                               720.0f,
                               -720.0f,
                               1080.0f,
                               180.0f,
                               -180.0f,
                               std::nextafter(360.0f, 0.0f),
                               std::nextafter(720.0f, 0.0f),
                               std::nextafter(-360.0f, 0.0f),
                               std::nextafter(0.0f, -1.0f),
                               std::numeric_limits<float>::denorm_min(),
                               1e9f,
                               -1e9f};
  for (float a = -1500.0f; a < 1500.0f; a += 0.37f) angles.push_back(a);
  for (float a : angles) {
    ASSERT_EQ(bits(bot::Wrap360(a)), bits(byFmod(a))) << a;
    const float w = byFmod(a);
    ASSERT_EQ(bits(bot::Wrap180(a)), bits(w > 180.0f ? w - 360.0f : w)) << a;
  }
  EXPECT_TRUE(std::isnan(bot::Wrap360(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace rd::test
