// Bodies and their shapes: built from an object's Rigidbody and colliders, rebuilt when
// what they are built from changes. Hull shapes are shared by the bodies that have them.
#include <LinearMath/btConvexHullComputer.h>

#include <map>

#include "platform/physics/mass.h"
#include "platform/physics/physics_world.h"

namespace rd::physics {

namespace {

/// A hull shape's parameters: the filter's shape at one world scale.
using HullKey = std::tuple<MeshShapeKey, float, float, float>;

// Kept for the life of the thread, not rebuilt with each scene's world: a tower's hull
// shapes are the same from one level to the next. Per thread, because they are not safe
// to share.
using HullCache = std::map<HullKey, std::shared_ptr<btConvexHullShape>>;
HullCache& SharedHulls() {
  thread_local HullCache hulls;
  return hulls;
}

}  // namespace

std::shared_ptr<btConvexHullShape> World::Hull(const MeshFilter& f, const Vector3& scale) {
  HullKey key{MeshShapeOf(f), scale.x, scale.y, scale.z};
  HullCache& hulls = SharedHulls();
  auto it = hulls.find(key);
  if (it != hulls.end()) return it->second;
  // Shapes animated through their parameters stay bounded; bodies keep the ones they use.
  if (hulls.size() > 512) hulls.clear();
  const HullInfo& info = MeshHull(f);
  std::vector<float> coords;
  for (const Vector3& p : info.points) {
    Vector3 s = p.Scaled(scale);
    coords.insert(coords.end(), {s.x, s.y, s.z});
  }
  auto shape = std::make_shared<btConvexHullShape>();
  if (!coords.empty()) {
    // Bullet rounds a hull by its margin outside the points: pull the faces in by the
    // margin first, so the rounded hull ends where the drawn mesh does.
    btConvexHullComputer shrunk;
    btScalar done =
        shrunk.compute(coords.data(), 3 * sizeof(float), static_cast<int>(coords.size() / 3), kMargin, 0.25f);
    if (done >= 0 && shrunk.vertices.size() >= 4) {
      for (int i = 0; i < shrunk.vertices.size(); ++i) shape->addPoint(shrunk.vertices[i], false);
    } else {
      for (std::size_t i = 0; i + 2 < coords.size(); i += 3)
        shape->addPoint(btVector3(coords[i], coords[i + 1], coords[i + 2]), false);
    }
    shape->recalcLocalAabb();
  }
  shape->setMargin(kMargin);
  return hulls.emplace(std::move(key), std::move(shape)).first->second;
}

btCollisionShape* World::ShapeOf(Record& rec, const Collider& c, const MeshFilter* filter, const Vector3& scale,
                                 btVector3& offset) {
  offset = Bt(c.center.Scaled(scale));
  Vector3 s = Abs(scale);
  switch (KindOf(c)) {
    case Kind::Box: {
      Vector3 half = Abs(static_cast<const BoxCollider&>(c).size.Scaled(s)) * 0.5f;
      if (!(half.x > 0 && half.y > 0 && half.z > 0)) return nullptr;
      auto box = std::make_unique<btBoxShape>(Bt(half));
      box->setMargin(std::min({kMargin, half.x, half.y, half.z}));
      rec.ownShapes.push_back(std::move(box));
      return rec.ownShapes.back().get();
    }
    case Kind::Sphere: {
      float r = std::fabs(static_cast<const SphereCollider&>(c).radius) * std::max({s.x, s.y, s.z});
      if (!(r > 0)) return nullptr;
      rec.ownShapes.push_back(std::make_unique<btSphereShape>(r));
      return rec.ownShapes.back().get();
    }
    case Kind::Mesh: {
      if (!filter) return nullptr;
      std::shared_ptr<btConvexHullShape> hull = Hull(*filter, scale);
      if (hull->getNumPoints() == 0) return nullptr;
      rec.sharedShapes.push_back(hull);
      return hull.get();
    }
    default: return nullptr;
  }
}

void World::Release(Record& rec) {
  if (rec.body) world.removeRigidBody(rec.body.get());
  if (rec.trigger) world.removeCollisionObject(rec.trigger.get());
  if (GameObject* obj = rec.object.get()) {
    for (auto& c : obj->components()) {
      Kind k = KindOf(*c);
      if (k == Kind::Rigidbody) {
        auto* rb = static_cast<Rigidbody*>(c.get());
        if (rb->body_ == &rec) rb->body_ = nullptr;
      } else if (k == Kind::Box || k == Kind::Sphere || k == Kind::Mesh) {
        auto* col = static_cast<Collider*>(c.get());
        if (col->shape_ == &rec) col->shape_ = nullptr;
      }
    }
  }
  rec.trigger.reset();
  rec.body.reset();
  rec.motion.reset();
  rec.triggerShape.reset();
  rec.solidShape.reset();
  rec.ownShapes.clear();
  rec.sharedShapes.clear();
}

void World::Build(Record& rec, GameObject& obj, const Parts& p, const Vector3& pos, const Quaternion& rot,
                  const Vector3& scale) {
  // Carry a moving body's motion over a rebuild (a collider switched off, a shape change).
  btVector3 linear(0, 0, 0), angular(0, 0, 0);
  bool wasDynamic = rec.body && rec.dynamic;
  if (wasDynamic) {
    linear = rec.body->getLinearVelocity();
    angular = rec.body->getAngularVelocity();
  }
  Release(rec);
  rec.signature.Begin(Signature::Most(p.colliders.size()));
  SignatureOf(p, scale, rec.signature);
  rec.rigidbody = p.rigidbody;
  rec.rigidbodyRaw = p.rigidbody;
  rec.mass = rec.drag = rec.angularDrag = -1;

  Vector3 com = LocalCenterOfMass(obj);
  rec.comOffset = Bt(com.Scaled(scale));

  rec.solidShape = std::make_unique<btCompoundShape>(false, 0);
  rec.triggerShape = std::make_unique<btCompoundShape>(false, 0);
  for (const Collider* c : p.colliders) {
    if (!c->enabled) continue;
    btVector3 offset;
    btCollisionShape* shape = ShapeOf(rec, *c, p.filter, scale, offset);
    if (!shape) continue;
    if (c->isTrigger) {
      rec.triggerShape->addChildShape(btTransform(btQuaternion::getIdentity(), offset), shape);
    } else {
      rec.solidShape->addChildShape(btTransform(btQuaternion::getIdentity(), offset - rec.comOffset), shape);
    }
  }
  rec.solidShape->setMargin(kMargin);
  rec.triggerShape->setMargin(kMargin);
  const bool solid = rec.solidShape->getNumChildShapes() > 0;

  if (p.rigidbody || solid) {
    Rigidbody* rb = p.rigidbody;
    rec.dynamic = rb && !rb->isKinematic;
    const bool collides = solid && !(rb && rb->ghost);
    btCollisionShape* shape = solid ? static_cast<btCollisionShape*>(rec.solidShape.get()) : &pointShape;
    const float mass = rec.dynamic ? std::max(rb->mass, 1e-4f) : 0.0f;
    btVector3 inertia(0, 0, 0);
    if (rec.dynamic) {
      if (solid) {
        rec.solidShape->calculateLocalInertia(mass, inertia);
      } else {
        pointShape.calculateLocalInertia(mass, inertia);
      }
    }
    btTransform start = BodyTransform(rec, pos, rot);
    if (!rec.dynamic) rec.motion = std::make_unique<btDefaultMotionState>(start);
    btRigidBody::btRigidBodyConstructionInfo info(mass, rec.motion.get(), shape, inertia);
    info.m_startWorldTransform = start;
    info.m_restitution = 0.0f;
    rec.body = std::make_unique<btRigidBody>(info);
    btRigidBody& body = *rec.body;
    int flags = body.getCollisionFlags();
    if (!rec.dynamic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (!collides) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body.setCollisionFlags(flags);
    // Kinematic pieces must never sleep: a sleeping one stops following its turning parent.
    body.setActivationState(DISABLE_DEACTIVATION);
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setUserPointer(&rec);
    body.setUserIndex(kRoleBody);
    int group = !collides ? kGroupNone : rec.dynamic ? kGroupDynamic : kGroupKinematic;
    int mask = !collides     ? 0
               : rec.dynamic ? btBroadphaseProxy::AllFilter & ~(kGroupTrigger | kGroupNone)
                             : kGroupDynamic;
    world.addRigidBody(&body, group, mask);
    // A new body moves freely; the first sync sets its freezes, gravity and damping.
    std::fill(rec.frozen, rec.frozen + 3, false);
    rec.freezeRotation = false;
    rec.gravity = false;
    if (rec.dynamic) {
      if (wasDynamic) {
        body.setLinearVelocity(linear);
        body.setAngularVelocity(angular);
      } else {
        body.setLinearVelocity(Bt(rb->velocity_));
      }
    }
    rec.mass = mass;
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    rec.boundCenter = Rd(rec.comOffset + (lo + hi) * 0.5f);
    rec.boundRadius = (hi - lo).length() * 0.5f;
    rec.lastCenter = pos + rot * rec.boundCenter;
    rec.parked = false;
    if (rb) {
      rb->body_ = &rec;
      rb->localCenterOfMass_ = com;
      if (!rec.dynamic) rb->velocity_ = {};
    }
  } else {
    rec.dynamic = false;
  }

  if (rec.triggerShape->getNumChildShapes() > 0) {
    rec.trigger = std::make_unique<btCollisionObject>();
    rec.trigger->setCollisionShape(rec.triggerShape.get());
    rec.trigger->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_KINEMATIC_OBJECT);
    rec.trigger->setActivationState(DISABLE_DEACTIVATION);
    rec.trigger->setWorldTransform(PivotTransform(pos, rot));
    rec.trigger->setUserPointer(&rec);
    rec.trigger->setUserIndex(kRoleTrigger);
    // Pairs with nothing in the world: overlaps are found by an exact test after the step.
    world.addCollisionObject(rec.trigger.get(), kGroupTrigger, 0);
  }
  rec.pivotPosition = pos;
  rec.pivotRotation = rot;
  for (Collider* c : p.colliders) c->shape_ = &rec;
  if (p.rigidbody) p.rigidbody->body_ = &rec;
}

}  // namespace rd::physics
