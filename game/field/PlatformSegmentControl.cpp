/*
 * Launches its own fragment at creation with the shared burst code and starts the timer that later
 * removes it.
 */
#include "game/field/PlatformSegmentControl.h"

#include "game/field/burst.h"
#include "game/field/touch.h"

REFLECT_COMPONENT(PlatformSegmentControl) { ROUTINE(DestroyCor); }

void PlatformSegmentControl::OnCreate() {
  field::LooseFragment(*gameObject());
  StartRoutine(DestroyCor());
}

rd::Routine PlatformSegmentControl::DestroyCor() { return field::RemoveAfterThreeSeconds(gameObject()); }
