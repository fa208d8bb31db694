#pragma once
// The physics system: one Bullet world per loaded scene, stepped at the engine's fixed
// steps, with contacts and trigger overlaps reported to the objects' components.
#include <cstdint>
#include <memory>

#include "platform/scene/engine.h"

namespace rd {

namespace physics {
/// One scene's Bullet world and its records (declared in physics_world.h, private to the system).
struct World;
}  // namespace physics

/// Rigid bodies, colliders, triggers and contact reports of the loaded scene.
/// Every live object that is active in the hierarchy and has a Rigidbody or a collider
/// gets a body; a collider without a Rigidbody is a kinematic body that follows its
/// transform. Kinematic bodies neither touch nor overlap each other: one side of every
/// contact and trigger overlap is a dynamic body. Components only queue changes: the
/// world is touched only inside a step.
class PhysicsSystem : public System {
 public:
  /// Gravity of every world.
  static constexpr Vector3 kGravity{0.0f, -9.81f, 0.0f};
  /// Collision margin of every shape: small, or a resting ball floats above a slab.
  static constexpr float kMargin = 0.005f;
  /// Two bodies touch while some point of their contact is at most this far apart.
  static constexpr float kContactDistance = 0.001f;

  /// No world until a scene is loaded.
  PhysicsSystem();
  /// Frees the worlds and their bodies.
  ~PhysicsSystem() override;

  /// Syncs bodies with the scene, steps the world by exactly `dt`, writes dynamic bodies
  /// back and dispatches this step's contacts, ended contacts and trigger overlaps.
  void FixedStep(Engine& engine, float dt) override;
  /// Drops the world of the scene that goes.
  void SceneUnloading(Engine& engine) override;
  /// Starts an empty world for the new scene; bodies appear at its first step.
  void SceneLoaded(Engine& engine) override;

  /// Physics steps run since the scene was loaded.
  long long stepCount() const;
  /// Collision objects in the world (bodies and trigger volumes).
  int objectCount() const;
  /// Whether the object has a body or a trigger volume in the world.
  bool InWorld(const GameObject& obj) const;

 private:
  std::unique_ptr<physics::World> world_;
  std::unique_ptr<physics::World> retired_;
  bool stepping_ = false;
};

}  // namespace rd
