#include "platform/core/handle.h"

namespace rd {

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
  auto& s = Slots()[slot];
  s.object = nullptr;
  ++s.generation;
  FreeList().push_back(slot);
}

Object* HandleTable::Resolve(std::uint32_t slot, std::uint32_t generation) {
  auto& slots = Slots();
  if (slot == 0 || slot >= slots.size()) return nullptr;
  const Slot& s = slots[slot];
  return s.generation == generation ? s.object : nullptr;
}

std::uint32_t HandleTable::Generation(std::uint32_t slot) { return Slots()[slot].generation; }

}  // namespace rd
