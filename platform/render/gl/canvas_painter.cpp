#include "platform/render/gl/canvas_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/core/log.h"
#include "platform/render/gl/gl_program.h"
#include "platform/render/gl/icons.h"
#include "platform/render/gl/shaders.h"
#include "platform/ui/components.h"

namespace rd::gl {

namespace {

constexpr float kNoFill = 1e9f;
// The texture slot of a run of flat colour (no distance field): never a texture name GL
// hands out in practice, and not 0, which stands for the shape runs.
constexpr GLuint kFlat = 0xFFFFFFFFu;
constexpr int kAtlasCell = kUiIconCell;

// For each texel, whether any (or, with `every`, each) texel of the box reaching `reach`
// around it, cut at the edges, passes `test` on its coverage: a row, then a column, at a
// time from running counts. The columns go down together, a row at a time.
template <class Test>
std::vector<std::uint8_t> BoxOf(const TextBitmap& bmp, int reach, bool every, Test test) {
  const int w = bmp.width, h = bmp.height;
  const auto width = static_cast<std::size_t>(w);
  std::vector<std::uint8_t> across(width * h, 0), box(across.size(), 0);
  auto passes = [every](int n, int of) { return static_cast<std::uint8_t>(every ? n == of : n > 0); };
  std::vector<int> count(width + 1, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      count[x + 1] = count[x] + (test(bmp.texels[(static_cast<std::size_t>(y) * w + x) * 2]) ? 1 : 0);
    for (int x = 0; x < w; ++x) {
      const int from = std::max(0, x - reach), to = std::min(w, x + reach + 1);
      across[static_cast<std::size_t>(y) * w + x] = passes(count[to] - count[from], to - from);
    }
  }
  std::vector<int> rows(width, 0);  // per column: the rows of the window that pass
  auto add = [&](int y, int sign) {
    const std::uint8_t* row = &across[static_cast<std::size_t>(y) * width];
    for (std::size_t x = 0; x < width; ++x) rows[x] += sign * row[x];
  };
  for (int y = 0; y <= std::min(reach, h - 1); ++y) add(y, 1);
  for (int y = 0; y < h; ++y) {
    const int of = std::min(h, y + reach + 1) - std::max(0, y - reach);
    std::uint8_t* out = &box[static_cast<std::size_t>(y) * width];
    for (std::size_t x = 0; x < width; ++x) out[x] = passes(rows[x], of);
    if (y - reach >= 0) add(y - reach, -1);
    if (y + reach + 1 < h) add(y + reach + 1, 1);
  }
  return box;
}

// The coverage as floats with a border repeating the edge texels, as a clamped lookup
// would: samples reaching up to `border` texels out need no checks.
std::vector<float> BorderedCoverage(const TextBitmap& bmp, int border) {
  static const std::array<float, 256> kUnit = [] {
    std::array<float, 256> t{};
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = static_cast<float>(v) / 255.0f;
    return t;
  }();
  const int w = bmp.width, h = bmp.height, pw = w + 2 * border, ph = h + 2 * border;
  std::vector<float> cover(static_cast<std::size_t>(pw) * ph);
  for (int py = 0; py < ph; ++py) {
    const std::uint8_t* row = &bmp.texels[static_cast<std::size_t>(std::clamp(py - border, 0, h - 1)) * w * 2];
    float* out = &cover[static_cast<std::size_t>(py) * pw];
    for (int px = 0; px < pw; ++px) out[px] = kUnit[row[2 * std::clamp(px - border, 0, w - 1)]];
  }
  return cover;
}

/// A text's texels with the rim of its outline in a third channel: what sixteen copies of
/// the glyphs, moved by two rings of eight directions, leave when blended over each other
/// (1 - the product of what each lets through), worked out once when the text is rendered
/// instead of drawn every frame. Only texels near a glyph can be touched by a copy.
std::vector<std::uint8_t> WithOutline(const TextBitmap& bmp, int pixelSize) {
  const int w = bmp.width, h = bmp.height;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4, 0);
  const float r = std::max(1.5f, 0.06f * static_cast<float>(pixelSize));
  constexpr float kDiag = 0.70710678f;
  const float dirs[8][2] = {{1, 0},         {-1, 0},         {0, 1},          {0, -1},
                            {kDiag, kDiag}, {kDiag, -kDiag}, {-kDiag, kDiag}, {-kDiag, -kDiag}};
  // The sixteen moves, each as the texel its copy reads and the bilinear weights of that
  // texel and its right, lower and lower-right neighbours, as the GPU samples a moved copy.
  // A copy moved right and up on screen shows, here, the texel left and below (rows run top
  // first). A move shifts the whole text, so its weights are the same at every texel.
  struct Tap {
    int dx, dy;
    float w00, w01, w10, w11;
    // One row of the copy's cover, on pointers that do not alias, so the compiler runs it
    // wide. Inlined, GCC jams two taps' rows into one loop and leaves that one narrow.
    [[gnu::noinline]] void LetThrough(float* __restrict pass, const float* __restrict top,
                                      const float* __restrict bottom, int x0, int x1) const {
      for (int x = x0; x < x1; ++x)
        pass[x] *= 1.0f - (w00 * top[x] + w01 * top[x + 1] + w10 * bottom[x] + w11 * bottom[x + 1]);
    }
  };
  std::array<Tap, 16> taps{};
  std::size_t k = 0;
  for (float ring : {r, 0.5f * r})
    for (const auto& d : dirs) {
      const float sx = -d[0] * ring, sy = d[1] * ring;
      const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
      const float tx = sx - static_cast<float>(ix), ty = sy - static_cast<float>(iy);
      taps[k++] = {ix, iy, (1.0f - tx) * (1.0f - ty), tx * (1.0f - ty), (1.0f - tx) * ty, tx * ty};
    }
  const int reach = static_cast<int>(std::ceil(r)) + 1;
  const int border = reach + 2, pw = w + 2 * border;
  const std::vector<float> cover = BorderedCoverage(bmp, border);
  // Only texels with ink within reach can be touched by a copy; those whose every sample
  // reads full ink are covered whatever the weights (each sample is exactly 1).
  const auto near = BoxOf(bmp, reach, false, [](std::uint8_t v) { return v != 0; });
  const auto solid = BoxOf(bmp, reach, true, [](std::uint8_t v) { return v == 255; });
  // What each texel lets through, a row at a time: plain multiply-adds over the row's span
  // that a copy reaches, which an optimising compiler turns into vector code.
  std::vector<float> through(static_cast<std::size_t>(w));
  // Plain pointers: through the vectors, every byte stored would make the compiler load
  // their data pointers again.
  const std::uint8_t* const in = bmp.texels.data();
  const std::uint8_t* const isSolid = solid.data();
  const std::uint8_t* const isNear = near.data();
  std::uint8_t* const texel = out.data();
  for (int y = 0; y < h; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * w;
    int x0 = w, x1 = 0;
    for (int x = 0; x < w; ++x) {
      texel[(row + x) * 4] = in[(row + x) * 2];
      texel[(row + x) * 4 + 1] = in[(row + x) * 2 + 1];
      if (isSolid[row + x]) texel[(row + x) * 4 + 2] = 255;
      else if (isNear[row + x]) x0 = std::min(x0, x), x1 = x + 1;
    }
    if (x0 >= x1) continue;
    float* const pass = through.data();
    std::fill(pass + x0, pass + x1, 1.0f);
    for (const Tap& t : taps) {
      const float* const top = cover.data() + static_cast<std::size_t>(y + t.dy + border) * pw + border + t.dx;
      t.LetThrough(pass, top, top + pw, x0, x1);
    }
    for (int x = x0; x < x1; ++x)
      if (isNear[row + x] && !isSolid[row + x])
        texel[(row + x) * 4 + 2] = static_cast<std::uint8_t>(std::clamp(1.0f - pass[x], 0.0f, 1.0f) * 255.0f + 0.5f);
  }
  return out;
}

// The texels with anything in them, plus one on each side (a bilinear sample at the edge
// still reads its empty neighbour): the quads drawn need cover no more.
TextInk InkBounds(const std::vector<std::uint8_t>& texels, int w, int h, int channels) {
  if (texels.size() < static_cast<std::size_t>(w) * h * channels) return {};
  TextInk ink{w, h, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* t = texels.data() + (static_cast<std::size_t>(y) * w + x) * channels;
      if (!std::any_of(t, t + channels, [](std::uint8_t v) { return v != 0; })) continue;
      ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x + 1);
      ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y + 1);
    }
  if (ink.x1 <= ink.x0) return {0, 0, 0, 0};
  return {std::max(ink.x0 - 1, 0), std::max(ink.y0 - 1, 0), std::min(ink.x1 + 1, w), std::min(ink.y1 + 1, h)};
}

