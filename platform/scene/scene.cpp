#include "platform/scene/scene.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "platform/core/log.h"
#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

namespace rd {

Scene::Scene(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}

Scene::~Scene() {
  for (auto& r : routines_) r.handle.destroy();
  routines_.clear();
  roots_.clear();
  templates_.clear();
}

GameObject* Scene::CreateObject(std::string name, GameObject* parent) {
  auto obj = std::make_unique<GameObject>(std::move(name));
  GameObject* raw = obj.get();
  if (parent) {
    parent->AdoptChild_(std::move(obj));
    if (!parent->isTemplate() && raw->activeInHierarchy()) QueueCreation_(raw);
  } else {
    Adopt(std::move(obj), false);
  }
  return raw;
}

GameObject* Scene::CreateTemplate(std::string name) {
  return Adopt(std::make_unique<GameObject>(std::move(name)), true);
}

GameObject* Scene::Adopt(std::unique_ptr<GameObject> obj, bool asTemplate) {
  GameObject* raw = obj.get();
  raw->SetScene_(this, asTemplate);
  (asTemplate ? templates_ : roots_).push_back(std::move(obj));
  GameObject::HierarchyChanged_();
  if (!asTemplate && raw->activeSelf()) QueueCreation_(raw);
  return raw;
}

std::unique_ptr<GameObject> Scene::DetachRoot_(GameObject* obj) {
  for (auto* list : {&roots_, &templates_}) {
    auto it = std::find_if(list->begin(), list->end(), [&](auto& p) { return p.get() == obj; });
    if (it != list->end()) {
      auto out = std::move(*it);
      list->erase(it);
      GameObject::HierarchyChanged_();
      return out;
    }
  }
  return nullptr;
}

namespace {

template <class Fn>
bool VisitActive(const GameObject& o, Fn& fn) {
  if (!o.activeSelf()) return false;
  if (fn(o)) return true;
  for (auto& ch : o.children())
    if (VisitActive(*ch, fn)) return true;
  return false;
}

void VisitAll(GameObject& o, const std::function<void(GameObject&)>& fn) {
  fn(o);
  for (auto& ch : o.children()) VisitAll(*ch, fn);
}

}  // namespace

GameObject* Scene::Find(std::string_view name) const {
  GameObject* found = nullptr;
  auto fn = [&](const GameObject& o) {
    if (o.name == name) found = const_cast<GameObject*>(&o);
    return found != nullptr;
  };
  for (auto& r : roots_)
    if (VisitActive(*r, fn)) break;
  return found;
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
  GameObject* found = nullptr;
  auto fn = [&](const GameObject& o) {
    if (o.tag == tag) found = const_cast<GameObject*>(&o);
    return found != nullptr;
  };
  for (auto& r : roots_)
    if (VisitActive(*r, fn)) break;
  return found;
}

std::vector<GameObject*> Scene::FindAllWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  auto fn = [&](const GameObject& o) {
    if (o.tag == tag) out.push_back(const_cast<GameObject*>(&o));
    return false;
  };
  for (auto& r : roots_) VisitActive(*r, fn);
  return out;
}

void Scene::ForEachObject(const std::function<void(GameObject&)>& fn) const {
  for (auto& r : roots_) VisitAll(*r, fn);
}

// --- cloning -------------------------------------------------------------------

namespace {

// What a clone copied, in the order it was copied: originals and their copies (objects and
// components), and for each component its type. A tower's ring is about 150 objects and
// components; a flat list sorted once beats a hash map's node per entry.
struct CloneMap {
  struct Pair {
    const Object* from;
    Object* to;
    bool operator<(const Pair& o) const { return from < o.from; }
  };
  struct ComponentPair {
    const Component* from;
    Component* to;
    const TypeInfo* info;
  };
  std::vector<Pair> pairs;
  std::vector<ComponentPair> components;

