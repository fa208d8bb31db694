#include "platform/backend/web/web_device.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/log.h"
#include "platform/device/language.h"

namespace rd {

namespace {

// navigator.language is a BCP 47 tag ("pt-BR", "zh-Hant-TW"); the mapping takes it as a locale.
// The formatter leaves the JavaScript bodies alone: it would split their === and !==.
// clang-format off
EM_JS(char*, web_browser_language, (), {
  var lang = (navigator.languages && navigator.languages[0]) || navigator.language || "";
  return stringToNewUTF8(lang);
});
// clang-format on

// clang-format off
EM_JS(int, web_online, (), { return navigator.onLine ? 1 : 0; });
// clang-format on

// A new tab that cannot reach back into the game's page. window.open with noopener returns
// null even when it opened, so a refused popup cannot be told apart here.
// clang-format off
EM_JS(void, web_open_tab, (const char* url), {
  window.open(UTF8ToString(url), "_blank", "noopener,noreferrer");
});
// clang-format on

// clang-format off
EM_JS(int, web_vibrate, (int ms), {
  if (typeof navigator.vibrate !== "function") return 0;
  try { return navigator.vibrate(ms) ? 1 : 0; } catch (e) { return 0; }
});
// clang-format on

}  // namespace

WebDevice::WebDevice(std::string languageOverride) : languageOverride_(std::move(languageOverride)) {}

std::string WebDevice::DataDirectory() { return kWebDataDirectory; }

std::string WebDevice::SystemLanguage() {
  if (!languageOverride_.empty()) return languageOverride_;
  char* raw = web_browser_language();
  std::string tag = raw ? raw : "";
  std::free(raw);
  // "zh-Hant-TW" → "zh_Hant_TW": the locale form the mapping reads.
  std::replace(tag.begin(), tag.end(), '-', '_');
  return LanguageNameFromLocale(tag);
}

bool WebDevice::IsReachable() { return web_online() != 0; }

bool WebDevice::OpenUrl(const std::string& url) {
  // Only web addresses leave the game; anything else (javascript:, data:) is refused.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    Log::Line("not opening " + url + ": not a web address");
    return false;
  }
  web_open_tab(url.c_str());
  return true;
}

void WebDevice::Vibrate(std::int64_t milliseconds) {
  web_vibrate(static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, 10000)));
}

}  // namespace rd
