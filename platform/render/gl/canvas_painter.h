#pragma once
// Draws canvases: rounded panels, procedural icons, fills, overlays, button looks and text.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/gl/text.h"
#include "platform/scene/object.h"
#include "platform/ui/canvas_system.h"

namespace rd {
class Text;
struct Color;
}  // namespace rd

namespace rd::gl {

/// The part of a text's texture with ink in it, in texels: [x0, x1) by [y0, y1), rows top first.
struct TextInk {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/// The 2D half of the renderer.
class CanvasPainter {
 public:
  /// Nothing is built until Init.
  CanvasPainter() = default;
  CanvasPainter(const CanvasPainter&) = delete;
  CanvasPainter& operator=(const CanvasPainter&) = delete;
  /// Frees the textures and programs (the context must still be current).
  ~CanvasPainter();

  /// Builds the program, the icon atlas and opens the fonts; false with `error` set.
  bool Init(std::string& error);
  /// Draws every canvas the canvas system lays out over whatever is on screen.
  void Draw(const CanvasSystem& canvas, int pixelWidth, int pixelHeight, int windowWidth, int windowHeight,
            long long frame);
  /// Forgets per-object state (text textures of the old scene).
  void DropSceneState();
  /// Draw calls of the last frame.
  int drawCalls() const { return drawCalls_; }
  /// Triangles of the last frame.
  long long triangles() const { return static_cast<long long>(vertices_.size() / 3); }
  /// Text textures held.
  int textCount() const { return static_cast<int>(texts_.size()); }
  /// Text textures rendered since the start (cache misses).
  long long textRenders() const { return textRenders_; }
  /// The fonts.
  FontSet& fonts() { return fonts_; }

 private:
  struct Vertex {
    float x, y, lx, ly, u, v, r, g, b, a, hw, hh, radius, soft, mode, fill, tone, unused;
  };
  struct Command {
    GLuint texture;
    GLint first;
    GLsizei count;
  };
  /// Where a laid-out text's texels sit: the texture's size with its margin, the text block
  /// inside it, the size it was drawn at (a fitted text shrinks) and its ink.
  struct TextLayout {
    int width = 0, height = 0, pad = 0, blockWidth = 0, blockHeight = 0, drawnSize = 0;
    TextInk ink;
  };
  struct TextEntry {
    std::string text;
    int pixelSize = 0;
    bool bold = false;
    int wrap = 0;
    /// Width a fitted text must shrink into (0: not fitted).
    int fit = 0;
    /// Whether the texture holds the outline's rim in its third channel.
    bool outline = false;
    std::string align;
    GLuint texture = 0;
    /// The texture's size: the layout's, but never a power of two (see UploadText).
    int textureWidth = 0, textureHeight = 0;
    TextLayout layout;
    long long lastFrame = 0;
    /// How often this object's words have changed: a ticking score's values are not kept
    /// among the recent texts, where they would push out the labels shown again and again.
    int changes = 0;
  };
  /// Where an element lands in the drawable (pixels, y up).
  struct Placed {
    float cx, cy, hw, hh;
    float scaleX, scaleY;
    /// Drawable pixels per reference unit.
    float unit;
  };

  void Element(GameObject& obj, const CanvasRect& rect, const CanvasFit& fit);
  void Shape(float cx, float cy, float hw, float hh, float radius, float soft, const Color& c, float alpha,
             float fillEdge, bool oneQuad = false);
  void Icon(int index, float cx, float cy, float side, const Color& c, float alpha, float fillEdge);
  void DrawText(Text& text, const Placed& p, float rectWidth, float alpha);
  void Quad(GLuint texture, const Vertex& proto, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
            float v1);
  void Flush();
  /// A text's pixels as laid out: RG (coverage, blur) or, outlined, RGBA with the rim.
  struct TextPixels {
    std::vector<std::uint8_t> texels;
    bool rgba = false;
    TextLayout layout;
    long long lastFrame = 0;
  };
  TextEntry& TextFor(Text& text, int pixelSize, int wrap, int fit);
  /// Puts the text's pixels in its entry's bound texture, a texel of nothing added on a
  /// side that is a power of two.
  static void UploadText(const TextPixels& px, TextEntry& e);
  const TextPixels& PixelsFor(const Text& text, int pixelSize, int wrap, int fit, bool keep);
  void ForgetOldestPixels();
  /// A quad on screen and the part of a texture it shows.
  struct TexRect {
    float x0, y0, x1, y1, u0, v0, u1, v1;
  };
  /// A dark rim around the glyphs, in the outline colour, under the text itself.
  void DrawOutline(GLuint texture, const Vertex& proto, const Text& text, float alpha, const TexRect& r);

  /// The canvas's programs, one per kind of run: a software rasteriser runs every branch of
  /// a shader, so each kind pays only for its own.
  enum class UiPass { kShape, kText, kIcon, kFlat };
  struct UiProgram {
    GLuint program = 0;
    GLint viewport = -1;
  };
  std::array<UiProgram, 4> programs_{};
  GLuint vao_ = 0, vbo_ = 0, atlas_ = 0;
  int atlasWidth_ = 0, atlasHeight_ = 0, atlasCell_ = 0, atlasColumns_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Vertex> vertices_;
  std::vector<Command> commands_;
  std::unordered_map<std::uint64_t, TextEntry> texts_;
  /// The pixels of the texts drawn lately, by what they show; a few dozen at most.
  std::unordered_map<std::string, TextPixels> recentPixels_;
  /// The pixels of a text not kept among the recent ones, until they are uploaded.
  TextPixels passingPixels_;
  static constexpr std::size_t kRecentTexts = 48;
  /// An object whose words changed this often is a counter: its values are not kept.
  static constexpr int kChangesKept = 2;
  /// Unseen for five minutes: forgotten. Longer than a long level, so that the words of a
  /// level's end are still at hand at the next one; the count above bounds the memory.
  static constexpr long long kRecentTextFrames = 5 * 60 * 60;
  FontSet fonts_;
  float toPixelsX_ = 1, toPixelsY_ = 1;
  int pixelHeight_ = 1;
  long long frame_ = 0;
  int drawCalls_ = 0;
  long long textRenders_ = 0;
};

}  // namespace rd::gl