  void Sort() { std::sort(pairs.begin(), pairs.end()); }
  Object* Find(const Object* target) const {
    auto it = std::lower_bound(pairs.begin(), pairs.end(), Pair{target, nullptr});
    return it != pairs.end() && it->from == target ? it->to : nullptr;
  }
};

// The type of a component (the registry's lookup), with the last few types remembered: a
// clone meets the same handful of types over and over.
class TypeCache {
 public:
  const TypeInfo* Of(const Component& c) {
    const void* key = c.TypeKey();
    for (const Entry& e : entries_)
      if (e.key == key) return e.info;
    const TypeInfo* info = ComponentRegistry::Of(c);
    entries_[next_] = {key, info};
    next_ = (next_ + 1) % entries_.size();
    return info;
  }

 private:
  struct Entry {
    const void* key = nullptr;
    const TypeInfo* info = nullptr;
  };
  std::array<Entry, 8> entries_{};
  std::size_t next_ = 0;
};

// Objects and components are made in the same order as ever (an object, its components,
// then its children), so they take the same handles.
std::unique_ptr<GameObject> CopyHierarchy(const GameObject& src, CloneMap& map, TypeCache& types) {
  auto copy = std::make_unique<GameObject>(src.name);
  copy->tag = src.tag;
  copy->SetActive(src.activeSelf());
  Transform* t = copy->transform();
  t->SetLocalPosition(src.transform()->localPosition());
  t->SetLocalRotation(src.transform()->localRotation());
  t->SetLocalScale(src.transform()->localScale());
  map.pairs.push_back({&src, copy.get()});
  copy->ReserveComponents_(src.components().size());
  for (auto& c : src.components()) {
    const TypeInfo* info = types.Of(*c);
    assert(info && "component type not registered");
    Component* nc = copy->AddComponent(info->create());
    nc->enabled = c->enabled;
    map.pairs.push_back({c.get(), nc});
    map.components.push_back({c.get(), nc, info});
  }
  copy->ReserveChildren_(src.children().size());
  for (auto& ch : src.children()) copy->AdoptChild_(CopyHierarchy(*ch, map, types));
  return copy;
}

void CopyValue(const FieldType& type, const void* from, void* to, const CloneMap& map) {
  switch (type.kind) {
    case FieldKind::Bool: *static_cast<bool*>(to) = *static_cast<const bool*>(from); break;
    case FieldKind::Int: *static_cast<int*>(to) = *static_cast<const int*>(from); break;
    case FieldKind::Int64: *static_cast<std::int64_t*>(to) = *static_cast<const std::int64_t*>(from); break;
    case FieldKind::Float: *static_cast<float*>(to) = *static_cast<const float*>(from); break;
    case FieldKind::String: *static_cast<std::string*>(to) = *static_cast<const std::string*>(from); break;
    case FieldKind::OptionalString:
      *static_cast<std::optional<std::string>*>(to) = *static_cast<const std::optional<std::string>*>(from);
      break;
    case FieldKind::Vector2: *static_cast<Vector2*>(to) = *static_cast<const Vector2*>(from); break;
    case FieldKind::Vector3: *static_cast<Vector3*>(to) = *static_cast<const Vector3*>(from); break;
    case FieldKind::Color: *static_cast<Color*>(to) = *static_cast<const Color*>(from); break;
    case FieldKind::Rotation: *static_cast<Quaternion*>(to) = *static_cast<const Quaternion*>(from); break;
    case FieldKind::Material: *static_cast<Material**>(to) = *static_cast<Material* const*>(from); break;
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
      // Every Ref<T> has the same layout; remap targets inside the copy.
      Object* target = static_cast<const Ref<Object>*>(from)->GetObject_();
      Object* inside = target ? map.Find(target) : nullptr;
      static_cast<Ref<Object>*>(to)->SetObject_(inside ? inside : target);
      break;
    }
    case FieldKind::Array:
      for (int i = 0; i < type.length; ++i)
        CopyValue(*type.element, static_cast<const char*>(from) + i * type.stride,
                  static_cast<char*>(to) + i * type.stride, map);
      break;
  }
}

}  // namespace

