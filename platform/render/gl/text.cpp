#include "platform/render/gl/text.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <utility>

#include "platform/core/threads.h"

namespace rd::gl {

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0, least = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      n = 1, cp = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, cp = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, cp = b & 0x07, least = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = i + n < s.size();
    for (std::size_t k = 1; ok && k <= n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are as bad as a broken sequence.
    if (!ok || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n + 1;
  }
  return out;
}

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

/// Han and kana: a line may break between any two of them. Hangul is not among them:
/// Korean puts spaces between its words and breaks lines there.
bool BreaksAnywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FFFF);
}

/// Characters that must not start a line (closing punctuation).
bool NoBreakBefore(char32_t c) {
  static const char32_t kClosers[] = {U'，', U'。', U'、', U'！', U'？', U'：', U'；', U'）', U'」',
                                      U'』', U'.',  U',',  U'!',  U'?',  U':',  U';',  U')'};
  return std::find(std::begin(kClosers), std::end(kClosers), c) != std::end(kClosers);
}

/// Texts are drawn at most this tall, in pixels.
constexpr int kLargestSize = 512;
/// The shadow's blur radius at a size.
constexpr int BlurRadius(int pixelSize) { return std::max(1, pixelSize / 22); }

/// n / d as a multiply and a shift, for the sums of a box blur's window of bytes (n <= 255 d):
/// exact while 255 d² < 2^20. A division per texel was most of a text's blur.
class DivideBy {
 public:
  explicit DivideBy(std::uint32_t d) : m_(((std::uint32_t{1} << 20) + d - 1) / d) {}
  std::uint8_t operator()(std::uint32_t n) const { return static_cast<std::uint8_t>((n * m_) >> 20); }

 private:
  std::uint32_t m_;
};
constexpr int kWidestBox = 2 * BlurRadius(kLargestSize) + 1;
static_assert(255 * kWidestBox * kWidestBox < (1 << 20), "DivideBy would round wrongly for the largest blur");

// The column passes' loops, on pointers that do not alias, so the compiler can run them wide.
void AddRow(std::uint32_t* __restrict sums, const std::uint8_t* __restrict row, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) sums[x] += row[x];
}
void SubtractRow(std::uint32_t* __restrict sums, const std::uint8_t* __restrict row, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) sums[x] -= row[x];
}
void StoreAverages(std::uint8_t* __restrict out, const std::uint32_t* __restrict sums, std::size_t n,
                   DivideBy average) {
  for (std::size_t x = 0; x < n; ++x) out[x] = average(sums[x]);
}

/// One row's box of radius r, zero outside.
void BlurRow(std::uint8_t* __restrict out, const std::uint8_t* __restrict in, int w, int r, DivideBy average) {
  std::uint32_t sum = 0;
  for (int x = 0; x <= std::min(r, w - 1); ++x) sum += in[x];
  for (int x = 0; x < w; ++x) {
    out[x] = average(sum);
    if (x - r >= 0) sum -= in[x - r];
    if (x + r + 1 < w) sum += in[x + r + 1];
  }
}

/// Two passes of a box blur of radius r (zero outside, rounded down after each direction)
/// of the coverage (stride 2, offset 0) into the second channel (offset 1).
void BlurCoverage(std::vector<std::uint8_t>& px, int w, int h, int r) {
  const auto width = static_cast<std::size_t>(w);
  const std::size_t n = width * static_cast<std::size_t>(h);
  std::vector<std::uint8_t> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) a[i] = px[2 * i];
  const DivideBy average(static_cast<std::uint32_t>(2 * r + 1));
  std::vector<std::uint32_t> sums(width);
  auto row = [width](std::vector<std::uint8_t>& v, int y) { return v.data() + static_cast<std::size_t>(y) * width; };
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) BlurRow(row(b, y), row(a, y), w, r, average);
    // Columns a row at a time: every column's window slides down together.
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = 0; y <= std::min(r, h - 1); ++y) AddRow(sums.data(), row(b, y), width);
    for (int y = 0; y < h; ++y) {
      StoreAverages(row(a, y), sums.data(), width, average);
      if (y - r >= 0) SubtractRow(sums.data(), row(b, y - r), width);
      if (y + r + 1 < h) AddRow(sums.data(), row(b, y + r + 1), width);
    }
  }
  for (std::size_t i = 0; i < n; ++i) px[2 * i + 1] = a[i];
}

}  // namespace

const char* FontSet::MainFontPath(bool bold) {
  return bold ? "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"
              : "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
}

const char* FontSet::CjkFontPath(bool bold) {
  return bold ? "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
              : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
}

FontSet::~FontSet() {
  for (TTF_Font* f : {regular_, bold_, cjk_, cjkBold_})
    if (f) TTF_CloseFont(f);
  if (ownsTtf_) TTF_Quit();
}

