/*
 * Applies one explosion force at its own position on creation, and does nothing without a
 * Rigidbody.
 */
#include "game/field/DestroySpereControl.h"

#include "platform/physics/components.h"

REFLECT_COMPONENT(DestroySpereControl) {}

void DestroySpereControl::OnCreate() {
  if (auto* body = gameObject()->GetComponent<rd::Rigidbody>())
    body->AddExplosionForce(2500.0f, transform()->position(), 50.0f);
}
