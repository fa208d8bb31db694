// Keeping the world in step with the scene: one walk over the active objects, bodies
// placed where their transforms say (kinematic ones parked while nothing can reach them),
// queued changes applied, and the moving bodies' placements written back after the step.
#include "platform/physics/mass.h"
#include "platform/physics/physics_world.h"

namespace rd::physics {

namespace {

/// World placement of a transform, the same arithmetic as the scene walk's.
Pose WorldPose(const Transform& t) {
  const Transform* p = t.parent();
  if (!p) return {t.localPosition(), t.localRotation(), t.localScale()};
  return WorldPose(*p).Child(t);
}

}  // namespace

void World::Collect(GameObject& obj, int parent) {
  WalkEntry& e = walk.emplace_back(WalkEntry{&obj, parent});
  e.firstCollider = static_cast<std::uint32_t>(walkColliders.size());
  for (auto& c : obj.components()) {
    switch (KindOf(*c)) {
      case Kind::Rigidbody:
        if (!e.rigidbody) e.rigidbody = static_cast<Rigidbody*>(c.get());
        break;
      case Kind::Box:
      case Kind::Sphere:
      case Kind::Mesh: walkColliders.push_back(static_cast<Collider*>(c.get())); break;
      case Kind::Filter:
        if (!e.filter) e.filter = static_cast<MeshFilter*>(c.get());
        break;
      case Kind::Other: break;
    }
  }
  e.colliderCount = static_cast<std::uint32_t>(walkColliders.size()) - e.firstCollider;
}

void World::WalkCollect(GameObject& obj, int parent) {
  const int self = static_cast<int>(walk.size());
  Collect(obj, parent);
  for (auto& ch : obj.children())
    if (ch->activeSelf()) WalkCollect(*ch, self);  // an inactive subtree has no bodies
}

void World::Rewalk(Scene& scene) {
  walk.clear();
  walkColliders.clear();
  for (auto& root : scene.roots())
    if (root->activeSelf()) WalkCollect(*root, -1);
  // Parents come before their children: mark from the back which are needed.
  std::vector<char> needed(walk.size(), 0);
  for (std::size_t i = walk.size(); i-- > 0;) {
    if (walk[i].physical()) needed[i] = 1;
    if (needed[i] && walk[i].parent >= 0) needed[static_cast<std::size_t>(walk[i].parent)] = 1;
  }
  std::vector<int> index(walk.size(), -1);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    if (!needed[i]) continue;
    WalkEntry e = walk[i];
    if (e.parent >= 0) e.parent = index[static_cast<std::size_t>(e.parent)];
    index[i] = static_cast<int>(kept);
    walk[kept++] = e;
  }
  walk.resize(kept);
  walkPoses.resize(kept);
  walkVersion = GameObject::HierarchyVersion_();
  walkValid = true;
}

