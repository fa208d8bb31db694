#pragma once
// Rigid bodies and colliders. The game sets these; the physics system (over Bullet)
// applies queued changes at the next step and writes the body state back.
#include <vector>

#include "platform/scene/registry.h"

namespace rd {

/// A body under physics. Kinematic bodies follow their transform (and their parents').
class Rigidbody : public Component {
  RD_COMPONENT(Rigidbody)
 public:
  float mass = 1.0f;
  bool isKinematic = false;
  bool useGravity = true;
  float drag = 0.0f;
  float angularDrag = 0.05f;
  bool freezePositionX = false;
  bool freezePositionY = false;
  bool freezePositionZ = false;
  bool freezeRotation = false;
  /// Collides with nothing but still moves (fragments fly through the tower).
  bool ghost = false;

  /// Linear velocity in world units per second of game time.
  Vector3 velocity() const { return velocity_; }
  /// Sets the velocity (takes effect at once for readers, in the world at the next step).
  void SetVelocity(const Vector3& v) {
    velocity_ = v;
    velocityDirty_ = true;
  }
  /// An instantaneous change of momentum (world space).
  void AddImpulse(const Vector3& impulse) { pendingImpulse_ += impulse; }
  /// Pushes along centre → centre of mass by strength × (1 − distance / radius), for one
  /// step, as a force; nothing beyond the radius; no upward modifier. Worked out at the
  /// next step, where the body and its centre of mass are known.
  void AddExplosionForce(float strength, const Vector3& center, float radius) {
    pendingExplosions_.push_back({strength, center, radius});
  }
  /// Switches kinematic on or off.
  void SetKinematic(bool k) {
    isKinematic = k;
    kinematicDirty_ = true;
  }
  /// World centre of mass (the shape's centroid, not the pivot).
  Vector3 worldCenterOfMass() const;

  /// An explosion waiting for the next step.
  struct Explosion {
    float strength;
    Vector3 center;
    float radius;
  };

  // Physics-side state.
  Vector3 velocity_{};
  Vector3 pendingImpulse_{};
  bool velocityDirty_ = false;
  bool kinematicDirty_ = false;
  std::vector<Explosion> pendingExplosions_;
  Vector3 localCenterOfMass_{};
  void* body_ = nullptr;  // owned by the physics system; set while the body is in a world
};

/// Base of the colliders. Switching `enabled` off makes it touch nothing.
class Collider : public Component {
 public:
  /// Reports overlaps ("trigger stay") and pushes nothing.
  bool isTrigger = false;
  Vector3 center{0, 0, 0};
  void* shape_ = nullptr;  // owned by the physics system
};

/// A box of `size` around `center`.
class BoxCollider : public Collider {
  RD_COMPONENT(BoxCollider)
 public:
  Vector3 size{1, 1, 1};
};

/// A sphere of `radius` around `center`.
class SphereCollider : public Collider {
  RD_COMPONENT(SphereCollider)
 public:
  float radius = 0.5f;
};

/// The convex hull of the object's MeshFilter geometry.
class MeshCollider : public Collider {
  RD_COMPONENT(MeshCollider)
 public:
  bool convex = true;
};

}  // namespace rd
