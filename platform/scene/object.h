#pragma once
// Game objects, their transforms and components.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/handle.h"
#include "platform/core/math.h"
#include "platform/scene/routine.h"

namespace rd {

class Component;
class GameObject;
class Scene;
class Engine;

/// Position, rotation and scale of a game object relative to its parent.
class Transform {
 public:
  /// The transform of `owner`, at the origin, unrotated, scale 1.
  explicit Transform(GameObject* owner) : owner_(owner) {}

  /// Position relative to the parent.
  Vector3 localPosition() const { return localPosition_; }
  /// Places the object relative to its parent.
  void SetLocalPosition(const Vector3& p) { localPosition_ = p; }
  /// Rotation relative to the parent.
  Quaternion localRotation() const { return localRotation_; }
  /// Turns the object relative to its parent.
  void SetLocalRotation(const Quaternion& q) { localRotation_ = q; }
  /// Local Euler angles in degrees (z, then x, then y).
  Vector3 localEulerAngles() const { return localRotation_.EulerAngles(); }
  /// Turns the object relative to its parent, by Euler angles in degrees.
  void SetLocalEulerAngles(const Vector3& e) { localRotation_ = Quaternion::Euler(e); }
  /// Scale relative to the parent.
  Vector3 localScale() const { return localScale_; }
  /// Scales the object relative to its parent.
  void SetLocalScale(const Vector3& s) { localScale_ = s; }

  /// World position.
  Vector3 position() const;
  /// Places the object in the world, whatever its parent.
  void SetPosition(const Vector3& p);
  /// World rotation.
  Quaternion rotation() const;
  /// Turns the object in the world, whatever its parent.
  void SetRotation(const Quaternion& q);
  /// World Euler angles.
  Vector3 eulerAngles() const { return rotation().EulerAngles(); }
  /// Turns the object in the world, by Euler angles in degrees.
  void SetEulerAngles(const Vector3& e) { SetRotation(Quaternion::Euler(e)); }
  /// Product of the scales up the hierarchy (ignores rotation shear).
  Vector3 lossyScale() const;

  /// Turns by `degrees` about `axis` given in this transform's own frame.
  void Rotate(const Vector3& axis, float degrees);
  /// Maps a point from this transform's local space to world space.
  Vector3 TransformPoint(const Vector3& local) const;
  /// Maps a world point into this transform's local space.
  Vector3 InverseTransformPoint(const Vector3& world) const;

  /// The parent transform, or null at the root.
  Transform* parent() const;
  /// Re-parents; with `worldPositionStays` false the current local values become
  /// relative to the new parent, otherwise the world placement is kept.
  void SetParent(Transform* newParent, bool worldPositionStays = true);
  /// Number of children.
  int childCount() const;
  /// Child i.
  Transform* GetChild(int i) const;
  /// The object this transform belongs to.
  GameObject* gameObject() const { return owner_; }

 private:
  GameObject* owner_;
  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
};

/// The other body of a contact.
struct Collision {
  /// The object of the other body; keep a Ref, not this pointer, beyond the call.
  GameObject* gameObject = nullptr;
};

/// A behaviour attached to a game object. Hooks are virtuals with empty defaults.
class Component : public Object {
 public:
  /// Components are destroyed with their object; there is no separate removal hook.
  ~Component() override;

  /// Object this component is attached to.
  GameObject* gameObject() const { return owner_; }
  /// Transform of that object.
  Transform* transform() const;
  /// Registered type name ("Server", "Rigidbody" ...).
  virtual std::string_view TypeName() const = 0;
  /// One address per registered type: a type test without comparing names (see IsA).
  virtual const void* TypeKey() const = 0;
  /// Whether the per-frame hook runs (like a behaviour's enabled flag).
  bool enabled = true;

  /// Creation: once, before the first frame, the first time the object is active.
  virtual void OnCreate() {}
  /// Every frame while active.
  virtual void Update() {}
  /// After a camera on this object has rendered a frame.
  virtual void OnPostRender() {}
  /// The app was paused (true) or resumed (false).
  virtual void OnApplicationPause(bool /*paused*/) {}
  /// Every physics step while touching another body.
  virtual void OnCollisionStay(const Collision& /*other*/) {}
  /// When a contact of the last step ended.
  virtual void OnCollisionExit(const Collision& /*other*/) {}
  /// Every physics step while another collider overlaps this trigger.
  virtual void OnTriggerStay(const Collision& /*other*/) {}
  /// Every frame while a pointer pressed on this element stays down.
  virtual void OnPointerDrag() {}
  /// After SetActive on the object or on one of its parents: its active-in-hierarchy state
  /// may have changed (a switch that changes nothing calls nothing).
  virtual void OnActiveChanged_() {}
  /// Engine-side: a camera-like component makes its object receive OnPostRender. A fixed
  /// property of the type: the scene reads it once per hierarchy change.
  virtual bool RendersFrames_() const { return false; }
  /// Engine-side: whether the type has a per-frame hook of its own (RD_COMPONENT answers).
  virtual bool UpdatesEachFrame_() const { return true; }
  /// Engine-side: copies state that is not a reflected field, after the fields.
  virtual void CopyFrom_(const Component& /*original*/) {}

