/*
 * Test components that append a line to one shared log from their hooks, so the order of clicks,
 * drags and updates can be read across objects.
 */
#include "platform/ui/ui_probes.h"

#include "platform/input/input.h"

namespace rd::test {

std::vector<std::string>& UiEvents() {
  // Built on the first call, so it needs no static initialisation order; lines stay until a caller
  // clears them.
  static std::vector<std::string> events;
  return events;
}

void UiClickCounter::Hit() {
  ++hits;
  UiEvents().push_back("click " + gameObject()->name);
}

void UiDragProbe::Update() {
  if (logUpdates) UiEvents().push_back("update " + std::to_string(engine().time.frameCount));
}

void UiDragProbe::OnPointerDrag() {
  ++drags;
  // A signed sum: reads of 3 and -1 leave 2, so opposite drags cancel while drags still counts
  // both.
  axisSum += Input::GetAxis("Mouse X");
  UiEvents().push_back("drag " + std::to_string(engine().time.frameCount));
}

REFLECT_COMPONENT(UiClickCounter) { METHOD(Hit); }
REFLECT_COMPONENT(UiDragProbe) { FIELD(logUpdates); }

// This file's components join the registry when the program starts.
[[maybe_unused]] const bool componentsRegistered = ::rd::RegisterComponents<UiClickCounter, UiDragProbe>();

}  // namespace rd::test