namespace {

/// What opening the fonts gave: the fonts (main one null on failure, with `error`), and
/// whether SDL_ttf was started for them.
struct OpenedFonts {
  TTF_Font* regular = nullptr;
  TTF_Font* bold = nullptr;
  TTF_Font* cjk = nullptr;
  TTF_Font* cjkBold = nullptr;
  bool ownsTtf = false;
  std::string error;
};

OpenedFonts OpenFonts() {
  OpenedFonts o;
  if (!TTF_WasInit()) {
    if (TTF_Init() != 0) {
      o.error = std::string("cannot start SDL_ttf: ") + TTF_GetError();
      return o;
    }
    o.ownsTtf = true;
  }
  constexpr int kOpenSize = 32;
  o.regular = TTF_OpenFont(FontSet::MainFontPath(false), kOpenSize);
  if (!o.regular) {
    o.error = std::string("cannot open ") + FontSet::MainFontPath(false) + ": " + TTF_GetError();
    return o;
  }
  o.bold = TTF_OpenFont(FontSet::MainFontPath(true), kOpenSize);
  // Face 2 of the collection is the Simplified Chinese one; every face holds the whole
  // pan-CJK set (Hangul and Traditional forms included), only the preferred shapes differ.
  o.cjk = TTF_OpenFontIndex(FontSet::CjkFontPath(false), kOpenSize, 2);
  o.cjkBold = TTF_OpenFontIndex(FontSet::CjkFontPath(true), kOpenSize, 2);
  for (TTF_Font* f : {o.regular, o.bold, o.cjk, o.cjkBold})
    if (f) TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
  return o;
}

std::mutex preparedMutex;
std::future<OpenedFonts> prepared;

}  // namespace

void FontSet::PrepareFonts() {
  if constexpr (!kHaveThreads) return;
  std::lock_guard lock(preparedMutex);
  if (prepared.valid() || TTF_WasInit()) return;
  prepared = std::async(std::launch::async, OpenFonts);
}

bool FontSet::Open(std::string& error) {
  std::unique_lock lock(preparedMutex);
  std::future<OpenedFonts> taken = std::move(prepared);
  lock.unlock();
  OpenedFonts o = taken.valid() ? taken.get() : OpenFonts();
  regular_ = o.regular;
  bold_ = o.bold;
  cjk_ = o.cjk;
  cjkBold_ = o.cjkBold;
  sizes_ = {};
  ownsTtf_ = o.ownsTtf;
  error = o.error;
  return regular_ != nullptr;
}

int FontSet::FontFor(char32_t cp) const {
  if (regular_ && TTF_GlyphIsProvided32(regular_, cp)) return 0;
  if (cjk_ && TTF_GlyphIsProvided32(cjk_, cp)) return 1;
  return -1;
}

std::u32string FontSet::MissingGlyphs(std::string_view utf8) const {
  std::u32string missing;
  for (char32_t cp : DecodeUtf8(utf8)) {
    if (cp == U'\n' || cp == U'\r') continue;
    if (FontFor(cp) < 0 && missing.find(cp) == std::u32string::npos) missing.push_back(cp);
  }
  return missing;
}

TTF_Font* FontSet::Font(int which, bool bold, int pixelSize) {
  TTF_Font* const fonts[4] = {regular_, bold_, cjk_, cjkBold_};
  std::size_t slot = which == 1 ? (bold && cjkBold_ ? 3 : 2) : (bold && bold_ ? 1 : 0);
  if (!fonts[slot]) slot = 0;
  TTF_Font* f = fonts[slot];
  // SDL_ttf empties a font's glyph cache at every size it is given, the same size too: a
  // text measured, wrapped and drawn would load each glyph anew every time.
  if (sizes_[slot] != pixelSize && TTF_FontHeight(f) != 0) {
    TTF_SetFontSize(f, pixelSize);
    sizes_[slot] = pixelSize;
  }
  return f;
}

int FontSet::RunWidth(const std::u32string& line, std::size_t from, std::size_t to, bool bold, int pixelSize) {
  int total = 0;
  std::size_t i = from;
  while (i < to) {
    int which = std::max(FontFor(line[i]), 0);
    scratch_.clear();
    std::size_t j = i;
    // Spaces and other shared characters stay in the run they follow.
    while (j < to && (j == i || line[j] == U' ' || std::max(FontFor(line[j]), 0) == which))
      AppendUtf8(scratch_, line[j++]);
    int w = 0, h = 0;
    TTF_SizeUTF8(Font(which, bold, pixelSize), scratch_.c_str(), &w, &h);
    total += w;
    i = j;
  }
  return total;
}

