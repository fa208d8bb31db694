#pragma once
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "platform/device/device.h"

namespace rd {

/// The device answers of a Linux desktop: real clock, XDG data directory, locale, interfaces.
class LinuxDevice : public Device {
 public:
  /// `dataDir` empty means the XDG default ($XDG_DATA_HOME/ringdrop or ~/.local/share/ringdrop).
  LinuxDevice(std::string dataDir, std::string languageOverride);
  /// Reaps browsers that have finished; those still running are left to run.
  ~LinuxDevice() override;
  /// The real local time, moved by AdvanceClock.
  std::int64_t NowTicks() override;
  /// The directory given, or the XDG default.
  std::string DataDirectory() override { return dataDir_; }
  /// The override, else the locale's language.
  std::string SystemLanguage() override;
  /// The override when set, else whether a non-loopback interface is up.
  bool IsReachable() override;
  /// Runs xdg-open on the address without a shell; false when it cannot be started.
  bool OpenUrl(const std::string& url) override;
  /// Through `vibrator` when set; otherwise logs once that nothing vibrates.
  void Vibrate(std::int64_t milliseconds) override;
  /// Set by a backend that has a vibration device (SDL haptics); true when it vibrated.
  std::function<bool(std::int64_t milliseconds)> vibrator;
  /// Said once by a backend that found no vibration device at start.
  void NoteNoVibrationDevice();
  /// Moves this device's clock by `seconds` (replays that step over days).
  void AdvanceClock(double seconds) { clockOffsetTicks_ = MovedClockOffset(clockOffsetTicks_, seconds); }
  /// Replaces the network's answer (true / false), or restores it (nothing).
  void SetReachableOverride(std::optional<bool> reachable) { reachableOverride_ = reachable; }

 private:
  std::int64_t clockOffsetTicks_ = 0;
  std::optional<bool> reachableOverride_;
  std::string dataDir_;
  std::string languageOverride_;
  bool vibrationNoticeLogged_ = false;
  struct Opener {
    int pid;
    std::string url;
  };
  /// Browsers started and not yet finished: waited for without blocking a frame.
  std::vector<Opener> openers_;
  void ReapOpeners();
};

/// Local time now as ticks (shared by the devices).
std::int64_t LocalNowTicks();
/// The default data directory of the desktop.
std::string DefaultDataDirectory();
/// Whether a non-loopback interface is up with an address.
bool AnyNetworkInterfaceUp();
/// The system language from the locale environment.
std::string LocaleLanguage();

}  // namespace rd
