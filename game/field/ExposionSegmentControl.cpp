/*
 * Gives a fragment the current skin's material, hands it to the shared burst helper, starts its
 * timed removal and raises the manager's CheckUp flag.
 */
#include "game/field/ExposionSegmentControl.h"

#include "game/field/burst.h"
#include "game/field/skin.h"
#include "game/field/touch.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "platform/render/components.h"
#include "platform/scene/scene.h"

REFLECT_COMPONENT(ExposionSegmentControl) {
  FIELD(Manager);
  ROUTINE(DestroyCor);
}

void ExposionSegmentControl::OnCreate() {
  Manager = scene().Find(names::kManager);
  auto* server = Manager->GetComponent<Server>();
  // The renderer is optional: a fragment without one is still loosened, removed and reported to
  // the manager.
  if (auto* renderer = gameObject()->GetComponent<rd::MeshRenderer>())
    renderer->SetMaterial(server->ConverceSegmentMaterial[field::Skin(*Manager->GetComponent<SaveLoad>())]);
  field::LooseFragment(*gameObject());
  StartRoutine(DestroyCor());
  // All ten fragments set it before the manager's next frame: one step down.
  server->CheckUp = true;
}

// The removal itself is shared code; this member gives it a name that ROUTINE can register.
rd::Routine ExposionSegmentControl::DestroyCor() { return field::RemoveAfterThreeSeconds(gameObject()); }
