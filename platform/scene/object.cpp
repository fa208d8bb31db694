/*
 * Works out world placement by walking up the parent pointers on each query, since only local
 * values are stored, and moves objects between owners. Ownership runs downward through unique_ptr
 * lists, children in an object and roots or templates in a scene, while parent_ is a plain back
 * pointer. A change of activity, components or parent moves the hierarchy count, so the scene
 * redoes its cached walk, and a change of activity or parent also refreshes the cached activity
 * flags. OnCreate isn't run here: objects are queued for the scene's creation pass.
 */
#include "platform/scene/object.h"

#include <algorithm>
#include <cassert>

#include "platform/scene/engine.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene.h"

namespace rd {

// --- Transform -----------------------------------------------------------------

Transform* Transform::parent() const { return owner_->parent_ ? &owner_->parent_->transform_ : nullptr; }

Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  for (Transform* p = parent(); p; p = p->parent()) s = s.Scaled(p->localScale_);
  return s;
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
  // Scale, then rotation, then translation, then the parent's own mapping. Unrotated at x = 5 with
  // scale 2, local x = 1 lands at 7 in the parent's space.
  Vector3 p = localPosition_ + localRotation_ * local.Scaled(localScale_);
  return parent() ? parent()->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
  // Undoes TransformPoint in reverse, so the outermost parent is undone first.
  Vector3 inParent = parent() ? parent()->InverseTransformPoint(world) : world;
  Vector3 d = localRotation_.Inverse() * (inParent - localPosition_);
  // A zero scale flattens its axis and has no inverse; 0 keeps infinities and NaN out of the
  // result.
  auto safe = [](float v, float s) { return s == 0.0f ? 0.0f : v / s; };
  return {safe(d.x, localScale_.x), safe(d.y, localScale_.y), safe(d.z, localScale_.z)};
}

Vector3 Transform::position() const { return parent() ? parent()->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(const Vector3& p) { localPosition_ = parent() ? parent()->InverseTransformPoint(p) : p; }

Quaternion Transform::rotation() const { return parent() ? parent()->rotation() * localRotation_ : localRotation_; }

void Transform::SetRotation(const Quaternion& q) {
  // World rotation is parent * local, so the parent's inverse goes on the left. Normalizing keeps
  // rounding errors from building up.
  localRotation_ = parent() ? (parent()->rotation().Inverse() * q).Normalized() : q;
}

void Transform::Rotate(const Vector3& axis, float degrees) {
  localRotation_ = (localRotation_ * Quaternion::AngleAxis(degrees, axis)).Normalized();
}

int Transform::childCount() const { return static_cast<int>(owner_->children_.size()); }

// An index out of range throws: at() checks it, and a negative one becomes a huge size_t.
Transform* Transform::GetChild(int i) const { return owner_->children_.at(static_cast<std::size_t>(i))->transform(); }

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  GameObject* self = owner_;
  GameObject* target = newParent ? newParent->owner_ : nullptr;
  if (self->parent_ == target) return;
  // Read before detaching, because these walk the current parents.
  Vector3 worldPos = position();
  Quaternion worldRot = rotation();
  Vector3 worldScale = lossyScale();

  // Holds the only ownership between the two hierarchies. Releasing leaves scene_ and template_
  // set, and the root branch below relies on both.
  std::unique_ptr<GameObject> holder =
      self->parent_ ? self->parent_->ReleaseChild_(self) : self->scene_->DetachRoot_(self);
  assert(holder && "object not found in its hierarchy");
  if (target) {
    target->AdoptChild_(std::move(holder));
  } else {
    self->scene_->Adopt(std::move(holder), self->template_);
  }
  if (worldPositionStays) {
    SetPosition(worldPos);
    SetRotation(worldRot);
    // Divides out the new parent's scale: world scale 6 under a parent of scale 3 becomes local
    // scale 2.
    Vector3 ps = parent() ? parent()->lossyScale() : Vector3{1, 1, 1};
    auto safe = [](float v, float s) { return s == 0.0f ? 0.0f : v / s; };
    localScale_ = {safe(worldScale.x, ps.x), safe(worldScale.y, ps.y), safe(worldScale.z, ps.z)};
  }
}

