/*
 * Stores a window's rectangle and two flags as a small JSON file and works out the rectangle to
 * open with. ReadWindowPlace checks the numbers only against fixed limits, while PlaceOnDisplays
 * judges them against the displays passed in, so a place that reads well can still be turned down.
 * The density functions touch neither the file nor a kept place: they are plain arithmetic on a
 * default size.
 */
#include "platform/backend/sdl/window_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace rd {

namespace {

// Bigger than any display, smaller than anything that overflows a window system.
constexpr int kMaxExtent = 32768;
constexpr std::uintmax_t kMaxFileBytes = 4096;
// How much of a kept window must still be on a display to be reachable by its title bar.
constexpr int kMinVisible = 64;

// Compares as 64-bit before narrowing, so 4294967297 is refused instead of wrapping to 1. A float
// such as 540.0 is refused too, and `out` is written only on success.
bool SaneInt(const nlohmann::json& j, const char* key, int lo, int hi, int& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  const long long v = it->get<long long>();
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

std::optional<WindowPlace> ReadWindowPlace(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  // Stays null when the size is unknown or over the limit, so the object check below fails just as
  // it does for a parse error.
  nlohmann::json j;
  if (!ec && size <= kMaxFileBytes) {
    std::ifstream in(path, std::ios::binary);
    j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  }
  WindowPlace p;
  bool ok = j.is_object() && SaneInt(j, "x", -kMaxExtent, kMaxExtent, p.x) &&
            SaneInt(j, "y", -kMaxExtent, kMaxExtent, p.y) && SaneInt(j, "width", 1, kMaxExtent, p.width) &&
            SaneInt(j, "height", 1, kMaxExtent, p.height);
  if (ok) {
    p.fullscreen = j.value("fullscreen", false);
    p.maximized = j.value("maximized", false);
  }
  if (!ok) {
    // Kept aside for a look, not overwritten by the next exit; the default place does meanwhile.
    const std::string aside = path + ".unreadable";
    // Sets `ec` afresh, clearing it on success, so the log line reports this move and not an
    // earlier size error.
    std::filesystem::rename(path, aside, ec);
    Log::Line("window: " + path + " is unreadable" + (ec ? std::string() : ", moved to " + aside) +
              "; opening at the default place");
    return std::nullopt;
  }
  return p;
}

bool WriteWindowPlace(const std::string& path, const WindowPlace& place) {
  const nlohmann::json j = {{"x", place.x},
                            {"y", place.y},
                            {"width", place.width},
                            {"height", place.height},
                            {"fullscreen", place.fullscreen},
                            {"maximized", place.maximized}};
  const std::string bytes = j.dump(2) + "\n";
  std::filesystem::path p(path);
  std::error_code ec;
  // The result is not checked: if the directory is missing, the open below fails and supplies the
  // logged reason.
  std::filesystem::create_directories(p.parent_path(), ec);
  // A crash mid-write leaves the old file or the new one, never half of one.
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  int err = errno;
  if (ok) {
    std::size_t done = 0;
    // A write may take only part of the bytes, so `done` advances by what was taken; an
    // interrupted call is retried.
    while (ok && done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename gives it the real name.
    if (ok) ok = ::fsync(fd) == 0;
    // Saved before close, which may change errno.
    err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
      ok = false;
      err = errno;
    }
    if (!ok) ::unlink(tmp.c_str());
  }
  if (!ok) {
    Log::Line("window: cannot keep the window's place in " + path + ": " + std::strerror(err));
    return false;
  }
  // Flushes the directory entry so the rename itself lasts; best effort, since the new file is
  // already in place.
  if (int dir = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<WindowPlace> PlaceOnDisplays(const WindowPlace& kept, const std::vector<DesktopRect>& displays,
                                           int minWidth, int minHeight) {
  for (const DesktopRect& d : displays) {
    // The top strip of the window (where its title bar is) must overlap the display.
    const int left = std::max(kept.x, d.x), right = std::min(kept.x + kept.width, d.x + d.width);
    // On a display with y 0 and height 1080, tops from 0 to 1047 pass.
    const bool rowOn = kept.y >= d.y && kept.y < d.y + d.height - kMinVisible / 2;
    if (!rowOn || right - left < kMinVisible) continue;
    WindowPlace p = kept;
    // The minimum yields to a smaller display, which keeps clamp's bounds in order: minimum 1400
    // on 1280 gives 1280. The corner is not moved.
    p.width = std::clamp(p.width, std::min(minWidth, d.width), std::max(d.width, 1));
    p.height = std::clamp(p.height, std::min(minHeight, d.height), std::max(d.height, 1));
    return p;
  }
  return std::nullopt;
}

float DisplayDensity(float dotsPerInch) {
  // The negated comparison also catches NaN.
  if (!(dotsPerInch > 0.0f) || !std::isfinite(dotsPerInch)) return 1.0f;
  // 110 dpi gives 4.58 quarters, rounded to 5, so 1.25.
  return std::clamp(std::round(dotsPerInch / 96.0f * 4.0f) / 4.0f, 1.0f, 4.0f);
}

void ScaleToDisplay(int& width, int& height, float density, const DesktopRect& usable) {
  double w = width * static_cast<double>(density), h = height * static_cast<double>(density);
  if (usable.width > 0 && usable.height > 0) {
    // 540x960 at density 2 is 1080x1920; on a usable 1920x1080 the height decides, 972/1920 =
    // 0.50625, giving 547x972. The 1.0 prevents enlarging.
    const double fit = std::min({1.0, usable.width * 0.9 / w, usable.height * 0.9 / h});
    w *= fit;
    h *= fit;
  }
  width = std::max(1, static_cast<int>(std::lround(w)));
  height = std::max(1, static_cast<int>(std::lround(h)));
}

}  // namespace rd
