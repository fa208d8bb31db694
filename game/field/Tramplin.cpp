/*
 * Gives the trampoline piece the same life as a colour segment, without obstacle or crystal:
 * untouched look, contact handed to the ball, scoring or penalty through the shared touch code,
 * removal with the completed ring.
 */
#include "game/field/Tramplin.h"

#include "game/field/touch.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "platform/scene/scene.h"

REFLECT_COMPONENT(Tramplin) {
  FIELD(CheckStay);
  FIELD(DoubleToching);
  FIELD(TouchinSegment);
  FIELD(CheckDestroyInt);
  FIELD(Manager);
  FIELD(ExplosionSegment);
  FIELD(SegmentColorMaterial);
  METHOD(CheckSegment);
}

void Tramplin::OnCreate() {
  Manager = scene().Find(names::kManager);
  CheckColorSegment();
}

void Tramplin::CheckColorSegment() {
  if (!TouchinSegment) {
    field::UntouchedLook(*gameObject(), *Manager, SegmentColorMaterial);
    return;
  }
  field::Touched(*gameObject(), *Manager, DoubleToching, CheckDestroyInt, ExplosionSegment);
}

void Tramplin::CheckSegment() {
  // Set before the look is refreshed, since CheckColorSegment chooses its branch by this flag.
  TouchinSegment = true;
  CheckColorSegment();
}

void Tramplin::OnCollisionStay(const rd::Collision& other) {
  if (!other.gameObject || !other.gameObject->CompareTag(names::kBall) || CheckStay) return;
  CheckStay = true;
  field::HandToBall(*gameObject());
}

void Tramplin::OnCollisionExit(const rd::Collision& other) {
  if (other.gameObject && other.gameObject->CompareTag(names::kBall)) CheckStay = false;
}

void Tramplin::Update() {
  // The count stays at 10 until the floor below is broken, which sets it back to 0.
  if (TouchinSegment && Manager->GetComponent<Server>()->DoneSegments == 10) scene().Destroy(gameObject());
}

rd::Routine Tramplin::DestroyCor() { return field::RemoveAfterThreeSeconds(gameObject()); }
