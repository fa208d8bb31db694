// The procedural icons: every name the scenes use exists and draws a real shape.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include <unistd.h>

#include "platform/render/gl/icons.h"

namespace rd::gl {
namespace {

/// Share of the unit square inside the icon's shape (and its detail) on a 64 × 64 grid.
std::pair<double, double> Coverage(int icon) {
  int in = 0, detail = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      IconDistance d = IconSdf(icon, (x + 0.5f) / 64.0f, (y + 0.5f) / 64.0f);
      in += d.shape < 0;
      detail += d.shape < 0 && d.detail < 0;
    }
  return {in / 4096.0, detail / 4096.0};
}

TEST(Icons, EveryIconIsAShapeInsideItsSquare) {
  ASSERT_GT(IconCount(), 16);
  for (int i = 0; i < IconCount(); ++i) {
    SCOPED_TRACE(std::string(IconName(i)));
    EXPECT_EQ(IconIndex(IconName(i)), i);
    auto [in, detail] = Coverage(i);
    // Not a speck and not a filled square: an icon someone can read.
    EXPECT_GT(in, 0.04);
    EXPECT_LT(in, 0.75);
    // A detail that is toned must be visible inside the shape; one that is not stays out.
    if (IconDetailTone(i) != 0.0f) {
      EXPECT_GT(detail, 0.0);
    }
    // The border of the square is outside (nothing is cut off at the cell's edge).
    for (int k = 0; k < 64; ++k) {
      float t = (k + 0.5f) / 64.0f;
      EXPECT_GT(IconSdf(i, t, 0.0f).shape, 0.0f);
      EXPECT_GT(IconSdf(i, t, 1.0f).shape, 0.0f);
      EXPECT_GT(IconSdf(i, 0.0f, t).shape, 0.0f);
      EXPECT_GT(IconSdf(i, 1.0f, t).shape, 0.0f);
    }
  }
}

TEST(Icons, UnknownNamesAreNotIcons) {
  EXPECT_EQ(IconIndex("panel"), -1);
  EXPECT_EQ(IconIndex(""), -1);
  EXPECT_EQ(IconIndex("Crystal"), -1);  // names are exact
  EXPECT_GT(IconSdf(-1, 0.5f, 0.5f).shape, 0.0f);
  EXPECT_GT(IconSdf(IconCount(), 0.5f, 0.5f).shape, 0.0f);
}

TEST(Icons, EverySpriteTheScenesNameIsDrawable) {
  // Sprites are drawn as shapes ("panel", "rect", "circle", "fade") or as icons; anything else
  // would silently turn into a plain panel.
  std::set<std::string> used;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
    if (j.is_object()) {
      for (auto& [k, v] : j.items()) {
        if ((k == "sprite" || k == "texture") && v.is_string()) used.insert(v.get<std::string>());
        walk(v);
      }
    } else if (j.is_array()) {
      for (auto& v : j) walk(v);
    }
  };
  for (const char* dir : {"/assets/scenes", "/assets/templates"})
    for (auto& f : std::filesystem::recursive_directory_iterator(std::string(RINGDROP_SOURCE_DIR) + dir))
      if (f.path().extension() == ".json") {
        std::ifstream in(f.path());
        walk(nlohmann::json::parse(in, nullptr, false));
      }
  for (const std::string& s : used) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(s == "panel" || s == "rect" || s == "circle" || s == "fade" || IconIndex(s) >= 0);
  }
}

TEST(Icons, AtlasEncodesInsideAboveHalf) {
  IconAtlas a = BuildIconAtlas(32);
  ASSERT_EQ(a.texels.size(), static_cast<std::size_t>(a.width) * a.height * 2);
  int play = IconIndex("play");
  int cx = (play % a.columns) * a.cell, cy = (play / a.columns) * a.cell;
  auto at = [&](int x, int y) { return a.texels[(static_cast<std::size_t>(cy + y) * a.width + cx + x) * 2]; };
  EXPECT_GT(at(a.cell / 2, a.cell / 2), 128);  // the triangle's middle
  EXPECT_LT(at(1, 1), 128);                    // a corner of the cell
}

}  // namespace
}  // namespace rd::gl

