/*
 * Drives one ring segment from creation to removal. At creation it takes the untouched look and
 * may show an obstacle or a crystal. A contact is handed to the ball, and a call to CheckSegment
 * marks the segment as touched and lets the shared touch code score or penalise it. Once the
 * manager's count reaches 10, touched segments remove themselves.
 */
#include "game/field/SegmentControl.h"

#include "game/field/touch.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "platform/core/random.h"
#include "platform/scene/scene.h"

REFLECT_COMPONENT(SegmentControl) {
  FIELD(CristalCoordX);
  FIELD(CristalCoordY);
  FIELD(CheckStay);
  FIELD(DoubleToching);
  FIELD(TouchinSegment);
  FIELD(CheckDestroyInt);
  FIELD(Let);
  FIELD(Manager);
  FIELD(ExplosionSegment);
  FIELD(Cristal);
  FIELD(SegmentColorMaterial);
  METHOD(CheckSegment);
}

void SegmentControl::OnCreate() {
  Manager = scene().Find(names::kManager);
  CheckColorSegment();
  LetCreate();
}

void SegmentControl::CheckColorSegment() {
  if (!TouchinSegment) {
    field::UntouchedLook(*gameObject(), *Manager, SegmentColorMaterial);
    return;
  }
  // Both go by reference: the first call sets DoubleToching, so a second one takes the penalty
  // branch.
  field::Touched(*gameObject(), *Manager, DoubleToching, CheckDestroyInt, ExplosionSegment);
}

void SegmentControl::LetCreate() {
  auto* save = Manager->GetComponent<SaveLoad>();
  // The level test comes first, so the first level draws nothing here.
  if (save->LevelLoad != 0 && rd::Random::Range(0, save->LetChanceLoad) == 0) {
    // k indexes the twelve obstacles, so it must stay within 0 to 11.
    int k = rd::Random::Range(0, 12);
    if (rd::GameObject* let = Let[k].get()) let->SetActive(true);
  }
  // Has to follow the obstacle draw, because an active obstacle rules out the crystal.
  CristalActive();
}

void SegmentControl::CristalActive() {
  for (const auto& let : Let)
    if (let && let->activeSelf()) return;
  int b = rd::Random::Range(0, 3);
  CristalCoordX = {2.117f, 2.208f, 1.913f};
  CristalCoordY = {-0.7f, -0.245f, -1.15f};
  // One obstacle-free segment in five, on average, shows its crystal.
  if (rd::Random::Range(0, 5) != 0) return;
  if (rd::GameObject* cristal = Cristal.get()) {
    cristal->transform()->SetLocalPosition(
        rd::Vector3{CristalCoordX[b], CristalCoordY[b], transform()->localPosition().z});
    cristal->SetActive(true);
  }
}

void SegmentControl::CheckSegment() {
  TouchinSegment = true;
  CheckColorSegment();
}

void SegmentControl::OnCollisionStay(const rd::Collision& other) {
  if (!other.gameObject || !other.gameObject->CompareTag(names::kBall) || CheckStay) return;
  // Reports a lasting contact once; OnCollisionExit arms it again.
  CheckStay = true;
  field::HandToBall(*gameObject());
}

void SegmentControl::OnCollisionExit(const rd::Collision& other) {
  if (other.gameObject && other.gameObject->CompareTag(names::kBall)) CheckStay = false;
}

void SegmentControl::Update() {
  if (TouchinSegment && Manager->GetComponent<Server>()->DoneSegments == 10) scene().Destroy(gameObject());
}

rd::Routine SegmentControl::DestroyCor() { return field::RemoveAfterThreeSeconds(gameObject()); }
