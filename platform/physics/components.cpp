#include "platform/physics/components.h"

#include "platform/physics/mass.h"

namespace rd {

REFLECT_COMPONENT(Rigidbody) {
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

REFLECT_COMPONENT(BoxCollider) {
  FIELD(isTrigger);
  FIELD(center);
  FIELD(size);
}

REFLECT_COMPONENT(SphereCollider) {
  FIELD(isTrigger);
  FIELD(center);
  FIELD(radius);
}

REFLECT_COMPONENT(MeshCollider) {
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