void World::SyncObject(GameObject& obj, const Pose& pose, const Parts& parts) {
  // The components point at their record (cleared whenever it lets go of them), which
  // spares a lookup per body per step.
  Record* found = parts.rigidbody ? static_cast<Record*>(parts.rigidbody->body_) : nullptr;
  for (std::size_t i = 0; !found && i < parts.colliders.size(); ++i)
    found = static_cast<Record*>(parts.colliders[i]->shape_);
  if (!found) {
    const std::uint64_t key = obj.HandleKey();
    auto& slot = records[key];
    if (!slot) {
      slot = std::make_unique<Record>();
      slot->key = key;
      slot->object = &obj;
    }
    found = slot.get();
  }
  Record& rec = *found;
  if (rec.seen != steps) ++seenCount;
  rec.seen = steps;
  const Vector3& pos = pose.pos;
  const Quaternion& rot = pose.rot;
  const Vector3& scale = pose.scale;
  rec.lastPosition = pos;
  SignatureCheck check(rec.signature, Signature::Most(parts.colliders.size()));
  SignatureOf(parts, scale, check);
  if (!check.Matches() || rec.rigidbodyRaw != parts.rigidbody) Build(rec, obj, parts, pos, rot, scale);

  if (rec.body) {
    btRigidBody& body = *rec.body;
    if (!rec.dynamic) {
      rec.nextPosition = pos;
      rec.nextRotation = rot;
      kinematicRecords.push_back(&rec);
    } else {
      Rigidbody& rb = *parts.rigidbody;
      // Moved by the game (or by a moving parent) since the last write: take the new place.
      float dp = (pos - rec.pivotPosition).Length();
      float dq = std::fabs(rot.x * rec.pivotRotation.x + rot.y * rec.pivotRotation.y + rot.z * rec.pivotRotation.z +
                           rot.w * rec.pivotRotation.w);
      if (dp > 1e-5f || dq < 1.0f - 1e-7f) {
        btTransform moved = BodyTransform(rec, pos, rot);
        body.setWorldTransform(moved);
        body.setInterpolationWorldTransform(moved);
      }
      ApplyDynamicSettings(rec, rb);
      ApplyQueued(rec, rb);
      if (body.getBroadphaseHandle()->m_collisionFilterMask != 0) AddProbe(body, body.getLinearVelocity());
    }
  }
  if (Rigidbody* rb = parts.rigidbody; rb && !rec.dynamic) DropQueued(*rb);
  if (rec.trigger) {
    rec.trigger->setWorldTransform(PivotTransform(pos, rot));
    if (rec.dynamic) AddProbe(*rec.trigger, rec.body->getLinearVelocity());
  }
  if (!rec.body || rec.dynamic) {
    rec.pivotPosition = pos;
    rec.pivotRotation = rot;
  }
  if (rec.dynamic) dynamicRecords.push_back(&rec);
  if (rec.trigger) triggerRecords.push_back(&rec);
}

void World::AddProbe(const btCollisionObject& o, const btVector3& velocity) {
  btVector3 lo, hi;
  o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
  probes.push_back({(lo + hi) * 0.5f, (hi - lo).length() * 0.5f + velocity.length() * 2.0f * stepSeconds});
}

/// Kinematic bodies move through their motion state: Bullet reads it before the step
/// and works out the body's velocity (a direct world transform would be overwritten),
/// and they must never sleep, or they stop following their turning parent. But a turning
/// tower moves a hundred of them every step, and the broadphase then pairs each with its
/// neighbours only to throw the pairs away. So a kinematic body that no moving body or
/// trigger could reach in this step is parked (asleep, left where it was), and brought to
/// where its transform says, with the right velocity, as soon as one comes near.
void World::WakeOrPark() {
  for (Record* rec : kinematicRecords) {
    btRigidBody& body = *rec->body;
    const Vector3 center = rec->nextPosition + rec->nextRotation * rec->boundCenter;
    bool near = false;
    if (body.getBroadphaseHandle()->m_collisionFilterMask != 0) {
      const float reach = rec->boundRadius + (center - rec->lastCenter).Length() + kReach;
      const btVector3 c = Bt(center);
      // A parked body still collides where it was left: a moving body near that place
      // must wake it too, or it hits a ghost of a piece the tower has turned away.
      const btVector3 left = Bt(rec->parkedCenter);
      for (const Probe& p : probes) {
        float r = reach + p.radius;
        if ((p.center - c).length2() < r * r) {
          near = true;
          break;
        }
        float rl = rec->boundRadius + kReach + p.radius;
        if (rec->parked && (p.center - left).length2() < rl * rl) {
          near = true;
          break;
        }
      }
    }
    if (near) {
      if (rec->parked) {
        // Back from where it was left to last step's place: this step's move gives its velocity.
        btTransform before = BodyTransform(*rec, rec->pivotPosition, rec->pivotRotation);
        body.setWorldTransform(before);
        body.setInterpolationWorldTransform(before);
        rec->parked = false;
      }
      rec->motion->setWorldTransform(BodyTransform(*rec, rec->nextPosition, rec->nextRotation));
      body.forceActivationState(DISABLE_DEACTIVATION);
    } else if (!rec->parked) {
      body.forceActivationState(ISLAND_SLEEPING);
      body.setLinearVelocity(btVector3(0, 0, 0));
      body.setAngularVelocity(btVector3(0, 0, 0));
      rec->parked = true;
      rec->parkedCenter = rec->lastCenter;
    } else if (body.getActivationState() != ISLAND_SLEEPING) {
      body.forceActivationState(ISLAND_SLEEPING);  // woken by Bullet itself: park it again
    }
    rec->pivotPosition = rec->nextPosition;
    rec->pivotRotation = rec->nextRotation;
    rec->lastCenter = center;
  }
}

