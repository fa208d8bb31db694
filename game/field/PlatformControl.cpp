/*
 * At the ball's first contact the floor closes its ring in the manager, ends the level if no ring
 * is left, then bursts into fragments.
 */
#include "game/field/PlatformControl.h"

#include "game/field/burst.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "platform/scene/scene.h"

REFLECT_COMPONENT(PlatformControl) {
  FIELD(Manager);
  FIELD(PlatformSegment);
}

void PlatformControl::OnCreate() { Manager = scene().Find(names::kManager); }

void PlatformControl::OnCollisionStay(const rd::Collision& other) {
  if (broken_ || !other.gameObject || !other.gameObject->CompareTag(names::kBall)) return;
  broken_ = true;
  auto* server = Manager->GetComponent<Server>();
  // The next ring counts its scoring touches from 0 again.
  server->DoneSegments = 0;
  server->CheckUpPlatform = true;
  server->CountTowersServer -= 1;
  if (server->CountTowersServer == 0) server->PassedTLevel();
  field::BurstFloor(*gameObject(), PlatformSegment);
}