/// An unknown sprite name is drawn as a panel; say so once per name so a typo is found.
void WarnUnknownSprite(const std::string& name) {
  static std::set<std::string, std::less<>> told;
  if (told.insert(name).second) Log::Line("canvas: no sprite '" + name + "', drawn as a panel");
}

// llvmpipe compiles a program once for textures whose sides are powers of two and again
// for those whose sides are not: 15-30 ms, in the middle of play when a text first comes
// out 32 or 64 texels wide. Such a side of a text's texture gets one texel of nothing more,
// so that every text texture is of the kind the start screen has already drawn.
int NotPowerOfTwo(int n) {
  n = std::max(n, 1);
  if ((n & (n - 1)) != 0) return n;
  return n == 1 ? 3 : n + 1;
}

}  // namespace

CanvasPainter::~CanvasPainter() {
  for (auto& [k, e] : texts_)
    if (e.texture) glDeleteTextures(1, &e.texture);
  if (atlas_) glDeleteTextures(1, &atlas_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  for (const UiProgram& p : programs_)
    if (p.program) glDeleteProgram(p.program);
}

bool CanvasPainter::Init(std::string& error) {
  struct Source {
    const char* name;
    const char* vertex;
    const char* fragment;
  };
  const Source sources[] = {{"ui shapes", shaders::kUiVertex, shaders::kUiShapeFragment},
                            {"ui texts", shaders::kUiTextVertex, shaders::kUiTextFragment},
                            {"ui icons", shaders::kUiVertex, shaders::kUiIconFragment},
                            {"ui flat", shaders::kUiVertex, shaders::kUiFlatFragment}};
  for (std::size_t i = 0; i < programs_.size(); ++i) {
    UiProgram& p = programs_[i];
    p.program = BuildProgram(sources[i].name, sources[i].vertex, sources[i].fragment, error);
    if (!p.program) return false;
    p.viewport = glGetUniformLocation(p.program, "uViewport");
    glUseProgram(p.program);
    if (const GLint texture = glGetUniformLocation(p.program, "uTexture"); texture >= 0) glUniform1i(texture, 0);
  }
  if (!fonts_.Open(error)) return false;

  IconAtlas atlas = BuildIconAtlas(kAtlasCell);
  atlasWidth_ = atlas.width;
  atlasHeight_ = atlas.height;
  atlasCell_ = atlas.cell;
  atlasColumns_ = atlas.columns;
  glGenTextures(1, &atlas_);
  glBindTexture(GL_TEXTURE_2D, atlas_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, atlas.width, atlas.height, 0, GL_RG, GL_UNSIGNED_BYTE, atlas.texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  capacity_ = 12288;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_ * sizeof(Vertex)), nullptr, GL_DYNAMIC_DRAW);
  const GLsizei stride = sizeof(Vertex);
  auto attr = [&](GLuint loc, int n, std::size_t offsetFloats) {
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetFloats * sizeof(float)));
  };
  attr(0, 2, 0);
  attr(1, 2, 2);
  attr(2, 2, 4);
  attr(3, 4, 6);
  attr(4, 4, 10);
  attr(5, 4, 14);
  glBindVertexArray(0);
  vertices_.reserve(capacity_);
  commands_.reserve(256);
  return true;
}

