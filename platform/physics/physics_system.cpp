// The system's entry points: a world for each loaded scene, stepped at the fixed steps.
#include "platform/physics/physics_system.h"

#include <memory>

#include "platform/physics/physics_world.h"

namespace rd {

namespace physics {

// Kept for the life of the thread, not rebuilt with each scene's world: the collision
// configuration's pools cost a few milliseconds to set up. Per thread, because it is not
// safe to share.
btDefaultCollisionConfiguration& SharedCollisionConfiguration() {
  thread_local btDefaultCollisionConfiguration config;
  return config;
}

World::World() {
  world.setGravity(Bt(kGravity));
  world.setForceUpdateAllAabbs(false);  // parked bodies keep theirs
}

World::~World() {
  for (auto& [key, rec] : records) Release(*rec);
  records.clear();
}

void World::Step(Scene& scene, float dt) {
  ++steps;
  stepSeconds = dt;
  Sync(scene);
  // One sub-step of exactly dt: the engine already runs fixed steps.
  world.stepSimulation(dt, 0);
  WriteBack();
  FindContacts();
  OrderContacts();
  FindOverlaps();
  FindExits();
  Dispatch();
  std::swap(lastTouching, touching);
  departed.clear();
}

}  // namespace physics

PhysicsSystem::PhysicsSystem() = default;
PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::FixedStep(Engine& engine, float dt) {
  if (!world_ || !engine.scene()) return;
  stepping_ = true;
  world_->Step(*engine.scene(), dt);
  stepping_ = false;
  retired_.reset();
}

void PhysicsSystem::SceneUnloading(Engine&) {
  // A handler that loads a scene at once must not pull the world from under the step
  // that called it: it goes when the step is over.
  if (stepping_) {
    retired_ = std::move(world_);
  } else {
    world_.reset();
  }
}

void PhysicsSystem::SceneLoaded(Engine&) { world_ = std::make_unique<physics::World>(); }

long long PhysicsSystem::stepCount() const { return world_ ? world_->steps : 0; }

int PhysicsSystem::objectCount() const { return world_ ? world_->world.getNumCollisionObjects() : 0; }

bool PhysicsSystem::InWorld(const GameObject& obj) const {
  if (!world_) return false;
  auto it = world_->records.find(obj.HandleKey());
  return it != world_->records.end() && (it->second->body || it->second->trigger);
}

}  // namespace rd
