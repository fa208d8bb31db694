#pragma once
// The pointer as the game sees it: mouse and touch as one pointer, the "Mouse X" axis.
#include <string_view>

#include "platform/core/math.h"

namespace rd {

/// Pointer state for this frame. Backends (window events, scripts, the bot) feed it.
class Input {
 public:
  /// The named axis: "Mouse X" is this frame's horizontal movement × sensitivity.
  static float GetAxis(std::string_view name);
  /// Whether pointer button `button` (0 = primary) is held.
  static bool GetMouseButton(int button);
  /// Pointer position in window pixels (y down).
  static Vector2 PointerPosition();
  /// Where the button last went down, in window pixels (a press and a move can share a frame).
  static Vector2 PressPosition();
  /// Where the button last went up, in window pixels.
  static Vector2 ReleasePosition();

  // Backend side.
  /// Pixels to axis units (like a desktop mouse).
  static float& Sensitivity();
  /// Moves the pointer to a window position.
  static void MovePointer(Vector2 pixels);
  /// Presses or releases the primary button at the current position.
  static void SetPointerDown(bool down);
  /// Starts a frame: the movement since the last call becomes this frame's axis.
  static void BeginFrame();
  /// Whether the button went down during the last frame.
  static bool PressedThisFrame();
  /// Whether the button went up during the last frame.
  static bool ReleasedThisFrame();
  /// Forgets all pointer state (a new run).
  static void Reset();

  /// What the game reads of the pointer during a frame's pointer dispatch.
  struct Seen {
    /// Horizontal movement of the frame in axis units ("Mouse X").
    float deltaX = 0.0f;
    /// The primary button is held.
    bool down = false;
    /// The button went down during the frame.
    bool pressed = false;
    /// The button went up during the frame.
    bool released = false;
    /// Where it last went down, in window pixels.
    Vector2 pressAt{};
    /// Where it last went up, in window pixels.
    Vector2 releaseAt{};
    /// Compares every member: a replay checks what it imposed.
    bool operator==(const Seen&) const = default;
  };
  /// The pointer as the game would read it now (a run recorder keeps this).
  static Seen Observe();
  /// Makes the game read `seen` (a replay puts back what was recorded).
  static void Impose(const Seen& seen);
};

}  // namespace rd
