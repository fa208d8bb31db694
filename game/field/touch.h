#pragma once
// The look and the points of a touched ring piece, shared by the colour segment and
// the trampoline, which differ only in what they carry.
#include "platform/scene/object.h"

namespace rd {
class Material;
}

namespace field {

/// The untouched look: the piece's material, tinted in its own copy with the run's colour.
void UntouchedLook(rd::GameObject& piece, rd::GameObject& manager, rd::Material* material);

/// A counted touch of `piece`: touched look, then the penalty or the scoring, the ring
/// burst when this touch completes it, the sound, and the scoring flag set.
void Touched(rd::GameObject& piece, rd::GameObject& manager, bool& DoubleToching, int& CheckDestroyInt,
             const rd::Ref<rd::GameObject>& ExplosionSegment);

/// The ball's contact with `piece` began: the ball is told which piece it met and decides
/// whether the touch counts.
void HandToBall(rd::GameObject& piece);

/// Three waits of 1 s of game time, then the object removes itself.
rd::Routine RemoveAfterThreeSeconds(rd::GameObject* self);

}  // namespace field
