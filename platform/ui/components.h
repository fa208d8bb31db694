#pragma once
// Canvas elements: rects in reference units (1080 x 1920, portrait), texts, images,
// buttons, 2D boxes and animators. The game sets them; the canvas system draws them
// and turns pointer input into clicks and drags.
#include <string>

#include "platform/scene/registry.h"

namespace rd {

/// The root of a canvas, in reference units.
class Canvas final : public Component {
  RD_COMPONENT(Canvas)
 public:
  /// Width of the canvas in its own units; the canvas scales it to the window, keeping its proportions.
  float referenceWidth = 1080.0f;
  /// Height of the canvas in its own units.
  float referenceHeight = 1920.0f;
};

/// An element's rectangle: the transform's local position is the offset of the element's
/// centre from its anchor point in the parent's rect (0,0 = parent's bottom left, 1,1 = top right).
class RectTransform : public Component {
  RD_COMPONENT(RectTransform)
 public:
  /// Width in the parent's units, before the local scale.
  float width = 100.0f;
  /// Height in the parent's units, before the local scale.
  float height = 100.0f;
  /// Point of the parent's rect the element's centre is placed from (0..1 each way).
  Vector2 anchor{0.5f, 0.5f};
  /// The edges that lie on the canvas's border reach out to the window's border, whatever
  /// the window's shape (overlays, the top band, the drag surface). The element's children
  /// are still laid out in its reference-sized rect, so content stays letterboxed.
  bool fill = false;
};

/// A text element.
class Text : public Component {
  RD_COMPONENT(Text)
 public:
  /// The words shown, UTF-8.
  std::string text;
  /// Colour of the glyphs; alpha fades the text.
  Color color{1, 1, 1, 1};
  /// Font size in canvas units, scaled with the canvas.
  int fontSize = 60;
  /// "center", "left" or "right".
  std::string alignment = "center";
  /// Drawn with the bold face.
  bool bold = false;
  /// Drawn with a soft shadow (readable over the 3D scene).
  bool shadow = false;
  /// Drawn with a rim in `outlineColor` around the glyphs, so the words read against a
  /// background of any brightness (pale platforms behind white or yellow words).
  bool outline = false;
  /// Colour of the rim drawn when `outline` is set.
  Color outlineColor{0.10f, 0.08f, 0.26f, 1.0f};
  /// Kept on one line and shrunk to fit the rect's width when it is too long (words whose
  /// length differs much between languages).
  bool fit = false;
};

/// A coloured image (a named sprite or a rounded panel), optionally filled horizontally.
class Image : public Component {
  RD_COMPONENT(Image)
 public:
  /// Tint of the sprite; alpha fades it.
  Color color{1, 1, 1, 1};
  /// "panel" (rounded rect), "rect", "circle", "fade" (a rect fading out downwards), or an
  /// icon name ("hand", "crystal", "music" ...).
  std::string sprite = "panel";
  /// Fraction 0..1 drawn from the left when `filled`.
  float fillAmount = 1.0f;
  /// Draws only the `fillAmount` fraction (progress bars).
  bool filled = false;
  /// Whether a pointer press on it is caught.
  bool raycastTarget = true;
};

/// An overlay image (the "off" slash over a toggle).
class RawImage : public Component {
  RD_COMPONENT(RawImage)
 public:
  /// Tint of the overlay.
  Color color{1, 1, 1, 1};
  /// Name of the icon drawn.
  std::string texture = "slash";
};

/// A button: a click (release inside after a press inside) calls "Type.Method" on `target`.
class Button : public Component {
  RD_COMPONENT(Button)
 public:
  /// A click is refused while false (the refused handler may answer it).
  bool interactable = true;
  /// The object whose component gets the click.
  Ref<GameObject> target;
  /// "Type.Method" called on `target` on a click, bound in the scene file.
  std::string handler;
  /// The main button of its screen: the one the confirm key (Enter, Space) presses.
  bool primary = false;
  /// "Type.Method" called on the button's own object when a click lands on it while it is
  /// disabled or not interactable ("" for none): a locked button can answer the tap.
  std::string refusedHandler;
  /// Engine-side: pressed look.
  bool pressed_ = false;
  /// Presses the button as a click would (scripts and tests).
  bool Click();
  /// Calls the refused handler as a click on the locked button would; false when the button
  /// is usable, has none, or is not shown.
  bool Refuse();
};

/// A 2D box collision area.
class BoxCollider2D : public Component {
  RD_COMPONENT(BoxCollider2D)
 public:
  /// Extent in the element's units around its rect's centre, where a press is caught.
  Vector2 size{100, 100};
};

/// Plays named clips of keyframes (local position, scale, colour) from assets/animations.
/// The last key of a clip is held exactly.
class Animator : public Component {
  RD_COMPONENT(Animator)
 public:
  /// Clip played when the object is created ("" for none).
  std::string defaultClip;
  /// Starts a clip by name from its beginning.
  void Play(const std::string& clip) {
    current_ = clip;
    time_ = 0.0f;
    playing_ = true;
    ++plays_;
  }
  /// The clip playing or last played.
  const std::string& currentClip() const { return current_; }
  /// Times Play was called (tests read it).
  int playCount() const { return plays_; }
  /// Whether the clip is still running (it stops at its end, holding the last key).
  bool isPlaying() const { return playing_; }
  /// Starts `defaultClip` when there is one.
  void OnCreate() override {
    if (!defaultClip.empty()) Play(defaultClip);
  }
  // Canvas-side state.
  /// Canvas-side: the clip playing or last played.
  std::string current_;
  /// Canvas-side: seconds into that clip.
  float time_ = 0.0f;
  /// Canvas-side: the Play count behind playCount().
  int plays_ = 0;
  /// Canvas-side: the clip is still running.
  bool playing_ = false;
};

}  // namespace rd
