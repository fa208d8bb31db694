#pragma once
// Canvas elements: rects in reference units (1080 x 1920, portrait), texts, images,
// buttons, 2D boxes and animators. The game sets them; the canvas system draws them
// and turns pointer input into clicks and drags.
#include <string>

#include "platform/scene/registry.h"

namespace rd {

/// The root of a canvas, in reference units.
class Canvas : public Component {
  RD_COMPONENT(Canvas)
 public:
  float referenceWidth = 1080.0f;
  float referenceHeight = 1920.0f;
};

/// An element's rectangle: the transform's local position is the offset of the element's
/// centre from its anchor point in the parent's rect (0,0 = parent's bottom left, 1,1 = top right).
class RectTransform : public Component {
  RD_COMPONENT(RectTransform)
 public:
  float width = 100.0f;
  float height = 100.0f;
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
  std::string text;
  Color color{1, 1, 1, 1};
  int fontSize = 60;
  /// "center", "left" or "right".
  std::string alignment = "center";
  bool bold = false;
  /// Drawn with a soft shadow (readable over the 3D scene).
  bool shadow = false;
  /// Drawn with a rim in `outlineColor` around the glyphs, so the words read against a
  /// background of any brightness (pale platforms behind white or yellow words).
  bool outline = false;
  Color outlineColor{0.10f, 0.08f, 0.26f, 1.0f};
  /// Kept on one line and shrunk to fit the rect's width when it is too long (words whose
  /// length differs much between languages).
  bool fit = false;
};

/// A coloured image (a named sprite or a rounded panel), optionally filled horizontally.
class Image : public Component {
  RD_COMPONENT(Image)
 public:
  Color color{1, 1, 1, 1};
  /// "panel" (rounded rect), "rect", "circle", "fade" (a rect fading out downwards), or an
  /// icon name ("hand", "crystal", "music" ...).
  std::string sprite = "panel";
  /// Fraction 0..1 drawn from the left when `filled`.
  float fillAmount = 1.0f;
  bool filled = false;
  /// Whether a pointer press on it is caught.
  bool raycastTarget = true;
};

/// An overlay image (the "off" slash over a toggle).
class RawImage : public Component {
  RD_COMPONENT(RawImage)
 public:
  Color color{1, 1, 1, 1};
  std::string texture = "slash";
};

/// A button: a click (release inside after a press inside) calls "Type.Method" on `target`.
class Button : public Component {
  RD_COMPONENT(Button)
 public:
  bool interactable = true;
  Ref<GameObject> target;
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
  int playCount() const { return plays_; }
  /// Whether the clip is still running (it stops at its end, holding the last key).
  bool isPlaying() const { return playing_; }
  void OnCreate() override {
    if (!defaultClip.empty()) Play(defaultClip);
  }
  // Canvas-side state.
  std::string current_;
  float time_ = 0.0f;
  int plays_ = 0;
  bool playing_ = false;
};

}  // namespace rd
