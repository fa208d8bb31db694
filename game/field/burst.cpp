/*
 * Replaces a broken floor with a circle of fragments and gives each fragment its outward push.
 */
#include "game/field/burst.h"

#include "platform/physics/components.h"
#include "platform/scene/scene.h"

namespace field {

void BurstFloor(rd::GameObject& floor, const rd::Ref<rd::GameObject>& fragment) {
  if (rd::GameObject* tmpl = fragment.get()) {
    const rd::Vector3 at = floor.transform()->position();
    for (int a = 0; a < 360; a += 45)
      floor.scene()->Clone(*tmpl, at, rd::Quaternion::Euler(90.0f, static_cast<float>(a), 0.0f));
  }
  floor.scene()->Destroy(&floor);
}

void LooseFragment(rd::GameObject& fragment) {
  if (auto* body = fragment.GetComponent<rd::Rigidbody>()) {
    // A kinematic body ignores forces, so this must come before the explosion.
    body->SetKinematic(false);
    body->AddExplosionForce(250.0f, fragment.transform()->position(), 500.0f);
  }
  // Without its collider a fragment cannot knock the ball aside.
  if (auto* collider = fragment.GetComponent<rd::Collider>()) collider->enabled = false;
}

}  // namespace field