void World::ApplyDynamicSettings(Record& rec, Rigidbody& rb) {
  btRigidBody& body = *rec.body;
  float mass = std::max(rb.mass, 1e-4f);
  if (mass != rec.mass) {
    btVector3 inertia(0, 0, 0);
    body.getCollisionShape()->calculateLocalInertia(mass, inertia);
    body.setMassProps(mass, inertia);
    body.updateInertiaTensor();
    rec.mass = mass;
    rec.gravity = !rb.useGravity;  // gravity is stored as a force: set it again
  }
  if (rb.useGravity != rec.gravity) {
    body.setGravity(rb.useGravity ? Bt(kGravity) : btVector3(0, 0, 0));
    rec.gravity = rb.useGravity;
  }
  if (rb.drag != rec.drag || rb.angularDrag != rec.angularDrag) {
    // The component's drag slows by drag × v per second; Bullet's damping d keeps
    // (1 − d) of the velocity per second: the same for small steps when d = 1 − e^−drag.
    auto damping = [](float d) { return d > 0 ? 1.0f - std::exp(-d) : 0.0f; };
    body.setDamping(damping(rb.drag), damping(rb.angularDrag));
    rec.drag = rb.drag;
    rec.angularDrag = rb.angularDrag;
  }
  bool frozen[3] = {rb.freezePositionX, rb.freezePositionY, rb.freezePositionZ};
  if (!std::equal(frozen, frozen + 3, rec.frozen) || rb.freezeRotation != rec.freezeRotation) {
    btVector3 factor(frozen[0] ? 0 : 1, frozen[1] ? 0 : 1, frozen[2] ? 0 : 1);
    body.setLinearFactor(factor);
    body.setLinearVelocity(body.getLinearVelocity() * factor);
    body.setAngularFactor(rb.freezeRotation ? 0.0f : 1.0f);
    if (rb.freezeRotation) body.setAngularVelocity(btVector3(0, 0, 0));
    std::copy(frozen, frozen + 3, rec.frozen);
    rec.freezeRotation = rb.freezeRotation;
  }
}

void World::ApplyQueued(Record& rec, Rigidbody& rb) {
  btRigidBody& body = *rec.body;
  if (rb.velocityDirty_) {
    body.setLinearVelocity(Bt(rb.velocity_) * body.getLinearFactor());
    rb.velocityDirty_ = false;
  }
  if (rb.pendingImpulse_ != Vector3{}) body.applyCentralImpulse(Bt(rb.pendingImpulse_));  // Δv = impulse / mass
  const Vector3 com = Rd(body.getCenterOfMassPosition());
  for (const Rigidbody::Explosion& e : rb.pendingExplosions_) {
    Vector3 f = ExplosionForce(e.strength, e.center, e.radius, com);
    if (f != Vector3{}) body.applyCentralForce(Bt(f));
  }
  rb.pendingImpulse_ = {};
  rb.pendingExplosions_.clear();
  rb.kinematicDirty_ = false;  // the switch itself is read from isKinematic
}

