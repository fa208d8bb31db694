#pragma once
// Differences of tick stamps. Stored stamps come from the save file, which may hold
// anything: saturate instead of overflowing, so a wild value reads as "far away".
#include <cstdint>
#include <limits>

namespace economy {

/// a - b, clamped to the range of a signed 64-bit int.
inline std::int64_t TicksBetween(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return r;
}

/// now + span, clamped likewise.
inline std::int64_t TicksAfter(std::int64_t now, std::int64_t span) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(now, span, &r)) return std::numeric_limits<std::int64_t>::max();
  return r;
}

/// Less than one whole second is left (or the moment has passed).
inline constexpr std::int64_t kUnderOneSecond = 9'999'999;

}  // namespace economy
