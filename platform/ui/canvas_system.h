#pragma once
// Lays out the canvas, turns the pointer into clicks and drags, and plays animator clips.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/scene/engine.h"
#include "platform/ui/clip.h"
#include "platform/ui/components.h"

namespace rd {

/// An element's rectangle in canvas units (y up, origin at the canvas's bottom left).
struct CanvasRect {
  /// Bottom-left corner and size (window rects: top-left corner, y down).
  float x = 0, y = 0, width = 0, height = 0;
  /// Product of the local scales from the canvas down to the element.
  Vector2 scale{1, 1};
  /// Centre of the rectangle.
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  /// Whether a point lies inside (edges included; an empty rect holds nothing).
  bool Contains(Vector2 p) const;
};

/// How one canvas sits in the window: uniform scale and letterbox offsets.
struct CanvasFit {
  /// Window pixels per canvas unit, the same both ways.
  float scale = 0.5f;
  /// Left and top margins in window pixels.
  float offsetX = 0, offsetY = 0;
  /// The canvas's own size in its units.
  float referenceWidth = 1080, referenceHeight = 1920;
  /// Canvas units (y up) to window pixels (y down).
  Vector2 ToWindow(Vector2 canvas) const;
  /// Window pixels (y down) to canvas units (y up).
  Vector2 ToCanvas(Vector2 window) const;
  /// The uniform fit of a reference area into a window, centred.
  static CanvasFit Of(float referenceWidth, float referenceHeight, int windowWidth, int windowHeight);
};

/// The canvas system: layout, hit testing, pointer events, animators.
class CanvasSystem : public System {
 public:
  /// Starts with the pointer up and still.
  CanvasSystem();

  /// The window size in pixels (the backend calls this on resize); default 540 x 960.
  void SetViewport(int width, int height);
  /// Window width in pixels.
  int viewportWidth() const { return width_; }
  /// Window height in pixels.
  int viewportHeight() const { return height_; }

  /// The fit of the canvas that holds `element`, or of the default 1080 x 1920 canvas.
  CanvasFit FitFor(const GameObject* element = nullptr) const;
  /// Canvas units of the default canvas to window pixels.
  Vector2 CanvasToWindow(Vector2 canvas) const { return FitFor().ToWindow(canvas); }

  /// The rect of an element in canvas units, as drawn and hit (a filling element reaches the
  /// window's border); nothing when it is not under a canvas.
  std::optional<CanvasRect> RectOf(const GameObject& element) const;
  /// The rect of an element in window pixels (x, y = top left, y down).
  std::optional<CanvasRect> WindowRectOf(const GameObject& element) const;
  /// The topmost active element that catches a pointer at this window position, or null.
  GameObject* HitTest(Vector2 windowPixels) const;
  /// The same for a point in canvas units of the default canvas.
  GameObject* HitTestCanvas(Vector2 canvasPoint) const { return HitTest(CanvasToWindow(canvasPoint)); }
  /// Calls `fn` for every active element of every canvas in drawing order (canvas roots
  /// included), with its rect in canvas units and the canvas's fit.
  void ForEachElement(const std::function<void(GameObject&, const CanvasRect&, const CanvasFit&)>& fn) const;

  /// Runs before input is latched each frame: replays and bots move the pointer here.
  void AddPointerFeed(std::function<void(Engine&)> feed) { feeds_.push_back(std::move(feed)); }

  /// Advances every playing animator of the scene by `dt` game seconds.
  void AdvanceAnimators(Engine& engine, float dt);
  /// A clip by name, loaded from assets/animations once; null (logged once) when missing or bad.
  const AnimationClip* FindClip(const std::string& name);
  /// Reads clips from another folder from now on (tests); empty means assets/animations.
  void SetClipDirectory(std::string dir) {
    clipDir_ = std::move(dir);
    clips_.clear();
  }

  /// Runs the pointer feeds, then latches this frame's pointer.
  void ReadInput(Engine& engine) override;
  /// Clicks and drags, then the animators.
  void AfterUpdate(Engine& engine) override;
  /// Forgets the press of the old scene.
  void SceneUnloading(Engine& engine) override;

 private:
  void DispatchPointer();
  void Press(Vector2 at);
  void Release(Vector2 at);

  int width_ = 540;
  int height_ = 960;
  Ref<GameObject> pressTarget_;
  Ref<Button> pressButton_;
  // A locked button the press landed on, which may answer a click with its refused handler.
  Ref<Button> refuseButton_;
  bool tracking_ = false;
  std::vector<std::function<void(Engine&)>> feeds_;
  std::map<std::string, std::optional<AnimationClip>, std::less<>> clips_;
  std::vector<Animator*> scratch_;
  // Reused by ForEachElement so drawing a frame allocates nothing; a nested walk gets its own.
  mutable std::vector<GameObject*> canvasScratch_;
  mutable int walkDepth_ = 0;
  std::string clipDir_;
};

}  // namespace rd
