#pragma once
// Generation-checked handles: a reference to an object or component that can be
// removed reads as null after its removal, never as a dangling pointer.
#include <cstdint>
#include <vector>

namespace rd {

class Object;

/// Process-wide table of live engine objects, indexed by handle slot.
///
/// An object's slot is part of what the game does (physics orders contacts by handle, effects
/// seed on it), so objects made ahead of their time on another thread, a scene built for a
/// later load, must end up with the slots they would have had if made at that load: see
/// DeferredHandles.
class HandleTable {
 public:
  /// Registers an object; returns its slot.
  static std::uint32_t Acquire(Object* o);
  /// Frees a slot; every handle to it reads null from now on.
  static void Release(std::uint32_t slot);
  /// The live object in `slot` if its generation matches, else null.
  static Object* Resolve(std::uint32_t slot, std::uint32_t generation);
  /// Current generation of a slot.
  static std::uint32_t Generation(std::uint32_t slot);

 private:
  struct Slot {
    Object* object = nullptr;
    std::uint32_t generation = 1;
  };
  static std::vector<Slot>& Slots();
  static std::vector<std::uint32_t>& FreeList();
};

/// The objects one thread makes (and removes) while it records, without the table: each gets
/// a stand-in slot that only that thread resolves. Assign, later and on the thread that owns
/// the table, replays the makings and removals in their order, so every object takes exactly
/// the slot and generation it would have taken had it been made then.
class DeferredHandles {
 public:
  /// Stand-in slots have this bit; real ones never do.
  static constexpr std::uint32_t kStandIn = 0x80000000u;

  /// Starts recording on this thread.
  static void Begin();
  /// Stops recording on this thread and hands out what was recorded.
  static DeferredHandles End();
  /// Whether this thread is recording.
  static bool Recording() { return recording_; }

  DeferredHandles() = default;
  DeferredHandles(DeferredHandles&&) = default;
  DeferredHandles& operator=(DeferredHandles&&) = default;
  /// Gives every recorded object that is still there its real slot; once.
  void Assign();

 private:
  friend class HandleTable;
  struct Event {
    std::uint32_t index;
    bool made;  // made, else removed
  };
  std::vector<Object*> objects_;  // by stand-in index; null once removed
  std::vector<Event> events_;
  static inline thread_local bool recording_ = false;
};

/// Base of everything a handle can point at (game objects and components).
class Object {
 public:
  /// Takes a slot in the handle table.
  Object() : slot_(HandleTable::Acquire(this)) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  /// Frees the slot: every handle to this object reads null from now on.
  virtual ~Object() { HandleTable::Release(slot_); }
  /// Handle slot of this object.
  std::uint32_t HandleSlot() const { return slot_; }
  /// Generation of this object's slot.
  std::uint32_t HandleGeneration() const { return HandleTable::Generation(slot_); }
  /// Slot and generation in one number: names this object alone, never a later one in the
  /// same slot, so per-object caches can key on it.
  std::uint64_t HandleKey() const { return (static_cast<std::uint64_t>(slot_) << 32) | HandleGeneration(); }

 private:
  friend class DeferredHandles;
  std::uint32_t slot_;
};

/// A generation-checked reference to an Object of type T.
template <class T>
class Ref {
 public:
  /// A handle to nothing.
  Ref() = default;
  /// A handle to nothing, from `nullptr`.
  Ref(std::nullptr_t) {}
  /// A handle to `p` as it is now (null for null).
  Ref(T* p) {  // NOLINT: implicit from a pointer, like a plain reference field
    if (p) {
      slot_ = p->HandleSlot();
      generation_ = p->HandleGeneration();
    }
  }
  /// The object, or null when none was set or it has been removed.
  T* get() const { return static_cast<T*>(HandleTable::Resolve(slot_, generation_)); }
  /// The object; null when removed (check before use).
  T* operator->() const { return get(); }
  /// The object; only when it is known to be alive.
  T& operator*() const { return *get(); }
  /// Whether the object is still alive.
  explicit operator bool() const { return get() != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  /// Engine-side: the referenced object without a type, for cloning and loading.
  Object* GetObject_() const { return HandleTable::Resolve(slot_, generation_); }
  /// Engine-side: points at `o` (the caller checks its type).
  void SetObject_(Object* o) {
    slot_ = o ? o->HandleSlot() : 0;
    generation_ = o ? o->HandleGeneration() : 0;
  }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  std::uint32_t slot_ = 0;
  std::uint32_t generation_ = 0;
};

}  // namespace rd
