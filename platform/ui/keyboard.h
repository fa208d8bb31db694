#pragma once
// Keys as a player with a keyboard uses them: turning keys drag the drag surface as a finger
// would, the confirm key presses the main button of the screen showing.
#include <memory>

#include "platform/scene/engine.h"

namespace rd {

class GameObject;

/// Turns held keys into pointer input and key presses into button clicks. Backends tell it
/// which keys are held; it does the rest through the canvas, so the game sees what a touch
/// would have done and nothing a touch could not do.
class KeyboardControl : public System {
 public:
  /// What a key stands for.
  enum class Key { TurnLeft, TurnRight };
  /// Window pixels a held turning key moves the pointer each frame. The tower turns by a
  /// frame's movement times the frame's time, so a fixed step per frame turns it equally fast
  /// at any frame rate: as fast as a steady drag of 540 pixels a second at 60 frames.
  static constexpr float kTurnPixelsPerFrame = 9.0f;
  /// The element a turning key drags on.
  static constexpr const char* kDragSurface = "DragSurface";

  /// Hooks into the canvas's pointer feed (the canvas system must be installed first).
  explicit KeyboardControl(Engine& engine);

  /// A turning key went down or up.
  void SetHeld(Key key, bool held);
  /// Every key up (the window lost focus and will not hear the releases).
  void ReleaseAll();
  /// A confirm key went down: the main button of the screen is pressed in this frame's handlers.
  void Confirm() { confirm_ = true; }
  /// Whether a confirm key went down for this frame's handlers (a run recorder keeps it).
  bool confirmPending() const { return confirm_; }
  /// Whether the keys hold the pointer now.
  bool dragging() const { return dragging_; }
  /// Lets go of the pointer at once, for a real pointer that takes over.
  void Cancel();

  /// The main button of what is on screen: the topmost active, interactable button marked
  /// primary whose centre is not covered by another element; null when there is none.
  static GameObject* MainButton(Engine& engine);

  /// Clicks the main button when a confirm key went down.
  void AfterUpdate(Engine& engine) override;
  /// A new scene: the old press is gone.
  void SceneUnloading(Engine& engine) override;

 private:
  void Feed(Engine& engine);

  bool left_ = false;
  bool right_ = false;
  bool confirm_ = false;
  bool dragging_ = false;
  float x_ = 0, y_ = 0;
};

}  // namespace rd
