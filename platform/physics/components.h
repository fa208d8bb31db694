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
  /// Mass of a dynamic body (a kinematic one has none).
  float mass = 1.0f;
  /// Follows its transform instead of forces; use SetKinematic to switch while running.
  bool isKinematic = false;
  /// Falls under kGravity.
  bool useGravity = true;
  /// Slows the linear velocity by drag × velocity per second.
  float drag = 0.0f;
  /// Slows the spin the same way.
  float angularDrag = 0.05f;
  /// Holds the world x position: no motion along x.
  bool freezePositionX = false;
  /// Holds the world y position.
  bool freezePositionY = false;
  /// Holds the world z position.
  bool freezePositionZ = false;
  /// Never turns under physics.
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
    /// Peak force, at the centre.
    float strength;
    /// World position of the blast.
    Vector3 center;
    /// Beyond this distance nothing is pushed.
    float radius;
  };

  // Physics-side state.
  /// Physics-side: the velocity as of the last step (or SetVelocity).
  Vector3 velocity_{};
  /// Physics-side: impulses summed for the next step.
  Vector3 pendingImpulse_{};
  /// Physics-side: SetVelocity was called since the last step.
  bool velocityDirty_ = false;
  /// Physics-side: SetKinematic was called since the last step.
  bool kinematicDirty_ = false;
  /// Physics-side: explosions for the next step.
  std::vector<Explosion> pendingExplosions_;
  /// Physics-side: the shape's centroid in the object's frame.
  Vector3 localCenterOfMass_{};
  /// Physics-side: the body in the world.
  void* body_ = nullptr;  // owned by the physics system; set while the body is in a world
};

/// Base of the colliders. Switching `enabled` off makes it touch nothing.
class Collider : public Component {
 public:
  /// Reports overlaps ("trigger stay") and pushes nothing.
  bool isTrigger = false;
  /// Offset of the shape from the object's pivot, in its local frame.
  Vector3 center{0, 0, 0};
  /// Physics-side: the shape in the world.
  void* shape_ = nullptr;  // owned by the physics system
};

/// A box of `size` around `center`.
class BoxCollider : public Collider {
  RD_COMPONENT(BoxCollider)
 public:
  /// Edge lengths, in the object's local units.
  Vector3 size{1, 1, 1};
};

/// A sphere of `radius` around `center`.
class SphereCollider : public Collider {
  RD_COMPONENT(SphereCollider)
 public:
  /// Radius in the object's local units.
  float radius = 0.5f;
};

/// The convex hull of the object's MeshFilter geometry.
class MeshCollider : public Collider {
  RD_COMPONENT(MeshCollider)
 public:
  /// Read from the scene files; the hull is always convex.
  bool convex = true;
};

}  // namespace rd