GameObject* Scene::Clone(const GameObject& original) {
  // Kept between clones (a tower clones hundreds in one go). Copying runs no game code (the
  // copies' hooks come in the creation phase), so clones never nest and one set will do.
  static thread_local CloneMap map;
  static thread_local TypeCache types;
  map.pairs.clear();
  map.components.clear();
  std::unique_ptr<GameObject> copy = CopyHierarchy(original, map, types);
  map.Sort();
  for (auto& [from, to, info] : map.components) {
    for (const FieldInfo& f : info->fields)
      CopyValue(f.type, f.address(const_cast<Component*>(from)), f.address(to), map);
    to->CopyFrom_(*from);
  }
  // A template's position is relative to nothing: clones start from the world values.
  copy->transform()->SetLocalPosition(original.transform()->position());
  copy->transform()->SetLocalRotation(original.transform()->rotation());
  copy->transform()->SetLocalScale(original.transform()->lossyScale());
  return Adopt(std::move(copy), false);
}

GameObject* Scene::Clone(const GameObject& original, const Vector3& position, const Quaternion& rotation) {
  GameObject* copy = Clone(original);
  copy->transform()->SetLocalPosition(position);
  copy->transform()->SetLocalRotation(rotation);
  return copy;
}

// --- lifecycle phases -------------------------------------------------------------

void Scene::QueueCreation_(GameObject* obj) { pendingCreation_.emplace_back(obj); }

void Scene::FinishBuiltAhead_(DeferredHandles& handles) {
  handles.Assign();
  for (auto& [ref, target] : references_) ref->SetObject_(target);
  references_.clear();
  references_.shrink_to_fit();
  upToDate_ = nullptr;
  // What was queued is the live roots, as they were adopted: queue them again by their real handles.
  pendingCreation_.clear();
  for (auto& r : roots_)
    if (r->activeSelf()) pendingCreation_.emplace_back(r.get());
  GameObject::HierarchyChanged_();
}

namespace {
void CollectUncreated(const GameObject& o, std::vector<Component*>& out) {
  if (!o.activeSelf()) return;
  for (auto& c : o.components())
    if (!c->created_) out.push_back(c.get());
  for (auto& ch : o.children()) CollectUncreated(*ch, out);
}
}  // namespace

void Scene::RunPendingCreations_() {
  // Hooks may clone or activate more objects; those run in this same pass. One list for
  // every root: a level's first frame queues a hundred and more (its rings' pieces).
  std::vector<Component*> todo;
  for (std::size_t i = 0; i < pendingCreation_.size(); ++i) {
    GameObject* root = pendingCreation_[i].get();
    if (!root || root->isTemplate() || !root->activeInHierarchy()) continue;
    todo.clear();
    CollectUncreated(*root, todo);
    for (Component* c : todo) {
      Ref<Component> alive(c);
      if (!alive || c->created_ || !c->gameObject()->activeInHierarchy()) continue;
      c->created_ = true;
      c->OnCreate();
    }
  }
  pendingCreation_.clear();
}

namespace {
// Plain recursion: this runs over every active object whenever the hierarchy changed, and a
// std::function per object was a fifth of a ten-ring frame.
void CollectActive(const GameObject& o, std::vector<Scene::ActiveComponent_>& out) {
  if (!o.activeSelf()) return;
  for (auto& c : o.components()) out.push_back({c.get(), c->TypeKey(), c->UpdatesEachFrame_(), c->RendersFrames_()});
  for (auto& ch : o.children()) CollectActive(*ch, out);
}

}  // namespace

void Scene::RefreshActiveComponents() const {
  // The walk is redone only when the hierarchy changed; creation and the enabled flags
  // change freely and are read anew by the users of the list.
  if (activeComponentsValid_ && activeComponentsVersion_ == GameObject::HierarchyVersion_()) return;
  activeComponents_.clear();
  for (auto& r : roots_) CollectActive(*r, activeComponents_);
  activeComponentsVersion_ = GameObject::HierarchyVersion_();
  activeComponentsValid_ = true;
}

void Scene::RunUpdates_() {
  RefreshActiveComponents();
  frameComponents_.clear();
  frameKeys_.clear();
  frameRenderers_.clear();
  frameUpdaters_.clear();
  for (const ActiveComponent_& a : activeComponents_) {
    Component* c = a.component;
    if (!c->created_ || !c->enabled) continue;
    frameComponents_.push_back(c);
    frameKeys_.push_back(a.key);
    if (a.updates) frameUpdaters_.push_back(c);
    if (a.renders) frameRenderers_.push_back(c);
  }
  // Hooks may clone objects (never shrinking the list), so walk by index over what was found.
  // Components without a per-frame hook of their own are left out: most of a tower's are.
  const std::size_t count = frameUpdaters_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* c = frameUpdaters_[i];
    // Objects removed this frame still exist until its end; deactivated ones stop.
    if (c->enabled && c->gameObject()->activeInHierarchy()) c->Update();
  }
  frameUpdaters_.clear();
}

