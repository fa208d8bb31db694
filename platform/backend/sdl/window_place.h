#pragma once
// Where the window stood and how big it was, kept between runs in a small file of the data
// directory (never the save file), and the size it opens at on a dense display.
#include <optional>
#include <string>
#include <vector>

namespace rd {

/// A window's place on the desktop, in the window system's coordinates.
struct WindowPlace {
  /// The plain (not maximised, not fullscreen) place: top-left corner and size.
  int x = 0, y = 0, width = 0, height = 0;
  /// Fullscreen, kept besides the plain place it returns to.
  bool fullscreen = false;
  /// Maximised, kept besides the plain place it returns to.
  bool maximized = false;
  /// Same place, same flags.
  bool operator==(const WindowPlace&) const = default;
};

/// A rectangle of the desktop (a display's usable area).
struct DesktopRect {
  /// Top-left corner and size.
  int x = 0, y = 0, width = 0, height = 0;
};

/// Reads a kept place; nothing when there is none, or when it is unreadable or its numbers are
/// out of any sensible range (said in the log, and the file moved aside to <path>.unreadable).
std::optional<WindowPlace> ReadWindowPlace(const std::string& path);
/// Writes the place whole (temporary file, flush, rename); false, logged, when it cannot.
bool WriteWindowPlace(const std::string& path, const WindowPlace& place);

/// The place to open at: `kept` when enough of its title area lies on one of `displays`, with
/// its size kept to that display; otherwise nothing (the caller centres a default window).
std::optional<WindowPlace> PlaceOnDisplays(const WindowPlace& kept, const std::vector<DesktopRect>& displays,
                                           int minWidth, int minHeight);

/// How many pixels a display packs where a desktop has one: its dots per inch over 96,
/// in quarter steps, 1 to 4; 1 when the dpi is unknown.
float DisplayDensity(float dotsPerInch);
/// A window of `width` x `height` at `density`, shrunk (aspect kept) to fit 90% of `usable`.
void ScaleToDisplay(int& width, int& height, float density, const DesktopRect& usable);

}  // namespace rd
