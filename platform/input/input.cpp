/*
 * Turns pointer events into per-frame readings kept in one shared state. MovePointer and
 * SetPointerDown record positions and latch button edges as events arrive; BeginFrame then
 * publishes the movement and the edges, so it has to run after a frame's events and before its
 * readers. Impose overwrites the published readings but leaves the position and the latches alone.
 */
#include "platform/input/input.h"

namespace rd {

namespace {
struct PointerState {
  Vector2 position{};
  Vector2 frameStart{};
  Vector2 pressAt{};
  Vector2 releaseAt{};
  float deltaX = 0.0f;
  bool down = false;
  bool wasDown = false;
  bool pressed = false;
  bool released = false;
  // Latched until BeginFrame, so a press and release that both fall between two frames are still
  // reported, though down is false again.
  bool sawPress = false;
  bool sawRelease = false;
};
PointerState& State() {
  static PointerState s;
  return s;
}
}  // namespace

float& Input::Sensitivity() {
  static float s = 0.1f;
  return s;
}

float Input::GetAxis(std::string_view name) {
  // Moving from x 100 to x 130 gives deltaX 30, an axis value of 3 at the default sensitivity.
  if (name == "Mouse X") return State().deltaX * Sensitivity();
  return 0.0f;
}

bool Input::GetMouseButton(int button) { return button == 0 && State().down; }

Vector2 Input::PointerPosition() { return State().position; }
Vector2 Input::PressPosition() { return State().pressAt; }
Vector2 Input::ReleasePosition() { return State().releaseAt; }

void Input::MovePointer(Vector2 pixels) { State().position = pixels; }

void Input::SetPointerDown(bool down) {
  auto& s = State();
  if (down && !s.down) {
    s.sawPress = true;
    s.pressAt = s.position;
    // A touch lands wherever the finger is: the jump to it is not a drag.
    s.frameStart = s.position;
  }
  if (!down && s.down) {
    s.sawRelease = true;
    s.releaseAt = s.position;
  }
  s.down = down;
}

void Input::BeginFrame() {
  auto& s = State();
  s.deltaX = s.position.x - s.frameStart.x;
  s.frameStart = s.position;
  s.pressed = s.sawPress;
  s.released = s.sawRelease;
  s.sawPress = s.sawRelease = false;
}

bool Input::PressedThisFrame() { return State().pressed; }
bool Input::ReleasedThisFrame() { return State().released; }

void Input::Reset() { State() = PointerState{}; }

Input::Seen Input::Observe() {
  const auto& s = State();
  return Seen{s.deltaX, s.down, s.pressed, s.released, s.pressAt, s.releaseAt};
}

void Input::Impose(const Seen& seen) {
  auto& s = State();
  s.deltaX = seen.deltaX;
  s.down = seen.down;
  s.pressed = seen.pressed;
  s.released = seen.released;
  s.pressAt = seen.pressAt;
  s.releaseAt = seen.releaseAt;
}

}  // namespace rd