TextBitmap FontSet::Render(std::string_view utf8, int pixelSize, bool bold, int wrapWidth, std::string_view align) {
  TextBitmap out;
  if (!regular_ || pixelSize <= 0) return out;
  pixelSize = std::min(pixelSize, kLargestSize);
  std::u32string all = DecodeUtf8(utf8);

  // Split into lines at line feeds, then wrap each.
  std::vector<std::u32string> lines;
  std::u32string current;
  auto wrapInto = [&](const std::u32string& para) {
    if (wrapWidth <= 0 || RunWidth(para, 0, para.size(), bold, pixelSize) <= wrapWidth) {
      lines.push_back(para);
      return;
    }
    std::size_t start = 0;
    while (start < para.size()) {
      // The longest run from `start` that fits and ends at a break: after a space, or
      // between two characters of a script that breaks anywhere.
      std::size_t end = std::string::npos;
      for (std::size_t k = start + 1; k <= para.size(); ++k) {
        bool breakHere = k == para.size() || para[k] == U' ' ||
                         ((BreaksAnywhere(para[k]) || BreaksAnywhere(para[k - 1])) && !NoBreakBefore(para[k]));
        if (!breakHere) continue;
        if (RunWidth(para, start, k, bold, pixelSize) > wrapWidth) break;
        end = k;
      }
      if (end == std::string::npos) {
        // Not even the first word fits: cut it where the width runs out (one character at least).
        end = start + 1;
        while (end < para.size() && para[end] != U' ' && RunWidth(para, start, end + 1, bold, pixelSize) <= wrapWidth)
          ++end;
      }
      std::u32string piece = para.substr(start, end - start);
      while (!piece.empty() && piece.back() == U' ') piece.pop_back();
      lines.push_back(piece);
      start = end;
      while (start < para.size() && para[start] == U' ') ++start;
    }
  };
  for (char32_t c : all) {
    if (c == U'\r') continue;
    if (c == U'\n') {
      wrapInto(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  wrapInto(current);

  TTF_Font* main = Font(0, bold, pixelSize);
  const int lineSkip = TTF_FontLineSkip(main);
  const int ascent = TTF_FontAscent(main);
  std::vector<int> widths;
  int blockW = 0;
  for (auto& l : lines) {
    widths.push_back(RunWidth(l, 0, l.size(), bold, pixelSize));
    blockW = std::max(blockW, widths.back());
  }
  const int blockH = lineSkip * static_cast<int>(lines.size());
  const int blur = BlurRadius(pixelSize);
  out.pad = blur * 3 + 2;
  out.blockWidth = blockW;
  out.blockHeight = blockH;
  out.width = blockW + 2 * out.pad;
  out.height = blockH + 2 * out.pad;
  out.texels.assign(static_cast<std::size_t>(out.width) * out.height * 2, 0);

  const SDL_Color white{255, 255, 255, 255};
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::u32string& l = lines[li];
    int x = align == "left" ? 0 : align == "right" ? blockW - widths[li] : (blockW - widths[li]) / 2;
    const int baseline = static_cast<int>(li) * lineSkip + ascent;
    std::size_t i = 0;
    while (i < l.size()) {
      int which = std::max(FontFor(l[i]), 0);
      scratch_.clear();
      std::size_t j = i;
      while (j < l.size() && (j == i || l[j] == U' ' || std::max(FontFor(l[j]), 0) == which))
        AppendUtf8(scratch_, l[j++]);
      TTF_Font* f = Font(which, bold, pixelSize);
      int runW = 0, runH = 0;
      TTF_SizeUTF8(f, scratch_.c_str(), &runW, &runH);
      if (SDL_Surface* s = TTF_RenderUTF8_Blended(f, scratch_.c_str(), white)) {
        SDL_Surface* argb = s->format->format == SDL_PIXELFORMAT_ARGB8888
                                ? s
                                : SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
        if (argb) {
          SDL_LockSurface(argb);
          const int top = baseline - TTF_FontAscent(f);
          const int left = out.pad + x;
          // The run's columns that land inside the bitmap.
          const int sx0 = std::max(0, -left), sx1 = std::min(argb->w, out.width - left);
          for (int sy = 0; sy < argb->h; ++sy) {
            int dy = out.pad + top + sy;
            if (dy < 0 || dy >= out.height) continue;
            const auto* row =
                static_cast<const std::uint32_t*>(argb->pixels) + static_cast<std::size_t>(sy) * (argb->pitch / 4);
            std::uint8_t* dst = &out.texels[static_cast<std::size_t>(dy) * out.width * 2];
            for (int sx = sx0; sx < sx1; ++sx) {
              auto a = static_cast<std::uint8_t>(row[sx] >> 24);
              std::uint8_t& d = dst[2 * (left + sx)];
              d = std::max(d, a);
            }
          }
          SDL_UnlockSurface(argb);
          if (argb != s) SDL_FreeSurface(argb);
        }
        SDL_FreeSurface(s);
      }
      x += runW;
      i = j;
    }
  }
  BlurCoverage(out.texels, out.width, out.height, blur);
  return out;
}

}  // namespace rd::gl
