#pragma once
// The headless device: every answer settable, every request recorded.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"

namespace rd {

/// 1 January 2025, 00:00 local: a stopped clock for runs and tests that must repeat day for day.
inline constexpr std::int64_t kFixedClockTicks = 638'712'864'000'000'000LL;

/// A device for tests and unattended runs; its own controls are its fields.
class HeadlessDevice : public Device, public DeviceControls {
 public:
  /// The clock: `ticks` when set, else the real local time; plus `clockOffsetTicks`.
  std::optional<std::int64_t> ticks;
  /// Added to every answer of the clock; AdvanceClock moves it.
  std::int64_t clockOffsetTicks = 0;
  /// What DataDirectory answers.
  std::string dataDir = ".";
  /// What SystemLanguage answers, by English name.
  std::string language = "English";
  /// What IsReachable answers.
  bool reachable = true;
  /// Whether handing an address to the browser succeeds.
  bool openUrlSucceeds = true;
  /// Every address OpenUrl was given, in order.
  std::vector<std::string> openedUrls;
  /// Every vibration asked for, in milliseconds.
  std::vector<std::int64_t> vibrations;

  /// Moves the clock by `seconds` (may be negative).
  void AdvanceClock(double seconds) override { clockOffsetTicks = MovedClockOffset(clockOffsetTicks, seconds); }
  /// Sets `reachable`.
  void SetReachable(bool on) override { reachable = on; }
  /// The device itself: its controls write the fields above.
  DeviceControls* Controls() override { return this; }

  /// `ticks` (or the real local time) plus `clockOffsetTicks`.
  std::int64_t NowTicks() override;
  /// Answers `dataDir`.
  std::string DataDirectory() override { return dataDir; }
  /// Answers `language`.
  std::string SystemLanguage() override { return language; }
  /// Answers `reachable`.
  bool IsReachable() override { return reachable; }
  /// Records the address; answers `openUrlSucceeds`.
  bool OpenUrl(const std::string& url) override {
    openedUrls.push_back(url);
    return openUrlSucceeds;
  }
  /// Records the length; nothing vibrates.
  void Vibrate(std::int64_t ms) override { vibrations.push_back(ms); }
};

}  // namespace rd
