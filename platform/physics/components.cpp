#include "platform/physics/components.h"

#include "platform/physics/mass.h"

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

Vector3 Rigidbody::worldCenterOfMass() const {
  // Before its first step a body has no centre of mass yet: work it out from the colliders.
  Vector3 local = body_ ? localCenterOfMass_ : LocalCenterOfMass(*gameObject());
  return transform()->TransformPoint(local);
}

}  // namespace rd
