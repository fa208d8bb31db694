/*
 * Turns the tower about its y axis while the left button is held, by an angle that grows with the
 * sideways mouse movement, the surface's width and the frame time.
 */
#include "game/field/MoveAll.h"

#include "platform/input/input.h"
#include "platform/scene/engine.h"
#include "platform/ui/components.h"

REFLECT_COMPONENT(MoveAll) { FIELD(all1); }

void MoveAll::OnPointerDrag() {
  const float m = rd::Input::GetAxis("Mouse X");
  auto* rect = gameObject()->GetComponent<rd::RectTransform>();
  const float w = rect ? rect->width : 0.0f;
  const float t = engine().time.deltaTime;
  if (!rd::Input::GetMouseButton(0)) return;
  if (rd::GameObject* tower = all1.get()) tower->transform()->Rotate(rd::Vector3{0, -1, 0}, t * (m * w * 0.125f));
}
