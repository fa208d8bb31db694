#include "platform/ui/keyboard.h"

#include <optional>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/canvas_system.h"

namespace rd {

namespace {

bool IsWithin(const GameObject* o, const GameObject* ancestor) {
  for (; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

// The window centre of an element a tap there would reach, or nothing when something else
// lies on top of it there.
std::optional<Vector2> UncoveredCentre(const CanvasSystem& canvas, GameObject& element) {
  auto r = canvas.WindowRectOf(element);
  if (!r) return std::nullopt;
  Vector2 at{r->x + r->width * 0.5f, r->y + r->height * 0.5f};
  if (!IsWithin(canvas.HitTest(at), &element)) return std::nullopt;
  return at;
}

}  // namespace

KeyboardControl::KeyboardControl(Engine& engine) {
  if (auto* canvas = engine.GetSystem<CanvasSystem>()) canvas->AddPointerFeed([this](Engine& e) { Feed(e); });
}

void KeyboardControl::SetHeld(Key key, bool held) { (key == Key::TurnLeft ? left_ : right_) = held; }

void KeyboardControl::ReleaseAll() {
  left_ = right_ = false;
  confirm_ = false;
}

void KeyboardControl::Cancel() {
  if (!dragging_) return;
  dragging_ = false;
  Input::SetPointerDown(false);
}

void KeyboardControl::Feed(Engine& engine) {
  const int direction = (right_ ? 1 : 0) - (left_ ? 1 : 0);
  if (dragging_) {
    if (direction == 0) {
      Cancel();
      return;
    }
    x_ += static_cast<float>(direction) * kTurnPixelsPerFrame;
    Input::MovePointer({x_, y_});
    return;
  }
  // A finger or the mouse holding the pointer has it; keys wait until it lets go.
  if (direction == 0 || Input::GetMouseButton(0)) return;
  auto* canvas = engine.GetSystem<CanvasSystem>();
  Scene* scene = engine.scene();
  GameObject* surface = scene ? scene->Find(kDragSurface) : nullptr;
  if (!canvas || !surface) return;
  // Pressed only where a finger on the surface would land on the surface itself: a key never
  // presses whatever covers it (the pause overlay, a menu).
  auto at = UncoveredCentre(*canvas, *surface);
  if (!at) return;
  // The press moves nothing, as a finger landing does; the turn starts with the next frame.
  x_ = at->x;
  y_ = at->y;
  Input::MovePointer(*at);
  Input::SetPointerDown(true);
  dragging_ = true;
}

GameObject* KeyboardControl::MainButton(Engine& engine) {
  auto* canvas = engine.GetSystem<CanvasSystem>();
  if (!canvas || !engine.scene()) return nullptr;
  std::vector<GameObject*> primaries;
  canvas->ForEachElement([&](GameObject& o, const CanvasRect&, const CanvasFit&) {
    auto* b = o.GetComponent<Button>();
    if (b && b->primary && b->enabled && b->interactable) primaries.push_back(&o);
  });
  // Drawing order: the last one is on top.
  for (auto it = primaries.rbegin(); it != primaries.rend(); ++it)
    if (UncoveredCentre(*canvas, **it)) return *it;
  return nullptr;
}

void KeyboardControl::AfterUpdate(Engine& engine) {
  if (!confirm_) return;
  confirm_ = false;
  if (GameObject* o = MainButton(engine)) o->GetComponent<Button>()->Click();
}

void KeyboardControl::SceneUnloading(Engine&) {
  // The canvas forgets the press with the old scene; let go, so a key still held presses anew.
  Cancel();
  confirm_ = false;
}

}  // namespace rd