void CanvasPainter::DropSceneState() {
  for (auto& [k, e] : texts_)
    if (e.texture) glDeleteTextures(1, &e.texture);
  texts_.clear();
}

void CanvasPainter::Draw(const CanvasSystem& canvas, int pixelWidth, int pixelHeight, int windowWidth, int windowHeight,
                         long long frame) {
  frame_ = frame;
  drawCalls_ = 0;
  vertices_.clear();
  commands_.clear();
  // The canvas system works in window pixels (y down), the drawable may be denser (HiDPI).
  toPixelsX_ = static_cast<float>(pixelWidth) / static_cast<float>(std::max(windowWidth, 1));
  toPixelsY_ = static_cast<float>(pixelHeight) / static_cast<float>(std::max(windowHeight, 1));
  pixelHeight_ = pixelHeight;
  canvas.ForEachElement([this](GameObject& o, const CanvasRect& r, const CanvasFit& fit) { Element(o, r, fit); });
  if (!vertices_.empty()) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const UiProgram& p : programs_) {
      glUseProgram(p.program);
      glUniform2f(p.viewport, static_cast<float>(pixelWidth), static_cast<float>(pixelHeight));
    }
    Flush();
  }
  if (frame % 60 == 0) {
    for (auto it = texts_.begin(); it != texts_.end();) {
      if (frame - it->second.lastFrame > 60) {
        if (it->second.texture) glDeleteTextures(1, &it->second.texture);
        it = texts_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(recentPixels_, [&](const auto& kv) { return frame - kv.second.lastFrame > kRecentTextFrames; });
  }
}

void CanvasPainter::Element(GameObject& obj, const CanvasRect& rect, const CanvasFit& fit) {
  Vector2 centre = fit.ToWindow(rect.center());
  Placed p;
  p.unit = fit.scale * toPixelsX_;
  p.cx = centre.x * toPixelsX_;
  p.cy = static_cast<float>(pixelHeight_) - centre.y * toPixelsY_;
  p.scaleX = rect.scale.x;
  p.scaleY = rect.scale.y;
  p.hw = 0.5f * std::fabs(rect.width) * fit.scale * toPixelsX_;
  p.hh = 0.5f * std::fabs(rect.height) * fit.scale * toPixelsY_;
  float tint = 1.0f, alpha = 1.0f;
  if (auto* button = obj.GetComponent<Button>(); button && button->enabled) {
    if (!button->interactable) {
      tint = 0.78f;
      alpha = 0.55f;
    } else if (button->pressed_) {
      // Pressed: a touch darker and a little smaller.
      tint = 0.82f;
      p.hw *= 0.95f;
      p.hh *= 0.95f;
    }
  }
  const float s = p.unit;
  const float cx = p.cx, cy = p.cy, hw = p.hw, hh = p.hh;

  if (auto* img = obj.GetComponent<Image>(); img && img->enabled && hw > 0 && hh > 0) {
    Color c{img->color.r * tint, img->color.g * tint, img->color.b * tint, img->color.a};
    float fill = img->filled ? -hw + 2.0f * hw * std::clamp(img->fillAmount, 0.0f, 1.0f) : kNoFill;
    int icon = IconIndex(img->sprite);
    if (icon >= 0) {
      Icon(icon, cx, cy, 2.0f * std::min(hw, hh), c, alpha, fill);
    } else if (img->sprite == "rect") {
      Shape(cx, cy, hw, hh, 0.0f, 0.6f, c, alpha, fill);
    } else if (img->sprite == "circle") {
      Shape(cx, cy, hw, hh, std::min(hw, hh), 0.8f, c, alpha, fill);
    } else if (img->sprite == "fade") {
      // Full at the top edge, clear at the bottom: a soft band under the edge of the screen.
      const std::size_t first = vertices_.size();
      // One quad: its corners' alphas make the fade. Unfilled, it is plain colour with
      // square edges, so it goes flat: no field over a band as wide as the screen.
      Shape(cx, cy, hw, hh, 0.0f, 0.6f, c, alpha, fill, true);
      for (std::size_t i = first; i < vertices_.size(); ++i)
        if (vertices_[i].y < cy) vertices_[i].a = 0.0f;  // painter y runs up
    } else {
      if (img->sprite != "panel") WarnUnknownSprite(img->sprite);
      // A rounded panel. Screen-sized overlays keep square corners; solid panels get a soft
      // drop shadow that lifts them off the 3D scene.
      const float canvasW = fit.referenceWidth * s, canvasH = fit.referenceHeight * s;
      bool fullScreen = hw * 2.0f >= canvasW * 0.95f && hh * 2.0f >= canvasH * 0.95f;
      float radius = fullScreen ? 0.0f : std::min(std::min(hw, hh) * 0.4f, 44.0f * s);
      if (!fullScreen && c.a * alpha > 0.85f && !img->filled) {
        Color shadow{0.12f, 0.12f, 0.3f, 0.22f};
        Shape(cx, cy - 7.0f * s, hw, hh, radius, 12.0f * s, shadow, c.a * alpha, kNoFill);
      }
      Shape(cx, cy, hw, hh, radius, 0.7f, c, alpha, fill);
    }
  }
  if (auto* raw = obj.GetComponent<RawImage>(); raw && raw->enabled && hw > 0 && hh > 0) {
    int icon = IconIndex(raw->texture);
    if (icon < 0) icon = IconIndex("slash");
    Icon(icon, cx, cy, 2.0f * std::min(hw, hh), raw->color, 1.0f, kNoFill);
  }
  if (auto* text = obj.GetComponent<Text>(); text && text->enabled && !text->text.empty()) {
    // Text wraps at its rect's own width: an animated scale stretches it, it does not re-wrap.
    float unscaled = rect.scale.x != 0.0f ? std::fabs(rect.width / rect.scale.x) : 0.0f;
    DrawText(*text, p, unscaled * s, 1.0f);
  }
}

void CanvasPainter::Shape(float cx, float cy, float hw, float hh, float radius, float soft, const Color& c, float alpha,
                          float fillEdge, bool oneQuad) {
  Vertex p{};
  p.lx = cx;
  p.ly = cy;
  p.r = c.r, p.g = c.g, p.b = c.b, p.a = c.a * alpha;
  if (p.a <= 0.0f) return;
  p.hw = hw, p.hh = hh, p.radius = std::min(radius, std::min(hw, hh)), p.soft = soft;
  p.mode = 0, p.fill = fillEdge;
  const float m = soft + 1.5f;
  const float x0 = cx - hw - m, x1 = cx + hw + m, y0 = cy - hh - m, y1 = cy + hh + m;
  // Deeper inside than the corner radius and the softness, the field's answer is the
  // colour itself: that middle goes as a flat quad, and only the border around it pays for
  // the field. Big panels are mostly middle. (A filled shape keeps one quad: its fill edge
  // cuts through the middle.)
  const float k = std::max(p.radius, soft) + 1.0f;
  if (oneQuad && fillEdge >= kNoFill && p.radius <= 0.0f) {
    Quad(kFlat, p, cx - hw, cy - hh, cx + hw, cy + hh, 0, 0, 0, 0);
    return;
  }
  if (oneQuad || fillEdge < kNoFill || hw < k + 16.0f || hh < k + 16.0f) {
    Quad(0, p, x0, y0, x1, y1, 0, 0, 0, 0);
    return;
  }
  const float ix0 = cx - hw + k, ix1 = cx + hw - k, iy0 = cy - hh + k, iy1 = cy + hh - k;
  Quad(0, p, x0, y0, x1, iy0, 0, 0, 0, 0);
  Quad(0, p, x0, iy1, x1, y1, 0, 0, 0, 0);
  Quad(0, p, x0, iy0, ix0, iy1, 0, 0, 0, 0);
  Quad(0, p, ix1, iy0, x1, iy1, 0, 0, 0, 0);
  Quad(kFlat, p, ix0, iy0, ix1, iy1, 0, 0, 0, 0);
}

void CanvasPainter::Icon(int index, float cx, float cy, float side, const Color& c, float alpha, float fillEdge) {
  Vertex p{};
  p.lx = cx;
  p.ly = cy;
  p.r = c.r, p.g = c.g, p.b = c.b, p.a = c.a * alpha;
  if (p.a <= 0.0f || index < 0) return;
  p.mode = 3;
  p.fill = fillEdge;
  p.tone = IconDetailTone(index);
  const float col = static_cast<float>(index % atlasColumns_), row = static_cast<float>(index / atlasColumns_);
  const float cell = static_cast<float>(atlasCell_);
  const float inset = 0.5f;
  float u0 = (col * cell + inset) / static_cast<float>(atlasWidth_);
  float u1 = ((col + 1) * cell - inset) / static_cast<float>(atlasWidth_);
  float v0 = (row * cell + inset) / static_cast<float>(atlasHeight_);
  float v1 = ((row + 1) * cell - inset) / static_cast<float>(atlasHeight_);
  const float h = side * 0.5f;
  Quad(atlas_, p, cx - h, cy - h, cx + h, cy + h, u0, v0, u1, v1);
}

CanvasPainter::TextEntry& CanvasPainter::TextFor(Text& text, int pixelSize, int wrap, int fit) {
  TextEntry& e = texts_[text.HandleKey()];
  e.lastFrame = frame_;
  if (e.texture && e.text == text.text && e.pixelSize == pixelSize && e.bold == text.bold && e.wrap == wrap &&
      e.fit == fit && e.outline == text.outline && e.align == text.alignment)
    return e;
  if (e.texture && e.text != text.text) ++e.changes;
  const TextPixels& px = PixelsFor(text, pixelSize, wrap, fit, e.changes < kChangesKept);
  e.text = text.text;
  e.pixelSize = pixelSize;
  e.fit = fit;
  e.bold = text.bold;
  e.wrap = wrap;
  e.align = text.alignment;
  e.outline = text.outline;
  e.layout = px.layout;
  if (!e.texture) glGenTextures(1, &e.texture);
  glBindTexture(GL_TEXTURE_2D, e.texture);
  UploadText(px, e);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return e;
}

void CanvasPainter::UploadText(const TextPixels& px, TextEntry& e) {
  const int w = std::max(px.layout.width, 0), h = std::max(px.layout.height, 0);
  e.textureWidth = NotPowerOfTwo(w);
  e.textureHeight = NotPowerOfTwo(h);
  const GLint format = px.rgba ? GL_RGBA8 : GL_RG8;
  const GLenum channels = px.rgba ? GL_RGBA : GL_RG;
  const std::size_t texel = px.rgba ? 4 : 2;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::uint8_t* texels = px.texels.data();
  std::vector<std::uint8_t> padded;
  if (e.textureWidth != w || e.textureHeight != h || px.texels.empty()) {
    padded.assign(static_cast<std::size_t>(e.textureWidth) * static_cast<std::size_t>(e.textureHeight) * texel, 0);
    const std::size_t from = static_cast<std::size_t>(w) * texel;
    const std::size_t to = static_cast<std::size_t>(e.textureWidth) * texel;
    if (!px.texels.empty())
      for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y)
        std::memcpy(padded.data() + y * to, px.texels.data() + y * from, from);
    texels = padded.data();
  }
  glTexImage2D(GL_TEXTURE_2D, 0, format, e.textureWidth, e.textureHeight, 0, channels, GL_UNSIGNED_BYTE, texels);
}

