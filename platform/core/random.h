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

 private:
  static std::mt19937& Engine();
};

}  // namespace rd