// --- Component -----------------------------------------------------------------

Component::~Component() = default;

Transform* Component::transform() const { return owner_->transform(); }

Engine& Component::engine() const { return owner_->scene()->engine(); }

Scene& Component::scene() const { return *owner_->scene(); }

void Component::StartRoutine(Routine routine) {
  // The body has already run up to its first wait, so one that never waits is finished here and
  // its frame is freed with `routine`. Otherwise the scene takes over the frame.
  if (routine.Done()) return;
  scene().AddRoutine_(this, routine.Release());
}

bool Component::StartRoutine(std::string_view name) {
  const TypeInfo* info = ComponentRegistry::Find(TypeName());
  if (!info) return false;
  auto it = info->routines.find(name);
  if (it == info->routines.end()) return false;
  StartRoutine(it->second(this));
  return true;
}

void Component::StopAllRoutines() { scene().StopRoutines_(this); }

// --- GameObject ----------------------------------------------------------------

GameObject::GameObject(std::string n) : name(std::move(n)), transform_(this) {}

GameObject::~GameObject() {
  // Children first, then components, so no component outlives its object.
  children_.clear();
  components_.clear();
}

void GameObject::RefreshActiveInHierarchy_() {
  // Trusts the parent's cached flag, so refreshing must go from the top down.
  const bool now = active_ && (!parent_ || parent_->activeInHierarchy_);
  if (now == activeInHierarchy_) return;  // then nothing below changes either
  activeInHierarchy_ = now;
  for (auto& ch : children_) ch->RefreshActiveInHierarchy_();
}

bool GameObject::isTemplate() const { return template_; }

namespace {
void NotifyActiveChanged(GameObject& o) {
  for (auto& c : o.components()) c->OnActiveChanged_();
  for (auto& ch : o.children()) NotifyActiveChanged(*ch);
}
}  // namespace

void GameObject::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  HierarchyChanged_();
  RefreshActiveInHierarchy_();
  // Comes after the whole subtree is refreshed, so hooks see settled flags.
  NotifyActiveChanged(*this);
  // Under an inactive parent nothing is queued; activating that parent later queues the parent,
  // and the creation walk reaches down here.
  if (active && scene_ && !template_ && activeInHierarchy()) scene_->QueueCreation_(this);
}

Component* GameObject::AddComponent(std::unique_ptr<Component> c) {
  c->Attach_(this);
  components_.push_back(std::move(c));
  HierarchyChanged_();
  Component* raw = components_.back().get();
  // Queues the whole object; components already marked created_ are passed over, so their OnCreate
  // doesn't run again.
  if (scene_ && !template_ && activeInHierarchy()) scene_->QueueCreation_(this);
  return raw;
}

void GameObject::AdoptChild_(std::unique_ptr<GameObject> child) {
  // Must precede the refresh, which reads the new parent's flag.
  child->parent_ = this;
  HierarchyChanged_();
  child->RefreshActiveInHierarchy_();
  child->SetScene_(scene_, template_);
  children_.push_back(std::move(child));
}

std::unique_ptr<GameObject> GameObject::ReleaseChild_(GameObject* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](auto& p) { return p.get() == child; });
  if (it == children_.end()) return nullptr;
  // Moved out before the erase, which would otherwise delete the child.
  auto out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  HierarchyChanged_();
  out->RefreshActiveInHierarchy_();
  return out;
}

void GameObject::SetScene_(Scene* s, bool isTemplate) {
  scene_ = s;
  template_ = isTemplate;
  for (auto& ch : children_) ch->SetScene_(s, isTemplate);
}

}  // namespace rd
