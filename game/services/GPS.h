#pragma once
// Settings of the build: web addresses and the online services' identifiers.
#include <string>

/// The constants holder of the build.
struct GPS {
  /// The leaderboard of best scores (18 characters).
  static constexpr const char* leaderboard_best_score = "CgkI0rD8kq0WEAIQAQ";
  /// The ad service's game identifier (7 decimal digits).
  static constexpr const char* ads_game_id = "1000001";
  /// The ad service's rewarded placement.
  static constexpr const char* rewarded_placement = "rewardedVideo";
  /// The app's store page (the settings panel's review button).
  static constexpr const char* store_page_url = "https://ringdrop.example.org/app";
  /// The social pages that give away store slots 4 and 5.
  static constexpr const char* social_page_1_url = "https://ringdrop.example.org/community";
  static constexpr const char* social_page_2_url = "https://ringdrop.example.org/news";
};

static_assert(std::char_traits<char>::length(GPS::leaderboard_best_score) == 18);
static_assert(std::char_traits<char>::length(GPS::ads_game_id) == 7);
