#include "platform/input/input.h"

namespace rd {

namespace {
struct PointerState {
  Vector2 position{};
  Vector2 frameStart{};
  float deltaX = 0.0f;
  bool down = false;
  bool wasDown = false;
  bool pressed = false;
  bool released = false;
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
  if (name == "Mouse X") return State().deltaX * Sensitivity();
  return 0.0f;
}

bool Input::GetMouseButton(int button) { return button == 0 && State().down; }

Vector2 Input::PointerPosition() { return State().position; }

void Input::MovePointer(Vector2 pixels) { State().position = pixels; }

void Input::SetPointerDown(bool down) {
  auto& s = State();
  if (down && !s.down) s.sawPress = true;
  if (!down && s.down) s.sawRelease = true;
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

}  // namespace rd