namespace rd::gl {
namespace {

// The atlas skips the distance of texels deep inside or far outside an outline; what it
// stores must still be what a distance for every texel gives, at the game's cell size and
// at a small one, where blocks are large against the shapes.
TEST(Icons, TheFastAtlasStoresWhatEveryTexelsDistanceGives) {
  for (int cell : {128, 32}) {
    SCOPED_TRACE(cell);
    IconAtlas fast = BuildIconAtlas(cell);
    IconAtlas slow = BuildIconAtlasTexelByTexel(cell);
    ASSERT_EQ(fast.texels.size(), slow.texels.size());
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < fast.texels.size(); ++i)
      if (fast.texels[i] != slow.texels[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at byte " << first << " (icon "
                             << IconName(static_cast<int>((first / 2 % fast.width) / fast.cell +
                                                          (first / 2 / fast.width) / fast.cell * fast.columns))
                             << ")";
  }
}

}  // namespace
}  // namespace rd::gl

namespace rd::gl {
namespace {

// The window starts the atlas on a thread before the driver loads; the painter's later
// build takes that one. It must be the atlas of the size asked for, equal to a fresh build,
// and a build of another size meanwhile must neither take it nor lose it.
TEST(Icons, APreparedAtlasIsTakenByTheBuildOfItsSizeOnly) {
  const IconAtlas fresh = BuildIconAtlas(32);
  PrepareIconAtlas(32);
  const IconAtlas other = BuildIconAtlas(16);
  EXPECT_EQ(other.cell, 16);
  EXPECT_EQ(other.texels, BuildIconAtlasTexelByTexel(16).texels);
  const IconAtlas taken = BuildIconAtlas(32);
  EXPECT_EQ(taken.cell, 32);
  EXPECT_EQ(taken.width, fresh.width);
  EXPECT_EQ(taken.texels, fresh.texels);
  EXPECT_EQ(BuildIconAtlas(32).texels, fresh.texels);  // taken once; later builds are fresh again
}

}  // namespace
}  // namespace rd::gl

namespace rd::gl {
namespace {

// The atlas kept between starts: the same bytes back from the file, and a file that cannot
// be trusted (damaged, cut short, of another build, another cell) is built anew and replaced,
// never drawn from.
TEST(Icons, TheKeptAtlasIsTheBuiltOneAndAnUntrustedFileIsReplaced) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ringdrop-icons-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  const std::filesystem::path file = dir / "icons-32.bin";
  const IconAtlas built = BuildIconAtlasTexelByTexel(32);
  auto read = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto write = [&](const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; };

  EXPECT_EQ(CachedIconAtlas(32, dir.string(), "build a").texels, built.texels);  // built, kept
  const std::string kept = read();
  ASSERT_EQ(kept.size(), built.texels.size() + 48);
  EXPECT_EQ(CachedIconAtlas(32, dir.string(), "build a").texels, built.texels);  // read back
  EXPECT_EQ(read(), kept);

  struct Case {
    const char* what;
    std::string bytes;
    const char* key;
  };
  std::string flipped = kept;
  flipped[kept.size() / 2] = static_cast<char>(flipped[kept.size() / 2] ^ 0x40);
  const Case cases[] = {
      {"a texel changed", flipped, "build a"}, {"cut short", kept.substr(0, kept.size() - 100), "build a"},
      {"longer", kept + "x", "build a"},       {"not an atlas", "hello", "build a"},
      {"another build's", kept, "build b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.bytes);
    EXPECT_EQ(CachedIconAtlas(32, dir.string(), c.key).texels, built.texels);
    EXPECT_EQ(CachedIconAtlas(32, dir.string(), c.key).texels, built.texels);  // and it was replaced
    EXPECT_EQ(read().size(), kept.size());
  }
  // Another cell size keeps a file of its own.
  EXPECT_EQ(CachedIconAtlas(16, dir.string(), "build a").cell, 16);
  EXPECT_TRUE(std::filesystem::exists(dir / "icons-16.bin"));
  // An unwritable place only costs the build.
  EXPECT_EQ(CachedIconAtlas(32, (file / "not a folder").string(), "build a").texels, built.texels);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rd::gl
