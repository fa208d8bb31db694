#pragma once
// The burst of a floor, shared by the ring platform and the save platform.
#include "platform/scene/object.h"

namespace field {

/// Clones the fragment eight times at the floor's origin, turned by 45° each, then
/// removes the floor.
void BurstFloor(rd::GameObject& floor, const rd::Ref<rd::GameObject>& fragment);

/// A fragment's start: moved by physics, blown out from its own origin, passing
/// through everything.
void LooseFragment(rd::GameObject& fragment);

}  // namespace field
