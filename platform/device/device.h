#pragma once
// What the game asks of the device. The headless backend makes every answer settable.
#include <cstdint>
#include <string>

namespace rd {

/// Ticks of 100 ns per second.
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
/// Ticks from 0001-01-01 to the Unix epoch.
inline constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;

/// The farthest a moved clock goes from the real one, either way: ten thousand years, so the
/// device's tick sum stays far inside 64 bits whatever the moves add up to.
inline constexpr std::int64_t kMaxClockOffsetTicks = 10'000LL * 31'557'600 * kTicksPerSecond;

/// `offset` moved by `seconds`, held within kMaxClockOffsetTicks (computed in double, so no
/// move, however large, overflows on the way).
inline std::int64_t MovedClockOffset(std::int64_t offset, double seconds) {
  const double limit = static_cast<double>(kMaxClockOffsetTicks);
  double moved = static_cast<double>(offset) + seconds * static_cast<double>(kTicksPerSecond);
  if (!(moved == moved)) moved = static_cast<double>(offset);  // NaN: no move
  if (moved > limit) moved = limit;
  if (moved < -limit) moved = -limit;
  return static_cast<std::int64_t>(moved);
}

/// Clock, data directory, language, network, web, vibration.
class Device {
 public:
  /// A device outlives the engine that uses it: the engine keeps a reference.
  virtual ~Device() = default;
  /// Local time as ticks of 100 ns since 00:00 of 1 January of year 1.
  virtual std::int64_t NowTicks() = 0;
  /// The app's persistent data directory (no trailing slash).
  virtual std::string DataDirectory() = 0;
  /// The system language by English name ("Russian", "ChineseSimplified", "Unknown" ...).
  virtual std::string SystemLanguage() = 0;
  /// Whether the network can be reached.
  virtual bool IsReachable() = 0;
  /// Hands a web address to the system's browser; false when that failed.
  virtual bool OpenUrl(const std::string& url) = 0;
  /// Vibrates for this many milliseconds (nothing where there is no vibrator).
  virtual void Vibrate(std::int64_t milliseconds) = 0;
};

}  // namespace rd
