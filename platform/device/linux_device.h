#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/device/device.h"

namespace rd {

/// The device answers of a Linux desktop: real clock, XDG data directory, locale, interfaces.
/// Replays may move its clock and set its network; a window backend plugs in its vibrator.
class LinuxDevice : public Device, private VibratorSocket {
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
  /// A clock offset and a network answer over the system's, for replays.
  DeviceControls* Controls() override { return &controls_; }
  /// Where SDL's haptics plug in; without them a vibration request is ignored, said once.
  VibratorSocket* Vibration() override { return this; }

 private:
  void Plug(Vibrator vibrator) override;
  void NoteNoVibrationDevice() override;

  ClockAndNetworkOverride controls_;
  std::string dataDir_;
  std::string languageOverride_;
  Vibrator vibrator_;
  bool vibrationNoticeLogged_ = false;
  struct Opener {
    int pid;
    std::string url;
  };
  /// Browsers started and not yet finished: waited for without blocking a frame.
  std::vector<Opener> openers_;
  void ReapOpeners();
};

/// The default data directory of the desktop.
std::string DefaultDataDirectory();
/// Whether a non-loopback interface is up with an address.
bool AnyNetworkInterfaceUp();
/// The system language from the locale environment.
std::string LocaleLanguage();

}  // namespace rd
