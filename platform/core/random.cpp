#include "platform/core/random.h"

namespace rd {

std::mt19937& Random::Engine() {
  static std::mt19937 gen(12345u);
  return gen;
}

void Random::Seed(std::uint64_t seed) { Engine().seed(static_cast<std::uint32_t>(seed ^ (seed >> 32))); }

int Random::Range(int a, int b) {
  if (b <= a) return a;
  // Hand-rolled so the sequence is the same with every standard library.
  std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a);
  std::uint64_t r = (static_cast<std::uint64_t>(Engine()()) * span) >> 32;
  return static_cast<int>(a + static_cast<std::int64_t>(r));
}

float Random::Range(float a, float b) {
  // Divide by the largest draw so both ends can come out.
  double u = static_cast<double>(Engine()()) / 4294967295.0;
  return static_cast<float>(a + (static_cast<double>(b) - a) * u);
}

}  // namespace rd
