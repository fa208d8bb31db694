#include "platform/core/random.h"

namespace rd {

namespace {
Random::Position& Where() {
  static Random::Position p{12345u, 0};
  return p;
}
}  // namespace

std::mt19937& Random::Engine() {
  static std::mt19937 gen(12345u);
  return gen;
}

std::uint32_t Random::Next() {
  ++Where().draws;
  return static_cast<std::uint32_t>(Engine()());
}

void Random::Seed(std::uint64_t seed) {
  const auto s = static_cast<std::uint32_t>(seed ^ (seed >> 32));
  Engine().seed(s);
  Where() = {s, 0};
}

Random::Position Random::Tell() { return Where(); }

void Random::SeekTo(const Position& p) {
  Engine().seed(p.seed);
  Engine().discard(p.draws);
  Where() = p;
}

int Random::Range(int a, int b) {
  if (b <= a) return a;
  // Hand-rolled so the sequence is the same with every standard library.
  std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a);
  std::uint64_t r = (static_cast<std::uint64_t>(Next()) * span) >> 32;
  return static_cast<int>(a + static_cast<std::int64_t>(r));
}

float Random::Range(float a, float b) {
  // Divide by the largest draw so both ends can come out.
  double u = static_cast<double>(Next()) / 4294967295.0;
  return static_cast<float>(a + (static_cast<double>(b) - a) * u);
}

}  // namespace rd
