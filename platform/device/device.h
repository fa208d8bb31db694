#pragma once
// What the game asks of the device. The headless backend makes every answer settable; replays
// and tests steer the clock and network of any device that offers Controls().
#include <cstdint>
#include <functional>
#include <optional>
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

/// Local time now as ticks of 100 ns since 00:00 of 1 January of year 1 (the devices' real clock).
std::int64_t LocalNowTicks();

/// What a replay or a test may steer on a device: its clock and its network.
class DeviceControls {
 public:
  virtual ~DeviceControls() = default;
  /// Moves the device's clock by `seconds` (negative: back), held within kMaxClockOffsetTicks.
  virtual void AdvanceClock(double seconds) = 0;
  /// Makes the network reachable or not, whatever the system says, from now on.
  virtual void SetReachable(bool reachable) = 0;
};

/// The controls a device gets by holding one: an offset on its clock and a network answer that,
/// once set, stands over the system's.
class ClockAndNetworkOverride : public DeviceControls {
 public:
  void AdvanceClock(double seconds) override { offsetTicks_ = MovedClockOffset(offsetTicks_, seconds); }
  void SetReachable(bool reachable) override { reachable_ = reachable; }
  /// `realTicks` moved by the clock moves so far.
  std::int64_t Ticks(std::int64_t realTicks) const { return realTicks + offsetTicks_; }
  /// The network answer set, or nothing while the system's holds.
  std::optional<bool> reachable() const { return reachable_; }

 private:
  std::int64_t offsetTicks_ = 0;
  std::optional<bool> reachable_;
};

/// Tells whether a backend's vibration device vibrated for this many milliseconds.
using Vibrator = std::function<bool(std::int64_t milliseconds)>;

/// Where a backend plugs in the vibration device it found (SDL's haptics), on a device that
/// has none of its own.
class VibratorSocket {
 public:
  virtual ~VibratorSocket() = default;
  /// Vibrates through `vibrator` from now on; null unplugs it (the backend is closing).
  virtual void Plug(Vibrator vibrator) = 0;
  /// Said once by a backend that found no vibration device at start.
  virtual void NoteNoVibrationDevice() = 0;
};

/// Clock, data directory, language, network, web, vibration. A new device overrides the
/// answers it has; the rest keep the defaults below.
class Device {
 public:
  /// A device outlives the engine that uses it: the engine keeps a reference.
  virtual ~Device() = default;
  /// Local time as ticks of 100 ns since 00:00 of 1 January of year 1.
  virtual std::int64_t NowTicks() { return LocalNowTicks(); }
  /// The app's persistent data directory (no trailing slash).
  virtual std::string DataDirectory() = 0;
  /// The system language by English name ("Russian", "ChineseSimplified", "Unknown" ...).
  virtual std::string SystemLanguage() { return "Unknown"; }
  /// Whether the network can be reached.
  virtual bool IsReachable() = 0;
  /// Hands a web address to the system's browser; false when that failed (or there is none).
  virtual bool OpenUrl(const std::string& /*url*/) { return false; }
  /// Vibrates for this many milliseconds (nothing where there is no vibrator).
  virtual void Vibrate(std::int64_t /*milliseconds*/) {}
  /// The clock and network a replay or test may steer; null on a device that cannot be steered.
  virtual DeviceControls* Controls() { return nullptr; }
  /// Where a backend plugs in its vibration device; null when the device vibrates by itself.
  virtual VibratorSocket* Vibration() { return nullptr; }
};

}  // namespace rd
