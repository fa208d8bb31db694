// Contacts and trigger overlaps after a step, in an order that does not depend on the
// broadphase, and their reports to the components of both objects.
#include "platform/physics/physics_world.h"

namespace rd::physics {

namespace {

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
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    if (cp.getDistance() <= PhysicsSystem::kContactDistance) touching = true;
    return 0;
  }
};

}  // namespace

void World::FindContacts() {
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

bool World::UnderCentre(const Record& mover, const Record& other) {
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
void World::OrderContacts() {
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

bool World::NearMovingBody(const btVector3& lo, const btVector3& hi) const {
  for (const Box& b : movingBoxes)
    if (lo.x() <= b.hi.x() + kNearSlack && b.lo.x() <= hi.x() + kNearSlack && lo.y() <= b.hi.y() + kNearSlack &&
        b.lo.y() <= hi.y() + kNearSlack && lo.z() <= b.hi.z() + kNearSlack && b.lo.z() <= hi.z() + kNearSlack)
      return true;
  return false;
}

void World::FindOverlaps() {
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

void World::FindExits() {
  exits.clear();
  for (const Pair& old : lastTouching) {
    bool still = false;
    for (const Pair& p : touching) still = still || SamePair(p, old.a, old.b);
    if (!still) exits.push_back(old);
  }
}

GameObject* World::StandIn(const Ref<GameObject>& ref, std::uint64_t key) {
  if (ref) return nullptr;
  auto& tomb = departed[key];
  if (!tomb) tomb = std::make_unique<GameObject>();
  return tomb.get();
}

/// Calls `hook` on every component of the receiver, re-checking both objects before each
/// call: a handler may switch either off, add components, or even load another scene. A
/// stay is for two live, active objects; an exit is told of an other that is inactive or
/// gone (that is often why the contact ended).
void World::Deliver(const Ref<GameObject>& receiver, const Ref<GameObject>& otherRef, GameObject* standIn, Hook hook,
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

void World::Dispatch() {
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

}  // namespace rd::physics