// Texts the game shows again and again on new objects (the floating "+1"s, a level's
// "passed") are laid out and blurred once: the pixels are kept by what they show, not by
// the object that showed them. Unless `keep` is false: they are then found if kept, but
// made without being kept.
const CanvasPainter::TextPixels& CanvasPainter::PixelsFor(const Text& text, int pixelSize, int wrap, int fit,
                                                          bool keep) {
  std::string key = text.text;
  key += '\0';
  key += std::to_string(pixelSize) + ' ' + std::to_string(wrap) + ' ' + std::to_string(fit) + ' ' +
         (text.bold ? 'b' : '-') + (text.outline ? 'o' : '-') + text.alignment;
  if (auto it = recentPixels_.find(key); it != recentPixels_.end()) {
    it->second.lastFrame = frame_;
    return it->second;
  }
  int size = pixelSize;
  TextBitmap bmp = fonts_.Render(text.text, size, text.bold, wrap, text.alignment);
  ++textRenders_;
  // A fitted text keeps one line and shrinks until it fits its width (a long word of some
  // language in a small price tag); a few tries, since glyph widths do not scale exactly.
  for (int tries = 0; fit > 0 && bmp.blockWidth > fit && size > 4 && tries < 4; ++tries) {
    size = std::max(
        4, static_cast<int>(static_cast<float>(size) * static_cast<float>(fit) / static_cast<float>(bmp.blockWidth)));
    bmp = fonts_.Render(text.text, size, text.bold, wrap, text.alignment);
    ++textRenders_;
  }
  if (keep && recentPixels_.size() >= kRecentTexts) ForgetOldestPixels();
  TextPixels& px = keep ? recentPixels_[key] : passingPixels_;
  px.layout = {bmp.width, bmp.height, bmp.pad, bmp.blockWidth, bmp.blockHeight, size, {}};
  px.rgba = text.outline && !bmp.texels.empty();
  px.texels = px.rgba ? WithOutline(bmp, size) : std::move(bmp.texels);
  px.layout.ink = InkBounds(px.texels, bmp.width, bmp.height, px.rgba ? 4 : 2);
  px.lastFrame = frame_;
  return px;
}

