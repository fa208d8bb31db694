#pragma once
// Text through SDL_ttf: Noto Sans first, Noto Sans CJK for what it lacks, split into runs
// of the font that has each glyph; line feeds, word wrap, alignment.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace rd::gl {

/// Decodes UTF-8 into code points (a bad byte reads as U+FFFD).
std::u32string DecodeUtf8(std::string_view s);

/// A laid-out text as a two-channel bitmap: the glyphs' coverage and a blurred copy for
/// the shadow, both with `pad` texels of margin; rows top first.
struct TextBitmap {
  /// Width with the margin.
  int width = 0;
  /// Height with the margin.
  int height = 0;
  /// Margin on each side.
  int pad = 0;
  /// Width of the text block inside the margin.
  int blockWidth = 0;
  /// Height of the text block inside the margin.
  int blockHeight = 0;
  /// Two bytes a texel: coverage, blurred coverage.
  std::vector<std::uint8_t> texels;
};

/// The fonts the game draws with.
class FontSet {
 public:
  /// No fonts until Open.
  FontSet() = default;
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;
  /// Closes the fonts (and SDL_ttf, if Open started it).
  ~FontSet();

  /// Opens the fonts (initialising SDL_ttf); false with `error` set when the main font is missing.
  /// Fonts PrepareFonts opened are taken (waited for, if not open yet) instead.
  bool Open(std::string& error);
  /// Starts SDL_ttf and opens the fonts on a thread of its own, for the next Open to take:
  /// the CJK collection alone takes milliseconds to open, which the window spends beside the
  /// GL driver's loading. Does nothing without threads (the browser build), while SDL_ttf is
  /// already started (a set in use), or while fonts opened before wait to be taken.
  static void PrepareFonts();
  /// The font that draws `cp`: 0 the main font, 1 the CJK font, -1 none.
  int FontFor(char32_t cp) const;
  /// Code points of `utf8` (line feeds aside) that no font has.
  std::u32string MissingGlyphs(std::string_view utf8) const;
  /// Lays out and renders a text at `pixelSize`; lines longer than `wrapWidth` pixels
  /// (0: never) wrap at spaces and between CJK characters. `align`: "left", "center", "right".
  TextBitmap Render(std::string_view utf8, int pixelSize, bool bold, int wrapWidth, std::string_view align);

  /// Where the main font (or its bold face) is looked for.
  static const char* MainFontPath(bool bold);
  /// Where the CJK font (or its bold face) is looked for.
  static const char* CjkFontPath(bool bold);

 private:
  TTF_Font* Font(int which, bool bold, int pixelSize);
  int RunWidth(const std::u32string& line, std::size_t from, std::size_t to, bool bold, int pixelSize);

  TTF_Font* regular_ = nullptr;
  TTF_Font* bold_ = nullptr;
  TTF_Font* cjk_ = nullptr;
  TTF_Font* cjkBold_ = nullptr;
  bool ownsTtf_ = false;
  /// The pixel size each font was last set to, in the order above (0: not set yet).
  std::array<int, 4> sizes_{};
  std::string scratch_;
};

}  // namespace rd::gl