void Scene::NotifyPause_(bool paused) {
  RefreshActiveComponents();
  std::vector<Component*> list;
  for (const ActiveComponent_& a : activeComponents_)
    if (a.component->created_ && a.component->enabled) list.push_back(a.component);
  for (Component* c : list)
    if (Ref<Component>(c) && c->gameObject()->activeInHierarchy()) c->OnApplicationPause(paused);
}

void Scene::NotifyRendered_() {
  GameObject* lastCamera = nullptr;
  const std::size_t count = frameRenderers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Component* cam = frameRenderers_[i];
    if (cam->gameObject() == lastCamera || !cam->gameObject()->activeInHierarchy()) continue;
    lastCamera = cam->gameObject();
    for (auto& c : lastCamera->components())
      if (c->created_) c->OnPostRender();
  }
}

void Scene::AddRoutine_(Component* owner, Routine::Handle h) { routines_.push_back({Ref<Component>(owner), owner, h}); }

void Scene::StopRoutines_(Component* owner) {
  for (auto& r : routines_)
    if (r.ownerRaw == owner && r.handle) {
      r.handle.destroy();
      r.handle = {};
    }
}

void Scene::RunRoutines_() {
  const double now = engine_.time.time;
  const long long frame = engine_.time.frameCount;
  // Only routines that existed when the phase began run now, each at most once.
  const std::size_t count = routines_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Routine::Handle h = routines_[i].handle;
    if (!h) continue;
    Component* owner = routines_[i].owner.get();
    if (!owner || !owner->gameObject()->activeInHierarchy()) {
      h.destroy();
      routines_[i].handle = {};
      continue;
    }
    auto& p = h.promise();
    bool ready = p.wakeFrame >= 0 ? frame > p.wakeFrame : now >= p.wakeAt;
    if (!ready) continue;
    h.resume();
    // The resumed body may have started routines (growing the vector) or stopped this one.
    if (routines_[i].handle && routines_[i].handle.done()) {
      routines_[i].handle.destroy();
      routines_[i].handle = {};
    }
  }
  std::erase_if(routines_, [](const RunningRoutine& r) { return !r.handle; });
}

void Scene::Destroy(GameObject* obj) {
  if (!obj || obj->removalPending_) return;
  obj->removalPending_ = true;
  pendingRemoval_.emplace_back(obj);
}

namespace {
void MarkRemoved(GameObject& o, Scene& scene) {
  for (auto& c : o.components()) {
    scene.StopRoutines_(c.get());
    c->removed_ = true;
  }
  for (auto& ch : o.children()) MarkRemoved(*ch, scene);
}
}  // namespace

void Scene::ApplyRemovals_() {
  while (!pendingRemoval_.empty()) {
    auto batch = std::move(pendingRemoval_);
    pendingRemoval_.clear();
    for (auto& ref : batch)
      if (GameObject* obj = ref.get()) MarkRemoved(*obj, *this);
    // The frame's component lists must not keep pointers to what is deleted now.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < frameComponents_.size(); ++i) {
      if (frameComponents_[i]->removed_) continue;
      frameComponents_[kept] = frameComponents_[i];
      frameKeys_[kept] = frameKeys_[i];
      ++kept;
    }
    frameComponents_.resize(kept);
    frameKeys_.resize(kept);
    std::erase_if(frameRenderers_, [](Component* c) { return c->removed_; });
    for (auto& ref : batch) {
      GameObject* obj = ref.get();
      if (!obj) continue;  // already gone with a removed parent
      std::unique_ptr<GameObject> holder = obj->parent() ? obj->parent()->ReleaseChild_(obj) : DetachRoot_(obj);
      holder.reset();
    }
  }
  std::erase_if(routines_, [](const RunningRoutine& r) { return !r.handle; });
}

}  // namespace rd
