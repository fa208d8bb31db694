/*
 * Bursts once at the ball's contact and leaves the manager's ring count, score and camera alone.
 */
#include "game/field/SavePlatformControl.h"

#include "game/field/burst.h"
#include "game/names.h"

REFLECT_COMPONENT(SavePlatformControl) { FIELD(PlatformSegment); }

void SavePlatformControl::OnCollisionStay(const rd::Collision& other) {
  if (broken_ || !other.gameObject || !other.gameObject->CompareTag(names::kBall)) return;
  broken_ = true;
  field::BurstFloor(*gameObject(), PlatformSegment);
}
