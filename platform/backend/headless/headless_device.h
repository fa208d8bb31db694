#pragma once
// The headless device: every answer settable, every request recorded.
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"

namespace rd {

/// A device for tests and unattended runs; its own controls are its fields.
class HeadlessDevice : public Device, public DeviceControls {
 public:
  /// The clock: `ticks` when set, else the real local time; plus `clockOffsetTicks`.
  std::optional<std::int64_t> ticks;
  std::int64_t clockOffsetTicks = 0;
  std::string dataDir = ".";
  std::string language = "English";
  bool reachable = true;
  /// Whether handing an address to the browser succeeds.
  bool openUrlSucceeds = true;
  std::vector<std::string> openedUrls;
  std::vector<std::int64_t> vibrations;

  /// Moves the clock by `seconds` (may be negative).
  void AdvanceClock(double seconds) override { clockOffsetTicks = MovedClockOffset(clockOffsetTicks, seconds); }
  /// Sets `reachable`.
  void SetReachable(bool on) override { reachable = on; }
  /// The device itself: its controls write the fields above.
  DeviceControls* Controls() override { return this; }

  std::int64_t NowTicks() override;
  std::string DataDirectory() override { return dataDir; }
  std::string SystemLanguage() override { return language; }
  bool IsReachable() override { return reachable; }
  bool OpenUrl(const std::string& url) override {
    openedUrls.push_back(url);
    return openUrlSucceeds;
  }
  void Vibrate(std::int64_t ms) override { vibrations.push_back(ms); }
};

}  // namespace rd
