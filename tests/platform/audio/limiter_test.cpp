// The mix's limiter and the level meter of recordings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/limiter.h"
#include "platform/audio/pcm_levels.h"

namespace rd {
namespace {

TEST(Limiter, TheLimiterPassesQuietSoundMadeUpAndHoldsPeaksAtTheCeiling) {
  Limiter lim(2.0f, 0.891f, 0.08f, 44100);
  std::vector<std::int16_t> quiet(2 * 512, 1000), loud(2 * 512, 30000);
  lim.Process(quiet.data(), 512);
  for (std::int16_t v : quiet) EXPECT_EQ(v, 2000);
  lim.Process(loud.data(), 512);
  for (std::int16_t v : loud) EXPECT_LE(v, static_cast<std::int16_t>(0.891f * 32767.0f + 1));
  EXPECT_LT(lim.gain(), 0.5f);
  // The gain comes back after the peak, without a jump.
  std::vector<std::int16_t> after(2 * 44100, 1000);
  lim.Process(after.data(), 44100);
  EXPECT_LT(after[0], 1000);
  EXPECT_EQ(after.back(), 2000);
}

TEST(PcmLevels, MeasuresPeakClippingBurstsAndLevelOfAKnownSignal) {
  std::vector<std::int16_t> s(2 * 44100, 0);
  for (int i = 0; i < 44100; ++i) s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(i % 2 ? 16384 : -16384);
  // Two clipped runs half a second apart, one run of three samples: two bursts, four samples.
  s[2 * 100] = 32767;
  s[2 * 22150] = -32768;
  s[2 * 22151] = 32767;
  s[2 * 22152 + 1] = 32767;
  PcmLevels l = MeasurePcm(s, 2, 44100);
  EXPECT_DOUBLE_EQ(l.seconds, 1.0);
  EXPECT_EQ(l.clipped, 4);
  EXPECT_EQ(l.bursts, 2);
  EXPECT_NEAR(l.peakDbfs, 0.0, 0.001);
  EXPECT_NEAR(l.rmsDbfs, -6.02, 0.05);
  PcmLevels silence = MeasurePcm(std::vector<std::int16_t>(100, 0), 2, 44100);
  EXPECT_TRUE(std::isinf(silence.peakDbfs));
  EXPECT_EQ(silence.clipped, 0);
}

}  // namespace
}  // namespace rd
