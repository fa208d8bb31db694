#include "platform/core/handle.h"

#include <utility>

namespace rd {

namespace {
// The recording of this thread, if it records.
thread_local DeferredHandles* recording = nullptr;
thread_local DeferredHandles recorded;
}  // namespace

std::vector<HandleTable::Slot>& HandleTable::Slots() {
  // Slot 0 is never handed out, so a default handle always reads null.
  static std::vector<Slot> slots(1);
  return slots;
}

std::vector<std::uint32_t>& HandleTable::FreeList() {
  static std::vector<std::uint32_t> free;
  return free;
}

std::uint32_t HandleTable::Acquire(Object* o) {
  if (DeferredHandles* r = recording) {
    const auto index = static_cast<std::uint32_t>(r->objects_.size());
    r->objects_.push_back(o);
    r->events_.push_back({index, true});
    return DeferredHandles::kStandIn | index;
  }
  auto& slots = Slots();
  auto& free = FreeList();
  if (!free.empty()) {
    std::uint32_t s = free.back();
    free.pop_back();
    slots[s].object = o;
    return s;
  }
  slots.push_back({o, 1});
  return static_cast<std::uint32_t>(slots.size() - 1);
}

void HandleTable::Release(std::uint32_t slot) {
  if (slot & DeferredHandles::kStandIn) {
    // Removed while recorded: replayed in its place. Removed later (a built scene thrown
    // away unused): it never took a slot.
    if (DeferredHandles* r = recording; r && (slot & ~DeferredHandles::kStandIn) < r->objects_.size()) {
      r->objects_[slot & ~DeferredHandles::kStandIn] = nullptr;
      r->events_.push_back({slot & ~DeferredHandles::kStandIn, false});
    }
    return;
  }
  auto& s = Slots()[slot];
  s.object = nullptr;
  ++s.generation;
  FreeList().push_back(slot);
}

Object* HandleTable::Resolve(std::uint32_t slot, std::uint32_t generation) {
  auto& slots = Slots();
  if (slot == 0 || slot >= slots.size()) {
    if (!(slot & DeferredHandles::kStandIn) || !recording || generation != 1) return nullptr;
    const std::uint32_t index = slot & ~DeferredHandles::kStandIn;
    return index < recording->objects_.size() ? recording->objects_[index] : nullptr;
  }
  const Slot& s = slots[slot];
  return s.generation == generation ? s.object : nullptr;
}

std::uint32_t HandleTable::Generation(std::uint32_t slot) {
  return slot & DeferredHandles::kStandIn ? 1 : Slots()[slot].generation;
}

void DeferredHandles::Begin() {
  recorded = DeferredHandles();
  recording = &recorded;
  recording_ = true;
}

DeferredHandles DeferredHandles::End() {
  recording = nullptr;
  recording_ = false;
  return std::move(recorded);
}

void DeferredHandles::Assign() {
  std::vector<std::uint32_t> real(objects_.size(), 0);
  for (const Event& e : events_) {
    if (e.made) {
      // One removed since holds its slot only until its removal comes round.
      Object* o = objects_[e.index];
      real[e.index] = HandleTable::Acquire(o);
      if (o) o->slot_ = real[e.index];
    } else {
      HandleTable::Release(real[e.index]);
    }
  }
  objects_.clear();
  events_.clear();
}

}  // namespace rd
