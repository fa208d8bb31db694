#pragma once
#include <cstdint>
#include <random>

namespace rd {

/// The one shared generator the game draws from; seedable for reproducible runs.
class Random {
 public:
  /// Restarts the sequence from `seed`.
  static void Seed(std::uint64_t seed);
  /// Uniform integer in [a, b); a when b <= a.
  static int Range(int a, int b);
  /// Uniform float between a and b, both ends included.
  static float Range(float a, float b);

  /// Where the sequence stands: the 32-bit seed it started from and the draws taken since.
  /// Two numbers say it whatever the standard library (its own state text differs between them).
  struct Position {
    /// The seed the sequence started from.
    std::uint32_t seed = 0;
    /// Numbers drawn since.
    std::uint64_t draws = 0;
  };
  /// The current position.
  static Position Tell();
  /// Moves the generator to `p`: seeds it and skips the draws.
  static void SeekTo(const Position& p);

 private:
  static std::mt19937& Engine();
  static std::uint32_t Next();
};

}  // namespace rd
