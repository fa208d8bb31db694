#pragma once
// Inside the physics system: one scene's Bullet world and what it keeps of each object.
// Private to platform/physics. shapes.cpp builds bodies and their shapes, sync.cpp keeps
// them where their transforms say (parking the ones nothing can reach), contacts.cpp finds
// contacts and trigger overlaps and reports them, physics_system.cpp runs the step.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/physics/components.h"
#include "platform/physics/physics_system.h"
#include "platform/render/components.h"
#include "platform/scene/object.h"

namespace rd::physics {

// The system's figures, by their short names.
inline constexpr Vector3 kGravity = PhysicsSystem::kGravity;
inline constexpr float kMargin = PhysicsSystem::kMargin;
inline constexpr float kContactDistance = PhysicsSystem::kContactDistance;

inline btVector3 Bt(const Vector3& v) { return {v.x, v.y, v.z}; }
inline btQuaternion Bt(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline Vector3 Rd(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quaternion Rd(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline Vector3 Abs(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Collision groups. Kinematic bodies never pair with each other (neither could respond);
// triggers and bodies without contacts pair with nothing and are queried by hand.
inline constexpr int kGroupDynamic = btBroadphaseProxy::DefaultFilter;
inline constexpr int kGroupKinematic = btBroadphaseProxy::StaticFilter;
inline constexpr int kGroupTrigger = btBroadphaseProxy::SensorTrigger;
inline constexpr int kGroupNone = 1 << 6;

// What a collision object stands for, in its user index.
inline constexpr int kRoleBody = 1;
inline constexpr int kRoleTrigger = 2;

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
  // A mesh shape parameter, by its type.
  void P(float v) { F(v); }
  void P(int v) { I(v); }
  void P(const std::string& s) { S(s); }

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
  Vector3 boundCenter;   // bounding sphere, about the pivot in its own frame (scaled)
  Vector3 lastCenter;    // its world centre at the last step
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

/// Two objects in contact or overlapping.
struct Pair {
  std::uint64_t a, b;  // keys in the order the world reported them
  Ref<GameObject> objA, objB;
};

/// The collision configuration every world of this thread shares.
btDefaultCollisionConfiguration& SharedCollisionConfiguration();

/// The world of the loaded scene and its record of every object with a body or a volume.
struct World {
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

  World();
  ~World();

  /// One step of exactly `dt`: sync, simulate, write back, then find and report contacts.
  void Step(Scene& scene, float dt);

  // --- shapes and bodies (shapes.cpp) --------------------------------------------------

  /// The hull of a filter's geometry at a world scale, shared by every body that has it.
  std::shared_ptr<btConvexHullShape> Hull(const MeshFilter& f, const Vector3& scale);
  /// The shape of one collider at the given world scale, and its offset from the pivot.
  btCollisionShape* ShapeOf(Record& rec, const Collider& c, const MeshFilter* filter, const Vector3& scale,
                            btVector3& offset);
  /// Takes the record's body and volume out of the world and drops their shapes.
  void Release(Record& rec);
  /// Builds the record's body and trigger volume anew from the object's parts.
  void Build(Record& rec, GameObject& obj, const Parts& p, const Vector3& pos, const Quaternion& rot,
             const Vector3& scale);

  /// Writes (or checks) the values the parts' shapes are built from.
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
          std::apply([&h](const auto&... v) { (h.P(v), ...); }, MeshShapeOf(*f));
        } else {
          h.I(-1);
        }
      }
    }
  }

  static btTransform PivotTransform(const Vector3& pos, const Quaternion& rot) { return btTransform(Bt(rot), Bt(pos)); }

  btTransform BodyTransform(const Record& rec, const Vector3& pos, const Quaternion& rot) const {
    btTransform t = PivotTransform(pos, rot);
    t.setOrigin(t(rec.comOffset));
    return t;
  }

  // --- syncing with the scene (sync.cpp) -----------------------------------------------

  /// Brings every body to its object: placements, settings and queued changes; builds,
  /// rebuilds and removes bodies as objects change, come and go.
  void Sync(Scene& scene);
  /// Appends an entry for `obj` with the physics parts among its components.
  void Collect(GameObject& obj, int parent);
  /// Collects `obj` and its active subtree.
  void WalkCollect(GameObject& obj, int parent);
  /// Walks the scene again: every active object, depth first, keeping those with a body and
  /// those above them.
  void Rewalk(Scene& scene);
  /// Finds or makes the object's record and brings its body to the object.
  void SyncObject(GameObject& obj, const Pose& pose, const Parts& parts);
  /// A moving body or a trigger volume near which kinematic bodies must be where they are.
  void AddProbe(const btCollisionObject& o, const btVector3& velocity);
  /// Parks the kinematic bodies nothing can reach in this step and wakes the others.
  void WakeOrPark();
  /// Tells Bullet of changed mass, gravity, drag and freezes.
  void ApplyDynamicSettings(Record& rec, Rigidbody& rb);
  /// Applies the velocity, impulses, forces and explosions the game queued.
  void ApplyQueued(Record& rec, Rigidbody& rb);
  /// Forgets what was queued on a body that is not dynamic.
  static void DropQueued(Rigidbody& rb);
  /// Writes the dynamic bodies' placements and velocities back, and moves trigger volumes.
  void WriteBack();

  // --- contacts and their dispatch (contacts.cpp) --------------------------------------

  static Record* RecordOf(const btCollisionObject* o) { return static_cast<Record*>(o->getUserPointer()); }

  /// The pairs of bodies touching after this step.
  void FindContacts();
  /// Whether a line straight down (along gravity) from the mover's centre meets `other`.
  static bool UnderCentre(const Record& mover, const Record& other);
  /// Puts this step's contacts in a fixed order, the body under a mover's centre first.
  void OrderContacts();
  /// Whether the box meets, give or take kNearSlack, the shape of some moving body that
  /// collides: a volume that follows its transform overlaps nothing else.
  bool NearMovingBody(const btVector3& lo, const btVector3& hi) const;
  /// The trigger volumes and bodies overlapping after this step.
  void FindOverlaps();
  /// The pairs that touched at the last step and touch no more.
  void FindExits();
  /// What an exit names when the other object has been removed: a stand-in with its last
  /// name, tag and position (not in any scene).
  GameObject* StandIn(const Ref<GameObject>& ref, std::uint64_t key);

  using Hook = void (Component::*)(const Collision&);

  /// Calls `hook` on every live component of the receiver.
  static void Deliver(const Ref<GameObject>& receiver, const Ref<GameObject>& otherRef, GameObject* standIn, Hook hook,
                      bool stay);
  /// Reports this step's contacts, ended contacts and trigger overlaps to both sides.
  void Dispatch();
};

}  // namespace rd::physics
