/*
 * Spins the crystal and pays out one when the ball is inside its trigger. The first report from
 * the ball sets collected_, which blocks later ones, then updates the bonus text, the save
 * record's count and the counter, plays the sound and removes the object. The count changes in the
 * record only; no file is written here.
 */
#include "game/field/CristalControl.h"

#include <string>

#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/ui/Audio.h"
#include "platform/scene/scene.h"
#include "platform/ui/components.h"

REFLECT_COMPONENT(CristalControl) {
  FIELD(Manager);
  FIELD(angle);
  FIELD(OriginRotation);
}

void CristalControl::OnCreate() {
  Manager = scene().Find(names::kManager);
  OriginRotation = transform()->rotation();
}

void CristalControl::Update() {
  // Per frame, not per second: the tumble runs with the frame rate.
  angle += 1.0f;
  // Built from the starting rotation each time rather than added to the current one, so rounding
  // errors do not pile up. At 3 degrees a frame, each axis completes a turn in 120 frames.
  transform()->SetRotation(OriginRotation * rd::Quaternion::AngleAxis(3.0f * angle, rd::Vector3{0, 1, 0}) *
                           rd::Quaternion::AngleAxis(3.0f * angle, rd::Vector3{1, 0, 0}));
}

void CristalControl::OnTriggerStay(const rd::Collision& other) {
  if (collected_ || !other.gameObject || !other.gameObject->CompareTag(names::kBall)) return;
  collected_ = true;
  auto* server = Manager->GetComponent<Server>();
  auto* save = Manager->GetComponent<SaveLoad>();
  if (rd::Text* bonus = server->BonusInfoTextGame.get()) {
    bonus->color = rd::Color{0, 1, 0, 1};
    bonus->text = "+1";
    server->CreateInfoBonusText(bonus->transform()->localPosition().x + 100.0f);
  }
  // Raised before the counter is written, so the label shows the new total.
  save->CristalCountLoad += 1;
  if (rd::Text* counter = server->CristalText.get()) {
    counter->text = std::to_string(save->CristalCountLoad);
    if (auto* anim = counter->gameObject()->GetComponent<rd::Animator>()) anim->Play("CristalText");
  }
  if (auto* s = Manager->GetComponent<Audio>()->Cristal.get()) s->Play();
  scene().Destroy(gameObject());
}
