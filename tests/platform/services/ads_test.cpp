/*
 * Checks when the ad service reports a placement as ready, using the instance the engine owns and
 * the public flags and counters on it. Each test builds its own harness.
 */
#include "platform/services/ads.h"

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace rd::test {
namespace {

TEST(AdServiceTest, ReadyOnlyForTheRewardedPlacementAfterInitialisation) {
  Harness h;
  auto* ads = h.engine().GetSystem<AdService>();
  ASSERT_NE(ads, nullptr);
  EXPECT_EQ(AdService::Get(), ads);
  EXPECT_TRUE(ads->supported);
  EXPECT_TRUE(ads->rewardedReady);
  // Both flags are already true here, so only the missing initialisation can hold it back.
  EXPECT_FALSE(ads->IsReady("rewardedVideo")) << "nothing is ready before initialisation";
  ads->Initialize("1234567", false);
  EXPECT_TRUE(ads->initialized());
  EXPECT_EQ(ads->gameId(), "1234567");
  EXPECT_FALSE(ads->testMode());
  EXPECT_TRUE(ads->IsReady("rewardedVideo"));
  EXPECT_FALSE(ads->IsReady("video"));
  EXPECT_FALSE(ads->IsReady("RewardedVideo")) << "placement names are exact";
  ads->rewardedReady = false;
  EXPECT_FALSE(ads->IsReady("rewardedVideo"));
  // Counts the refused queries too: one before initialisation and four after it.
  EXPECT_EQ(ads->readyQueries, 5);
}

TEST(AdServiceTest, AnUnsupportedDeviceIsNeverInitialisedNorReady) {
  Harness h;
  auto* ads = h.engine().GetSystem<AdService>();
  ads->supported = false;
  EXPECT_FALSE(ads->IsSupported());
  ads->Initialize("1234567", false);
  EXPECT_FALSE(ads->initialized());
  // The refused call is still counted, though it leaves the service uninitialised.
  EXPECT_EQ(ads->initializeCalls, 1);
  EXPECT_FALSE(ads->IsReady("rewardedVideo"));
}

}  // namespace
}  // namespace rd::test
