#include "platform/physics/physics_system.h"

#include <btBulletDynamicsCommon.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/scene/object.h"
#include "platform/physics/components.h"
#include "platform/physics/mass.h"
#include "platform/render/components.h"

namespace rd {

namespace {

btVector3 Bt(const Vector3& v) { return {v.x, v.y, v.z}; }
btQuaternion Bt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
Vector3 Rd(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quaternion Rd(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
Vector3 Abs(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Collision groups. Kinematic bodies never pair with each other (neither could respond);
// triggers and bodies without contacts pair with nothing and are queried by hand.
constexpr int kGroupDynamic = btBroadphaseProxy::DefaultFilter;
constexpr int kGroupKinematic = btBroadphaseProxy::StaticFilter;
constexpr int kGroupTrigger = btBroadphaseProxy::SensorTrigger;
constexpr int kGroupNone = 1 << 6;

// What a collision object stands for, in its user index.
constexpr int kRoleBody = 1;
constexpr int kRoleTrigger = 2;

enum class Kind { Other, Rigidbody, Box, Sphere, Mesh, Filter };

// Runs for every component of every active object on every step.
inline Kind KindOf(const Component& c) {
  const void* key = c.TypeKey();
  if (key == &Rigidbody::kTypeKey) return Kind::Rigidbody;
  if (key == &BoxCollider::kTypeKey) return Kind::Box;
  if (key == &SphereCollider::kTypeKey) return Kind::Sphere;
  if (key == &MeshCollider::kTypeKey) return Kind::Mesh;
  if (key == &MeshFilter::kTypeKey) return Kind::Filter;
  return Kind::Other;
}

/// A world placement: position, rotation and scale.
struct Pose {
  Vector3 pos;
  Quaternion rot;
  Vector3 scale{1, 1, 1};
  /// The placement of a child with this local transform.
  Pose Child(const Transform& t) const {
    return {pos + rot * t.localPosition().Scaled(scale), rot * t.localRotation(), scale.Scaled(t.localScale())};
  }
};

/// World placement of a transform, the same arithmetic as the scene walk's.
Pose WorldPose(const Transform& t) {
  const Transform* p = t.parent();
  if (!p) return {t.localPosition(), t.localRotation(), t.localScale()};
  return WorldPose(*p).Child(t);
}

std::uint64_t KeyOf(const Object& o) {
  return (static_cast<std::uint64_t>(o.HandleSlot()) << 32) | o.HandleGeneration();
}

/// Turns the values a body's shape is built from into words for `Sink::W`.
template <class Sink>
struct SignatureWords {
  void F(float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, sizeof w);
    self().W(w);
  }
  void V(const Vector3& v) {
    F(v.x);
    F(v.y);
    F(v.z);
  }
  void I(int v) { self().W(static_cast<std::uint32_t>(v)); }
  // A shape name: its length and first eight letters tell every known shape apart.
  void S(const std::string& s) {
    std::uint32_t w[2] = {0, 0};
    std::memcpy(w, s.data(), std::min<std::size_t>(sizeof w, s.size()));
    I(static_cast<int>(s.size()));
    self().W(w[0]);
    self().W(w[1]);
  }

 private:
  Sink& self() { return static_cast<Sink&>(*this); }
};

/// The values a body's shape is built from, as words: kept with the body to see on every
/// step whether it must be rebuilt (exact, and cheaper than hashing them).
struct Signature : SignatureWords<Signature> {
  std::vector<std::uint32_t> words;  // the first n are the signature; the rest is room
  std::size_t n = 0;
  /// The most words a body with this many colliders writes.
  static std::size_t Most(std::size_t colliders) { return 5 + 21 * colliders; }
  /// Starts over with room for `most` words.
  void Begin(std::size_t most) {
    if (words.size() < most) words.resize(most);
    n = 0;
  }
  void W(std::uint32_t w) { words[n++] = w; }
};

/// Reads the same words against a signature written before, writing nothing: the check
/// that runs for every body on every step. Differences are gathered without a branch.
struct SignatureCheck : SignatureWords<SignatureCheck> {
  /// Makes room in `s` for `most` words, so the reads stay inside it whatever it holds.
  SignatureCheck(Signature& s, std::size_t most) {
    if (s.words.size() < most) s.words.resize(most);
    words = s.words.data();
    n = s.n;
  }
  const std::uint32_t* words;
  std::size_t n;
  std::size_t i = 0;
  std::uint32_t diff = 0;
  void W(std::uint32_t w) { diff |= words[i++] ^ w; }
  bool Matches() const { return diff == 0 && i == n; }
};

/// The parts of one object the physics reads.
struct Parts {
  Rigidbody* rigidbody = nullptr;
  MeshFilter* filter = nullptr;
  std::span<Collider* const> colliders;
};

/// One active object of the last walk over the scene: its parts, and where its parent is in
/// the list. Objects with no body and none below them are left out.
struct WalkEntry {
  GameObject* object;
  int parent;  // index in the list, or -1 for a root
  Rigidbody* rigidbody = nullptr;
  MeshFilter* filter = nullptr;
  std::uint32_t firstCollider = 0, colliderCount = 0;
  bool physical() const { return rigidbody || colliderCount > 0; }
};

using HullKey = std::tuple<std::string, float, float, float, float, float, float, float, int, float, float, float,
                           float, float, float>;

/// One object's presence in the world: a body (dynamic or kinematic) and/or a trigger volume.
struct Record {
  std::uint64_t key = 0;
  Ref<GameObject> object;
  Ref<Rigidbody> rigidbody;
  const Rigidbody* rigidbodyRaw = nullptr;  // compared only, never followed
  // Kept for the "exit" of a pair whose object has been removed.
  std::string name, tag;
  Vector3 lastPosition;

  Signature signature;
  long long seen = -1;
  bool dynamic = false;
  bool frozen[3] = {false, false, false};
  bool freezeRotation = false;
  btVector3 comOffset{0, 0, 0};  // centre of mass in the body's frame (scaled)
  // The world placement of the pivot as last taken from or written to the transform, and
  // (for kinematic bodies, between the two passes of a sync) the one taken this step.
  Vector3 pivotPosition, nextPosition;
  Quaternion pivotRotation, nextRotation;
  // A kinematic body far from every moving body is parked (see WakeOrPark).
  bool parked = false;
  Vector3 parkedCenter;  // where its bounding sphere was left when it was parked
  Vector3 boundCenter;  // bounding sphere, about the pivot in its own frame (scaled)
  Vector3 lastCenter;   // its world centre at the last step
  float boundRadius = 0;
  // Values last given to Bullet, so it is told only of changes.
  float mass = -1, drag = -1, angularDrag = -1;
  bool gravity = false;

  // Declared in this order so they are destroyed body first, shapes last.
  std::vector<std::unique_ptr<btCollisionShape>> ownShapes;
  std::vector<std::shared_ptr<btConvexHullShape>> sharedShapes;  // hulls shared with other bodies
  std::unique_ptr<btCompoundShape> solidShape;
  std::unique_ptr<btCompoundShape> triggerShape;
  std::unique_ptr<btDefaultMotionState> motion;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCollisionObject> trigger;
};

struct Pair {
  std::uint64_t a, b;  // keys in the order the world reported them
  Ref<GameObject> objA, objB;
};

bool SamePair(const Pair& p, std::uint64_t a, std::uint64_t b) {
  return (p.a == a && p.b == b) || (p.a == b && p.b == a);
}

struct CandidateCollector : btBroadphaseAabbCallback {
  std::vector<btCollisionObject*>* out = nullptr;
  bool process(const btBroadphaseProxy* proxy) override {
    out->push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

struct TouchCallback : btCollisionWorld::ContactResultCallback {
  bool touching = false;
  TouchCallback() { m_closestDistanceThreshold = PhysicsSystem::kContactDistance; }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                           int, int) override {
    if (cp.getDistance() <= PhysicsSystem::kContactDistance) touching = true;
    return 0;
  }
};

}  // namespace

namespace {

// Kept for the life of the thread, not rebuilt with each scene's world: the collision
// configuration's pools cost a few milliseconds to set up, and a tower's hull shapes are
// the same from one level to the next. Per thread, because neither is safe to share.
btDefaultCollisionConfiguration& SharedCollisionConfiguration() {
  thread_local btDefaultCollisionConfiguration config;
  return config;
}

using HullCache = std::map<HullKey, std::shared_ptr<btConvexHullShape>>;
HullCache& SharedHulls() {
  thread_local HullCache hulls;
  return hulls;
}

}  // namespace

struct PhysicsSystem::World {
  btDefaultCollisionConfiguration& config = SharedCollisionConfiguration();
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btSphereShape pointShape{kMargin};  // the shape of a body whose colliders are all off

  std::unordered_map<std::uint64_t, std::unique_ptr<Record>> records;
  std::size_t seenCount = 0;  // records met by this step's walk
  long long steps = 0;

  // The active objects as the last walk found them, kept while the hierarchy stands still
  // (see GameObject::HierarchyVersion_): a step then reads them in the same order, with
  // their parts, and works out the same placements, without visiting the whole scene.
  std::vector<WalkEntry> walk;
  std::vector<Collider*> walkColliders;
  std::vector<Pose> walkPoses;
  std::uint64_t walkVersion = 0;
  bool walkValid = false;

  // Per-step scratch, kept to avoid allocating every step.
  std::vector<Record*> dynamicRecords, triggerRecords, kinematicRecords;
  struct Probe {
    btVector3 center;
    float radius;
  };
  std::vector<Probe> probes;
  // Slack around the bounds of parked bodies: more than anything moves in one step.
  static constexpr float kReach = 0.5f;
  float stepSeconds = 0.02f;
  std::vector<Pair> touching, lastTouching, overlaps, exits;
  std::vector<btCollisionObject*> candidates;
  struct Box {
    btVector3 lo, hi;
  };
  std::vector<Box> movingBoxes;
  std::vector<const GameObject*> written;  // objects whose placement this step wrote back
  // Far more than the contact distance: boxes this far apart hold shapes that cannot touch.
  static constexpr float kNearSlack = 0.05f;
  std::unordered_map<std::uint64_t, std::unique_ptr<GameObject>> departed;

  World() {
    world.setGravity(Bt(PhysicsSystem::kGravity));
    world.setForceUpdateAllAabbs(false);  // parked bodies keep theirs
  }

  ~World() {
    for (auto& [key, rec] : records) Release(*rec);
    records.clear();
  }

  // --- building ----------------------------------------------------------------------

  std::shared_ptr<btConvexHullShape> Hull(const MeshFilter& f, const Vector3& scale) {
    HullKey key{f.shape, f.radius, f.innerRadius, f.height, f.angle, f.size.x, f.size.y, f.size.z,
                f.segments, f.center.x, f.center.y, f.center.z, scale.x, scale.y, scale.z};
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
      btScalar done = shrunk.compute(coords.data(), 3 * sizeof(float), static_cast<int>(coords.size() / 3), kMargin, 0.25f);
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

  /// The shape of one collider at the given world scale, and its offset from the pivot.
  btCollisionShape* ShapeOf(Record& rec, const Collider& c, const MeshFilter* filter, const Vector3& scale,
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

  template <class Sink>
  static void SignatureOf(const Parts& p, const Vector3& scale, Sink& h) {
    h.V(scale);
    if (p.rigidbody) {
      h.I(p.rigidbody->isKinematic ? 2 : 1);
      h.I(p.rigidbody->ghost ? 1 : 0);
    }
    for (const Collider* c : p.colliders) {
      Kind k = KindOf(*c);
      h.I(static_cast<int>(k));
      h.I(c->enabled ? 1 : 0);
      h.I(c->isTrigger ? 1 : 0);
      h.V(c->center);
      if (k == Kind::Box) h.V(static_cast<const BoxCollider*>(c)->size);
      if (k == Kind::Sphere) h.F(static_cast<const SphereCollider*>(c)->radius);
      if (k == Kind::Mesh) {
        if (const MeshFilter* f = p.filter) {
          h.S(f->shape);
          h.F(f->radius);
          h.F(f->innerRadius);
          h.F(f->height);
          h.F(f->angle);
          h.V(f->size);
          h.I(f->segments);
          h.V(f->center);
        } else {
          h.I(-1);
        }
      }
    }
  }

  void Release(Record& rec) {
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

  static btTransform PivotTransform(const Vector3& pos, const Quaternion& rot) {
    return btTransform(Bt(rot), Bt(pos));
  }

  btTransform BodyTransform(const Record& rec, const Vector3& pos, const Quaternion& rot) const {
    btTransform t = PivotTransform(pos, rot);
    t.setOrigin(t(rec.comOffset));
    return t;
  }

  void Build(Record& rec, GameObject& obj, const Parts& p, const Vector3& pos, const Quaternion& rot,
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
      int mask = !collides ? 0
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

  // --- one step ----------------------------------------------------------------------

  /// Appends an entry for `obj` with the physics parts among its components.
  void Collect(GameObject& obj, int parent) {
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

  void WalkCollect(GameObject& obj, int parent) {
    const int self = static_cast<int>(walk.size());
    Collect(obj, parent);
    for (auto& ch : obj.children())
      if (ch->activeSelf()) WalkCollect(*ch, self);  // an inactive subtree has no bodies
  }

  /// Walks the scene again: every active object, depth first, keeping those with a body and
  /// those above them.
  void Rewalk(Scene& scene) {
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

  void SyncObject(GameObject& obj, const Pose& pose, const Parts& parts) {
    // The components point at their record (cleared whenever it lets go of them), which
    // spares a lookup per body per step.
    Record* found = parts.rigidbody ? static_cast<Record*>(parts.rigidbody->body_) : nullptr;
    for (std::size_t i = 0; !found && i < parts.colliders.size(); ++i) found = static_cast<Record*>(parts.colliders[i]->shape_);
    if (!found) {
      const std::uint64_t key = KeyOf(obj);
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

  /// A moving body or a trigger volume near which kinematic bodies must be where they are.
  void AddProbe(const btCollisionObject& o, const btVector3& velocity) {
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
  void WakeOrPark() {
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


  void ApplyDynamicSettings(Record& rec, Rigidbody& rb) {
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

  void ApplyQueued(Record& rec, Rigidbody& rb) {
    btRigidBody& body = *rec.body;
    if (rb.velocityDirty_) {
      body.setLinearVelocity(Bt(rb.velocity_) * body.getLinearFactor());
      rb.velocityDirty_ = false;
    }
    if (rb.pendingImpulse_ != Vector3{}) body.applyCentralImpulse(Bt(rb.pendingImpulse_));  // Δv = impulse / mass
    if (rb.pendingForce_ != Vector3{}) body.applyCentralForce(Bt(rb.pendingForce_));
    const Vector3 com = Rd(body.getCenterOfMassPosition());
    for (const Rigidbody::Explosion& e : rb.pendingExplosions_) {
      Vector3 f = ExplosionForce(e.strength, e.center, e.radius, com);
      if (f != Vector3{}) body.applyCentralForce(Bt(f));
    }
    rb.pendingImpulse_ = {};
    rb.pendingForce_ = {};
    rb.pendingExplosions_.clear();
    rb.kinematicDirty_ = false;  // the switch itself is read from isKinematic
  }

  static void DropQueued(Rigidbody& rb) {
    // A kinematic body is moved by its transform alone.
    rb.velocityDirty_ = false;
    rb.kinematicDirty_ = false;
    rb.pendingImpulse_ = {};
    rb.pendingForce_ = {};
    rb.pendingExplosions_.clear();
  }

  void Sync(Scene& scene) {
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
                 Parts{e.rigidbody, e.filter, std::span<Collider* const>(walkColliders.data() + e.firstCollider, e.colliderCount)});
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

  void WriteBack() {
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

  static Record* RecordOf(const btCollisionObject* o) { return static_cast<Record*>(o->getUserPointer()); }

  void FindContacts() {
    touching.clear();
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      // Manifolds outlive their contact by a little: count only points that still touch.
      bool touches = false;
      for (int j = 0; j < m->getNumContacts() && !touches; ++j)
        touches = m->getContactPoint(j).getDistance() <= kContactDistance;
      if (!touches) continue;
      Record* a = RecordOf(m->getBody0());
      Record* b = RecordOf(m->getBody1());
      if (!a || !b || a == b) continue;
      bool known = false;
      for (const Pair& p : touching) known = known || SamePair(p, a->key, b->key);
      if (known) continue;
      touching.push_back({a->key, b->key, a->object, b->object});
      // An object in contact may be removed before the next step: keep what its exit will name.
      for (Record* r : {a, b}) {
        if (GameObject* o = r->object.get()) {
          if (r->tag != o->tag) r->tag = o->tag;
          if (r->name != o->name) r->name = o->name;
        }
      }
    }
  }

  /// Whether a line straight down (along gravity) from the mover's centre meets `other`.
  static bool UnderCentre(const Record& mover, const Record& other) {
    const btRigidBody* m = mover.body.get();
    const btCollisionObject* o = other.body.get();
    if (!m || !o) return false;
    btVector3 lo, hi;
    m->getCollisionShape()->getAabb(m->getWorldTransform(), lo, hi);
    const btVector3 from = m->getCenterOfMassPosition();
    const btVector3 down = Bt(PhysicsSystem::kGravity).normalized();
    const btVector3 to = from + down * ((hi - lo).length() + 0.1f);
    btTransform f = btTransform::getIdentity(), t = btTransform::getIdentity();
    f.setOrigin(from);
    t.setOrigin(to);
    btCollisionWorld::ClosestRayResultCallback hit(from, to);
    btCollisionWorld::rayTestSingle(f, t, const_cast<btCollisionObject*>(o), o->getCollisionShape(),
                                    o->getWorldTransform(), hit);
    return hit.hasHit();
  }

  /// Same-step contacts in a fixed order, not the broadphase's: per moving body, the body
  /// under its centre first, then the others by key. A ball landing on the seam of two ring
  /// pieces touches both in one step, and a piece acts on the first report it gets, so the
  /// first must be the piece the ball lands on.
  void OrderContacts() {
    if (touching.size() < 2) return;
    struct Order {
      std::uint64_t mover;
      int rank;
      std::uint64_t other;
      std::size_t index;
    };
    std::vector<Order> order;
    order.reserve(touching.size());
    std::unordered_map<std::uint64_t, int> perMover;
    auto recordOf = [&](std::uint64_t key) -> Record* {
      auto it = records.find(key);
      return it == records.end() ? nullptr : it->second.get();
    };
    for (std::size_t i = 0; i < touching.size(); ++i) {
      Record* a = recordOf(touching[i].a);
      Record* b = recordOf(touching[i].b);
      const bool aMoves = a && a->dynamic, bMoves = b && b->dynamic;
      // The moving side leads; two moving (or two still) bodies: the lower key.
      const bool aLeads = aMoves != bMoves ? aMoves : touching[i].a < touching[i].b;
      const std::uint64_t mover = aLeads ? touching[i].a : touching[i].b;
      order.push_back({mover, 1, aLeads ? touching[i].b : touching[i].a, i});
      ++perMover[mover];
    }
    for (Order& o : order) {
      // One contact of its mover: nothing to order it against.
      if (perMover[o.mover] < 2) continue;
      Record* mover = recordOf(o.mover);
      Record* other = recordOf(o.other);
      if (mover && other && mover->dynamic && UnderCentre(*mover, *other)) o.rank = 0;
    }
    std::sort(order.begin(), order.end(), [](const Order& x, const Order& y) {
      return std::tie(x.mover, x.rank, x.other) < std::tie(y.mover, y.rank, y.other);
    });
    std::vector<Pair> sorted;
    sorted.reserve(touching.size());
    for (const Order& o : order) sorted.push_back(std::move(touching[o.index]));
    touching.swap(sorted);
  }

  /// Whether the box meets, give or take kNearSlack, the shape of some moving body that
  /// collides: a volume that follows its transform overlaps nothing else.
  bool NearMovingBody(const btVector3& lo, const btVector3& hi) const {
    for (const Box& b : movingBoxes)
      if (lo.x() <= b.hi.x() + kNearSlack && b.lo.x() <= hi.x() + kNearSlack && lo.y() <= b.hi.y() + kNearSlack &&
          b.lo.y() <= hi.y() + kNearSlack && lo.z() <= b.hi.z() + kNearSlack && b.lo.z() <= hi.z() + kNearSlack)
        return true;
    return false;
  }

  void FindOverlaps() {
    overlaps.clear();
    if (triggerRecords.empty()) return;
    CandidateCollector collect;
    collect.out = &candidates;
    // The shapes of the moving bodies where they are now: most trigger volumes (crystals on
    // the tower) are far from all of them, and need no query of the broadphase at all.
    movingBoxes.clear();
    for (const Record* rec : dynamicRecords) {
      const btRigidBody* body = rec->body.get();
      if (!body || body->getBroadphaseHandle()->m_collisionFilterMask == 0) continue;
      Box& b = movingBoxes.emplace_back();
      body->getCollisionShape()->getAabb(body->getWorldTransform(), b.lo, b.hi);
    }
    for (Record* trig : triggerRecords) {
      btCollisionObject* volume = trig->trigger.get();
      btVector3 lo, hi;
      volume->getCollisionShape()->getAabb(volume->getWorldTransform(), lo, hi);
      if (!trig->dynamic && !NearMovingBody(lo, hi)) continue;  // the exact test below would find nothing
      candidates.clear();
      broadphase.aabbTest(lo, hi, collect);
      for (btCollisionObject* other : candidates) {
        Record* o = RecordOf(other);
        if (!o || o == trig || other->getUserIndex() != kRoleBody) continue;
        // As for contacts, one side must move under physics: a volume that follows its
        // transform sees dynamic bodies only (and parked kinematic bodies are not where
        // their transforms say).
        if (!trig->dynamic && !o->dynamic) continue;
        // Bodies that collide with nothing (ghosts, colliders all off) overlap nothing either.
        if (other->getBroadphaseHandle()->m_collisionFilterMask == 0) continue;
        // Manifolds keep stale points for pairs that never respond: test the pair exactly.
        TouchCallback touch;
        world.contactPairTest(volume, other, touch);
        if (!touch.touching) continue;
        bool known = false;
        for (const Pair& p : overlaps) known = known || SamePair(p, trig->key, o->key);
        if (!known) overlaps.push_back({trig->key, o->key, trig->object, o->object});
      }
    }
  }

  void FindExits() {
    exits.clear();
    for (const Pair& old : lastTouching) {
      bool still = false;
      for (const Pair& p : touching) still = still || SamePair(p, old.a, old.b);
      if (!still) exits.push_back(old);
    }
  }

  /// What an exit names when the other object has been removed: a stand-in with its last
  /// name, tag and position (not in any scene).
  GameObject* StandIn(const Ref<GameObject>& ref, std::uint64_t key) {
    if (ref) return nullptr;
    auto& tomb = departed[key];
    if (!tomb) tomb = std::make_unique<GameObject>();
    return tomb.get();
  }

  using Hook = void (Component::*)(const Collision&);

  /// Calls `hook` on every component of the receiver, re-checking both objects before each
  /// call: a handler may switch either off, add components, or even load another scene. A
  /// stay is for two live, active objects; an exit is told of an other that is inactive or
  /// gone (that is often why the contact ended).
  static void Deliver(const Ref<GameObject>& receiver, const Ref<GameObject>& otherRef, GameObject* standIn, Hook hook,
                      bool stay) {
    for (std::size_t i = 0;; ++i) {
      GameObject* r = receiver.get();
      if (!r || !r->activeInHierarchy() || i >= r->components().size()) return;
      GameObject* other = otherRef.get();
      if (stay ? !other || !other->activeInHierarchy() : !other && !standIn) return;
      Component* c = r->components()[i].get();
      if (!c->created_) continue;
      (c->*hook)(Collision{other ? other : standIn});
    }
  }

  void Dispatch() {
    // The lists are this step's snapshot; handlers only queue changes for the next step.
    for (const Pair& p : touching) {
      Deliver(p.objA, p.objB, nullptr, &Component::OnCollisionStay, true);
      Deliver(p.objB, p.objA, nullptr, &Component::OnCollisionStay, true);
    }
    for (const Pair& p : exits) {
      Deliver(p.objA, p.objB, StandIn(p.objB, p.b), &Component::OnCollisionExit, false);
      Deliver(p.objB, p.objA, StandIn(p.objA, p.a), &Component::OnCollisionExit, false);
    }
    for (const Pair& p : overlaps) {
      Deliver(p.objA, p.objB, nullptr, &Component::OnTriggerStay, true);
      Deliver(p.objB, p.objA, nullptr, &Component::OnTriggerStay, true);
    }
  }

  void Step(Scene& scene, float dt) {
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
};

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

void PhysicsSystem::SceneLoaded(Engine&) { world_ = std::make_unique<World>(); }

long long PhysicsSystem::stepCount() const { return world_ ? world_->steps : 0; }

int PhysicsSystem::objectCount() const { return world_ ? world_->world.getNumCollisionObjects() : 0; }

bool PhysicsSystem::InWorld(const GameObject& obj) const {
  if (!world_) return false;
  auto it = world_->records.find(KeyOf(obj));
  return it != world_->records.end() && (it->second->body || it->second->trigger);
}

}  // namespace rd
