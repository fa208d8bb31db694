#pragma once
// A loaded scene: live objects, templates kept apart, deferred removal,
// pending creation hooks and the timed routines of its components.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/scene/object.h"

namespace rd {

class Engine;

/// The objects of one scene and the bookkeeping of their lifecycles.
class Scene {
 public:
  /// An empty scene of `engine`; the factory fills it.
  Scene(Engine& engine, std::string name);
  /// Frees the routines first, then the objects and templates.
  ~Scene();

  /// The scene's name ("Main").
  const std::string& name() const { return name_; }
  /// The engine that runs this scene.
  Engine& engine() const { return engine_; }

  /// Creates an empty live object at the root (or under `parent`).
  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  /// Creates an empty template object (kept apart from the live scene).
  GameObject* CreateTemplate(std::string name);
  /// Takes an object built elsewhere as a live root or as a template root.
  GameObject* Adopt(std::unique_ptr<GameObject> obj, bool asTemplate);

  /// First active live object with this name, or null.
  GameObject* Find(std::string_view name) const;
  /// First active live object with this tag, or null.
  GameObject* FindWithTag(std::string_view tag) const;
  /// Every active live object with this tag.
  std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;

  /// Copies `original` (live object or template) with its whole hierarchy as a
  /// new live root at a world position and rotation. References that point inside
  /// the copied hierarchy are remapped to the copies; outward ones stay.
  GameObject* Clone(const GameObject& original, const Vector3& position, const Quaternion& rotation);
  /// Clone keeping the original's own local placement.
  GameObject* Clone(const GameObject& original);

  /// Asks for removal of an object and its children at the end of the frame.
  void Destroy(GameObject* obj);

  /// Calls `fn` for every live object, depth first (active or not).
  void ForEachObject(const std::function<void(GameObject&)>& fn) const;
  /// Live root objects.
  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  /// Template roots.
  const std::vector<std::unique_ptr<GameObject>>& templates() const { return templates_; }

  // Engine-private: frame phases.
  /// Engine-side: `obj` gets its creation hooks in the next creation phase.
  void QueueCreation_(GameObject* obj);
  /// Engine-side: hands out a root (live or template) and its subtree; null when it is not one.
  std::unique_ptr<GameObject> DetachRoot_(GameObject* obj);
  /// Engine-side: the frame phase that runs OnCreate of everything queued.
  void RunPendingCreations_();
  /// Engine-side: the frame phase that runs Update and fills the frame's component lists.
  void RunUpdates_();
  /// Engine-side: the frame phase that resumes routines whose wait has ended.
  void RunRoutines_();
  /// Engine-side: the frame phase that deletes what Destroy asked for.
  void ApplyRemovals_();
  /// Engine-side: OnApplicationPause of every created, enabled component.
  void NotifyPause_(bool paused);
  /// Engine-side: OnPostRender of objects with a camera.
  void NotifyRendered_();
  /// Engine-side: keeps and resumes a routine of `owner`.
  void AddRoutine_(Component* owner, Routine::Handle h);
  /// Engine-side: stops every routine of `owner`.
  void StopRoutines_(Component* owner);
  /// Engine-side: routines kept (tests read it).
  std::size_t RoutineCount_() const { return routines_.size(); }

  // Engine-side: a scene built ahead on another thread (Engine::PrepareScene).
  /// Engine-side: the loader set `ref` to `target` while the handles were recorded; they are
  /// set again once the objects have their real slots.
  void NoteReference_(Ref<Object>* ref, Object* target) { references_.push_back({ref, target}); }
  /// Engine-side: how to tell whether what the scene was built from is still what a load
  /// would build it from (the loader's file check).
  void SetUpToDate_(std::function<bool()> check) { upToDate_ = std::move(check); }
  /// Engine-side: whether a scene built ahead is still what a load would build; true when
  /// nothing was set.
  bool UpToDate_() const { return !upToDate_ || upToDate_(); }
  /// Engine-side: gives a scene built ahead its real handles, on the thread that runs it,
  /// as the load that takes it: references and queued creations are set again.
  void FinishBuiltAhead_(DeferredHandles& handles);
  /// Engine-side: the created, enabled components of the registered type C (as IsA<C>) on
  /// active objects, as this frame's per-frame phase found them, less those removed since.
  /// Systems that run later in the frame (drawing, sound) use it instead of walking the
  /// whole scene again; it reads the type keys kept with the list, not the components.
  template <class C>
  void FrameComponentsOf_(std::vector<C*>& out) const {
    out.clear();
    for (std::size_t i = 0; i < frameKeys_.size(); ++i)
      if (frameKeys_[i] == &C::kTypeKey) out.push_back(static_cast<C*>(frameComponents_[i]));
  }

  /// Engine-side: a component of an active object, with what the frame asks of its type.
  struct ActiveComponent_ {
    /// The component.
    Component* component;
    /// Its TypeKey().
    const void* key;
    /// Whether its type has a per-frame hook.
    bool updates;
    /// Whether its type renders frames (a camera).
    bool renders;
  };

 private:
  struct RunningRoutine {
    Ref<Component> owner;
    Component* ownerRaw;
    Routine::Handle handle;
  };
  void RefreshActiveComponents() const;

  Engine& engine_;
  std::string name_;
  std::vector<std::unique_ptr<GameObject>> roots_;
  std::vector<std::unique_ptr<GameObject>> templates_;
  std::vector<Ref<GameObject>> pendingCreation_;
  std::vector<std::pair<Ref<Object>*, Object*>> references_;  // of a scene built ahead
  std::function<bool()> upToDate_;
  std::vector<Ref<GameObject>> pendingRemoval_;
  std::vector<RunningRoutine> routines_;
  std::vector<Component*> frameComponents_;
  std::vector<const void*> frameKeys_;      // TypeKey() of each of frameComponents_
  std::vector<Component*> frameRenderers_;  // those of frameComponents_ that render frames
  std::vector<Component*> frameUpdaters_;   // those with a per-frame hook, during the phase
  // Every component of an active object, in walk order, as of a hierarchy version.
  mutable std::vector<ActiveComponent_> activeComponents_;
  mutable std::uint64_t activeComponentsVersion_ = 0;
  mutable bool activeComponentsValid_ = false;
};

}  // namespace rd
