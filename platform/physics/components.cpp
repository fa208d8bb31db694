#include "platform/physics/components.h"

namespace rd {

REGISTER_COMPONENT(Rigidbody) {
  FIELD(mass);
  FIELD(isKinematic);
  FIELD(useGravity);
  FIELD(drag);
  FIELD(angularDrag);
  FIELD(freezePositionX);
  FIELD(freezePositionY);
  FIELD(freezePositionZ);
  FIELD(freezeRotation);
  FIELD(ghost);
}

REGISTER_COMPONENT(BoxCollider) {
  FIELD(isTrigger);
  FIELD(center);
  FIELD(size);
}

REGISTER_COMPONENT(SphereCollider) {
  FIELD(isTrigger);
  FIELD(center);
  FIELD(radius);
}

REGISTER_COMPONENT(MeshCollider) {
  FIELD(isTrigger);
  FIELD(center);
  FIELD(convex);
}

}  // namespace rd

namespace rd {

Vector3 Rigidbody::worldCenterOfMass() const { return transform()->TransformPoint(localCenterOfMass_); }

void Rigidbody::AddExplosionForce(float strength, const Vector3& center, float radius) {
  Vector3 d = worldCenterOfMass() - center;
  float dist = d.Length();
  if (dist > radius || radius <= 0.0f) return;
  if (dist == 0.0f) return;  // no direction to push in
  pendingForce_ += d / dist * (strength * (1.0f - dist / radius));
}

}  // namespace rd