void CanvasPainter::ForgetOldestPixels() {
  auto oldest = recentPixels_.begin();
  for (auto it = recentPixels_.begin(); it != recentPixels_.end(); ++it)
    if (it->second.lastFrame < oldest->second.lastFrame) oldest = it;
  if (oldest != recentPixels_.end()) recentPixels_.erase(oldest);
}

void CanvasPainter::DrawText(Text& text, const Placed& at, float rectWidth, float alpha) {
  const float s = at.unit;
  const int pixelSize = std::max(4, static_cast<int>(std::lround(static_cast<float>(text.fontSize) * s)));
  const int width = std::max(0, static_cast<int>(std::lround(rectWidth)));
  const TextEntry& e = text.fit ? TextFor(text, pixelSize, 0, std::max(width, 1)) : TextFor(text, pixelSize, width, 0);
  const TextLayout& l = e.layout;
  if (l.width <= 0 || l.height <= 0 || l.blockWidth <= 0) return;
  // The texture is drawn texel for pixel; an animated scale stretches it around the rect's centre.
  const float sx = std::fabs(at.scaleX), sy = std::fabs(at.scaleY);
  const float cx = at.cx, cy = at.cy;
  const float halfRect = 0.5f * rectWidth;
  float blockLeft;
  if (text.alignment == "left") blockLeft = -halfRect;
  else if (text.alignment == "right") blockLeft = halfRect - static_cast<float>(l.blockWidth);
  else blockLeft = -0.5f * static_cast<float>(l.blockWidth);
  const float blockTop = 0.5f * static_cast<float>(l.blockHeight);
  const float pad = static_cast<float>(l.pad);
  // The texture's corners, then the quads cut down to its inked texels: the margin for the
  // blur and the line's empty height are texels of nothing, blended at a cost all the same.
  const float tx0 = cx + (blockLeft - pad) * sx;
  const float ty1 = cy + (blockTop + pad) * sy;
  const float w = static_cast<float>(e.textureWidth), h = static_cast<float>(e.textureHeight);
  const float u0 = static_cast<float>(l.ink.x0) / w, u1 = static_cast<float>(l.ink.x1) / w;
  const float v0 = static_cast<float>(l.ink.y0) / h, v1 = static_cast<float>(l.ink.y1) / h;
  const float x0 = tx0 + static_cast<float>(l.ink.x0) * sx, x1 = tx0 + static_cast<float>(l.ink.x1) * sx;
  const float y1 = ty1 - static_cast<float>(l.ink.y0) * sy, y0 = ty1 - static_cast<float>(l.ink.y1) * sy;

  Vertex p{};
  p.lx = cx;
  p.ly = cy;
  p.fill = kNoFill;
  if (text.shadow) {
    p.mode = 2;
    // A soft dark shadow a little below: white words stay readable over a light sky.
    p.r = 0.10f, p.g = 0.08f, p.b = 0.26f;
    p.a = 0.62f * text.color.a * alpha;
    const float dx = 0.02f * static_cast<float>(l.drawnSize) * sx, dy = -0.05f * static_cast<float>(l.drawnSize) * sy;
    Quad(e.texture, p, x0 + dx, y0 + dy, x1 + dx, y1 + dy, u0, v1, u1, v0);
  }
  const TexRect r{x0, y0, x1, y1, u0, v1, u1, v0};
  if (text.outline) DrawOutline(e.texture, p, text, alpha, r);
  p.mode = 1;
  p.r = text.color.r, p.g = text.color.g, p.b = text.color.b;
  p.a = text.color.a * alpha;
  if (p.a <= 0.0f) return;
  Quad(e.texture, p, r.x0, r.y0, r.x1, r.y1, r.u0, r.v0, r.u1, r.v1);
}