  /// Starts a routine owned by this component.
  void StartRoutine(Routine routine);
  /// Starts a registered routine of this component by its name; false if unknown.
  bool StartRoutine(std::string_view name);
  /// Stops every routine of this component; not from inside one of them, whose body would be
  /// destroyed while it runs.
  void StopAllRoutines();

  /// The engine running this component's scene.
  Engine& engine() const;
  /// The scene this component lives in.
  Scene& scene() const;

  // Engine-private.
  /// Engine-side: ties the component to its object as it is added.
  void Attach_(GameObject* owner) { owner_ = owner; }
  /// Engine-side: OnCreate has run.
  bool created_ = false;
  /// Engine-side: removed at this frame's end; skipped by the frame's lists meanwhile.
  bool removed_ = false;

 private:
  GameObject* owner_ = nullptr;
};

/// An object of the scene: name, tag, active flag, transform, components, children.
class GameObject : public Object {
 public:
  /// An active object at the origin, outside any scene until adopted.
  explicit GameObject(std::string name = "GameObject");
  /// Destroys the children first, then the components.
  ~GameObject() override;

  /// The name Find looks for; need not be unique.
  std::string name;
  /// The tag FindWithTag looks for; empty for none.
  std::string tag;

  /// Own active flag.
  bool activeSelf() const { return active_; }
  /// Sets the own active flag; newly active components get their creation hook.
  void SetActive(bool active);
  /// Active when it and all its parents are.
  bool activeInHierarchy() const { return activeInHierarchy_; }
  /// True for templates: never updated, drawn or found.
  bool isTemplate() const;

  /// The object's transform, part of the object.
  Transform* transform() { return &transform_; }
  /// The same, read-only.
  const Transform* transform() const { return &transform_; }
  /// Scene that holds this object (live or as a template).
  Scene* scene() const { return scene_; }

  /// Adds a component; the object takes ownership.
  Component* AddComponent(std::unique_ptr<Component> c);
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    return static_cast<T*>(AddComponent(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  /// First component of type T, or null.
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  /// First component of exactly the registered type T, or null. A compare of type keys, for
  /// final types that a walk over the whole scene asks for every frame: dynamic_cast there
  /// is most of the walk's time.
  template <class T>
  T* GetExact() const {
    static_assert(std::is_final_v<T>, "a subclass would be missed: GetExact is for final types");
    for (auto& c : components_)
      if (c->TypeKey() == &T::kTypeKey) return static_cast<T*>(c.get());
    return nullptr;
  }
  /// First component of type T on this object or below (depth first).
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !active_) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto& ch : children_)
      if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  /// Components in order of addition.
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  /// Child objects in order.
  const std::vector<std::unique_ptr<GameObject>>& children() const { return children_; }
  /// Parent object, or null.
  GameObject* parent() const { return parent_; }
  /// Compares the tag.
  bool CompareTag(std::string_view t) const { return tag == t; }

  /// Engine-side: a count that moves whenever any object is activated or deactivated, gains
  /// a component, or joins or leaves a hierarchy. Walks over the active objects keep what
  /// they found while it stands still.
  static std::uint64_t HierarchyVersion_() { return hierarchyVersion_; }
  /// Engine-side: moves the hierarchy count on. Not for a scene built ahead on another thread:
  /// it joins no walk until it is loaded, and the count belongs to the thread that runs the game.
  static void HierarchyChanged_() {
    if (!DeferredHandles::Recording()) ++hierarchyVersion_;
  }

  // Engine-private: hierarchy surgery used by Scene and Transform.
  /// Engine-side: takes `child` as the last child, in this object's scene.
  void AdoptChild_(std::unique_ptr<GameObject> child);
  /// Engine-side: room for `n` components, made before a copy adds them one by one.
  void ReserveComponents_(std::size_t n) { components_.reserve(n); }
  /// Engine-side: room for `n` children, likewise.
  void ReserveChildren_(std::size_t n) { children_.reserve(n); }
  /// Engine-side: hands out `child` and its subtree; null when it is not a child.
  std::unique_ptr<GameObject> ReleaseChild_(GameObject* child);
  /// Engine-side: sets the scene (and template flag) of this object and everything below.
  void SetScene_(Scene* s, bool isTemplate);
  /// Engine-side: Destroy was asked for; removal comes at the frame's end.
  bool removalPending_ = false;

 private:
  friend class Transform;
  // Works the cached hierarchy flag out again here and below, after an own flag or a
  // parent changed: it is read per component per frame, a walk up the parents each time was dear.
  void RefreshActiveInHierarchy_();
  bool active_ = true;
  bool activeInHierarchy_ = true;
  static inline std::uint64_t hierarchyVersion_ = 0;
  bool template_ = false;
  Scene* scene_ = nullptr;
  GameObject* parent_ = nullptr;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<std::unique_ptr<GameObject>> children_;
};

/// Whether a component is of the registered type C (exactly, not a subclass).
template <class C>
bool IsA(const Component& c) {
  return c.TypeKey() == &C::kTypeKey;
}

}  // namespace rd
