#pragma once
#include <string>

#include "platform/device/device.h"

namespace rd {

/// The device answers of a Linux desktop: real clock, XDG data directory, locale, interfaces.
class LinuxDevice : public Device {
 public:
  /// `dataDir` empty means the XDG default ($XDG_DATA_HOME/ringdrop or ~/.local/share/ringdrop).
  LinuxDevice(std::string dataDir, std::string languageOverride);
  std::int64_t NowTicks() override;
  std::string DataDirectory() override { return dataDir_; }
  std::string SystemLanguage() override;
  bool IsReachable() override;
  bool OpenUrl(const std::string& url) override;
  void Vibrate(std::int64_t milliseconds) override;

 private:
  std::string dataDir_;
  std::string languageOverride_;
  bool vibrationNoticeLogged_ = false;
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