void CanvasPainter::DrawOutline(GLuint texture, const Vertex& proto, const Text& text, float alpha, const TexRect& r) {
  Vertex p = proto;
  p.mode = 4;
  p.r = text.outlineColor.r, p.g = text.outlineColor.g, p.b = text.outlineColor.b;
  p.a = text.outlineColor.a * text.color.a * alpha;
  if (p.a <= 0.0f) return;
  // The rim was worked out with the text (WithOutline): one quad, not sixteen blended copies.
  Quad(texture, p, r.x0, r.y0, r.x1, r.y1, r.u0, r.v0, r.u1, r.v1);
}

void CanvasPainter::Quad(GLuint texture, const Vertex& proto, float x0, float y0, float x1, float y1, float u0,
                         float v0, float u1, float v1) {
  // A run is plain shapes (no texture) or images of one texture.
  if (commands_.empty() || commands_.back().texture != texture)
    commands_.push_back({texture, static_cast<GLint>(vertices_.size()), 0});
  auto corner = [&](float x, float y, float u, float v) {
    Vertex q = proto;
    q.x = x;
    q.y = y;
    q.lx = x - proto.lx;
    q.ly = y - proto.ly;
    q.u = u;
    q.v = v;
    vertices_.push_back(q);
  };
  corner(x0, y0, u0, v0);
  corner(x1, y0, u1, v0);
  corner(x1, y1, u1, v1);
  corner(x0, y0, u0, v0);
  corner(x1, y1, u1, v1);
  corner(x0, y1, u0, v1);
  commands_.back().count += 6;
}

void CanvasPainter::Flush() {
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  if (vertices_.size() > capacity_) {
    capacity_ = vertices_.size() * 2;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity_ * sizeof(Vertex)), nullptr, GL_DYNAMIC_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data());
  glActiveTexture(GL_TEXTURE0);
  GLuint program = 0;
  for (const Command& c : commands_) {
    const UiPass pass = c.texture == kFlat    ? UiPass::kFlat
                        : c.texture == atlas_ ? UiPass::kIcon
                        : c.texture           ? UiPass::kText
                                              : UiPass::kShape;
    const GLuint want = programs_[static_cast<std::size_t>(pass)].program;
    if (want != program) glUseProgram(program = want);
    if (c.texture && c.texture != kFlat) glBindTexture(GL_TEXTURE_2D, c.texture);
    glDrawArrays(GL_TRIANGLES, c.first, c.count);
    ++drawCalls_;
  }
  glBindVertexArray(0);
}

}  // namespace rd::gl
