#pragma once
// The device answers of a browser page: the page's clock, IndexedDB-backed data directory,
// the browser's language, navigator.onLine, new tabs, navigator.vibrate.
#include <string>

#include "platform/device/device.h"

namespace rd {

/// The browser's device layer (the page's clock is the default local clock).
class WebDevice : public Device {
 public:
  /// `languageOverride` stands in for the browser's language when not empty (--lang).
  explicit WebDevice(std::string languageOverride);
  /// The IndexedDB-backed directory the page mounts before the game starts.
  std::string DataDirectory() override;
  /// The override, else the browser's language mapped to the game's names.
  std::string SystemLanguage() override;
  /// navigator.onLine.
  bool IsReachable() override;
  /// Opens a web address (http or https only) in a new tab.
  bool OpenUrl(const std::string& url) override;
  /// navigator.vibrate, held to 0..10 s.
  void Vibrate(std::int64_t milliseconds) override;

 private:
  std::string languageOverride_;
};

/// Where the page mounts its persistent storage (storage.js mounts the same path).
inline constexpr const char* kWebDataDirectory = "/data";

}  // namespace rd
