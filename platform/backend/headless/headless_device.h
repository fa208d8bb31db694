#pragma once
// The headless device: every answer settable, every request recorded.
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"

namespace rd {

/// A device for tests and unattended runs.
class HeadlessDevice : public Device {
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
  void AdvanceClock(double seconds) { clockOffsetTicks = MovedClockOffset(clockOffsetTicks, seconds); }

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
