#pragma once
// The UI's vector icons, drawn procedurally as signed distance fields: each icon is a
// union of circles, capsules, arcs, rounded boxes and polygons in a unit square (y up).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rd::gl {

/// Distances (unit-square units, negative inside) of an icon's shape and of its detail
/// (facets, highlights) at one point.
struct IconDistance {
  /// Distance to the icon's outline.
  float shape;
  /// Distance to its detail's outline.
  float detail;
};

/// Number of procedural icons.
int IconCount();
/// The name of icon `index` ("hand", "crystal" ...).
std::string_view IconName(int index);
/// The index of an icon by name, or -1.
int IconIndex(std::string_view name);
/// How the detail is toned against the icon's colour: > 0 lighter, < 0 darker.
float IconDetailTone(int index);
/// The distances of icon `index` at (x, y) in its unit square.
IconDistance IconSdf(int index, float x, float y);

/// Every icon rasterised into square cells of an atlas, two bytes a texel: the shape's
/// distance and the detail's, each stored as 0.5 - d / (2 * range) with d in texels.
struct IconAtlas {
  /// Texels along a cell side.
  int cell = 0;
  /// Cells across.
  int columns = 0;
  /// Cells down.
  int rows = 0;
  /// Texels across.
  int width = 0;
  /// Texels down.
  int height = 0;
  /// Distance in texels that maps to the ends of the byte range.
  float range = 0;
  /// Two bytes a texel, rows bottom first.
  std::vector<std::uint8_t> texels;
};

/// Texels along a cell side of the atlas the UI draws its icons from.
inline constexpr int kUiIconCell = 128;

/// Builds the atlas with cells of `cell` texels (rows top first, as GL uploads them bottom first:
/// row 0 is the bottom of the first cell row). An atlas PrepareIconAtlas started for the same
/// cell is taken (waited for, if not done yet) instead of building another.
IconAtlas BuildIconAtlas(int cell);
/// Starts building the atlas with cells of `cell` texels on a thread of its own, for the next
/// BuildIconAtlas(cell) to take: the window starts it before the GL driver loads, which keeps
/// the main thread busy for longer than the atlas takes. With a `cacheDir` the atlas comes
/// from there (CachedIconAtlas). Without threads (the browser build) it does nothing. A
/// second call while one is pending does nothing either.
void PrepareIconAtlas(int cell, const std::string& cacheDir = {});

/// The atlas kept in `cacheDir` by an earlier start of this same program file for this
/// cell, or else built and kept there (written whole, then renamed into place) for the next
/// start. A file that is damaged, of another size or of another build is built anew and
/// replaced; the cache is never needed (an unwritable folder only costs the build). `key`
/// tells builds apart: empty, the running program file's size and modification time.
IconAtlas CachedIconAtlas(int cell, const std::string& cacheDir, std::string key = {});
/// Where the game keeps what it can work out again: $XDG_CACHE_HOME/ringdrop, else
/// ~/.cache/ringdrop; empty without either variable.
std::string IconCacheDirectory();
/// The same atlas with every texel's distance worked out (slow; the reference the fast one
/// is checked against).
IconAtlas BuildIconAtlasTexelByTexel(int cell);

}  // namespace rd::gl
