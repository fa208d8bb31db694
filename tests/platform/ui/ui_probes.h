#pragma once
// Components that record what the canvas system does to them.
#include <string>
#include <vector>

#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

namespace rd::test {

/// A shared log of "update N" / "drag N" / "click NAME" lines, N the frame.
std::vector<std::string>& UiEvents();

/// Counts clicks of buttons bound to "UiClickCounter.Hit".
class UiClickCounter : public Component {
  RD_COMPONENT(UiClickCounter)
 public:
  int hits = 0;
  void Hit();
};

/// Records its per-frame hook, its drag calls and the "Mouse X" axis it read while dragged.
class UiDragProbe : public Component {
  RD_COMPONENT(UiDragProbe)
 public:
  int drags = 0;
  float axisSum = 0;
  bool logUpdates = false;
  void Update() override;
  void OnPointerDrag() override;
};

}  // namespace rd::test
