/*
 * Turns the system clock's UTC reading into local ticks since year 1 by adding the epoch shift and
 * the zone's current offset, summer time included.
 */
#include "platform/device/device.h"

#include <chrono>
#include <ctime>

namespace rd {

std::int64_t LocalNowTicks() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::int64_t unix100ns = duration_cast<nanoseconds>(now.time_since_epoch()).count() / 100;
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  return unix100ns + kUnixEpochTicks + static_cast<std::int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace rd