void World::DropQueued(Rigidbody& rb) {
  // A kinematic body is moved by its transform alone.
  rb.velocityDirty_ = false;
  rb.kinematicDirty_ = false;
  rb.pendingImpulse_ = {};
  rb.pendingExplosions_.clear();
}

void World::Sync(Scene& scene) {
  dynamicRecords.clear();
  triggerRecords.clear();
  kinematicRecords.clear();
  probes.clear();
  seenCount = 0;
  // Nothing in a step changes the hierarchy before the handlers run, after the sync.
  if (!walkValid || walkVersion != GameObject::HierarchyVersion_()) Rewalk(scene);
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const WalkEntry& e = walk[i];
    // Placements are carried down the list, one step per level, not worked out anew from
    // the root for each of a tower's hundred pieces.
    const Transform& t = *e.object->transform();
    walkPoses[i] = e.parent < 0 ? Pose{t.localPosition(), t.localRotation(), t.localScale()}
                                : walkPoses[static_cast<std::size_t>(e.parent)].Child(t);
    if (!e.physical()) continue;
    SyncObject(*e.object, walkPoses[i],
               Parts{e.rigidbody, e.filter,
                     std::span<Collider* const>(walkColliders.data() + e.firstCollider, e.colliderCount)});
  }
  WakeOrPark();
  if (seenCount == records.size()) return;  // every record still has its object
  // Objects removed, deactivated or left without colliders leave the world.
  for (auto it = records.begin(); it != records.end();) {
    Record& rec = *it->second;
    if (rec.seen == steps) {
      ++it;
      continue;
    }
    if (!rec.object) {
      auto tomb = std::make_unique<GameObject>(rec.name);
      tomb->tag = rec.tag;
      tomb->transform()->SetLocalPosition(rec.lastPosition);
      departed[rec.key] = std::move(tomb);
    }
    Release(rec);
    it = records.erase(it);
  }
}

void World::WriteBack() {
  written.clear();
  for (Record* rec : dynamicRecords) {
    GameObject* obj = rec->object.get();
    Rigidbody* rb = rec->rigidbody.get();
    if (!obj || !rb) continue;
    written.push_back(obj);
    const btTransform& t = rec->body->getWorldTransform();
    Quaternion rot = rec->freezeRotation ? rec->pivotRotation : Rd(t.getRotation());
    Vector3 pos = Rd(t.getOrigin()) - rot * Rd(rec->comOffset);
    // Frozen axes keep their value exactly, whatever rounding the solver did.
    if (rec->frozen[0]) pos.x = rec->pivotPosition.x;
    if (rec->frozen[1]) pos.y = rec->pivotPosition.y;
    if (rec->frozen[2]) pos.z = rec->pivotPosition.z;
    Transform* tr = obj->transform();
    tr->SetPosition(pos);
    if (!rec->freezeRotation) tr->SetRotation(rot);
    Pose now = WorldPose(*tr);
    rec->pivotPosition = now.pos;
    rec->pivotRotation = now.rot;
    rec->lastPosition = rec->pivotPosition;
    rb->velocity_ = Rd(rec->body->getLinearVelocity());
    world.updateSingleAabb(rec->body.get());
  }
  // Trigger volumes follow their objects, which a dynamic parent may just have moved.
  // The others are where this step's sync put them: the pivot of a record that does not
  // move under physics is the walk's placement.
  for (Record* rec : triggerRecords) {
    GameObject* obj = rec->object.get();
    if (!obj) continue;
    bool moved = false;
    for (const GameObject* o = obj; o && !moved; o = o->parent())
      moved = std::find(written.begin(), written.end(), o) != written.end();
    if (moved) {
      Pose now = WorldPose(*obj->transform());
      rec->trigger->setWorldTransform(PivotTransform(now.pos, now.rot));
    } else {
      rec->trigger->setWorldTransform(PivotTransform(rec->pivotPosition, rec->pivotRotation));
    }
    world.updateSingleAabb(rec->trigger.get());
  }
}

}  // namespace rd::physics
