#pragma once
// The trampoline piece of a ring: scores like a colour segment, carries nothing.
#include "platform/scene/registry.h"

namespace rd {
class Material;
}

class Tramplin final : public rd::Component {
  RD_COMPONENT(Tramplin)
 public:
  /// The current contact has been reported to the ball.
  bool CheckStay = false;
  /// The scoring touch has happened; every further touch is penalised.
  bool DoubleToching = false;
  /// Touched at least once.
  bool TouchinSegment = false;
  /// The ring count at which this piece's scoring touch completes the ring.
  int CheckDestroyInt = 10;
  /// The manager object, found by name at creation.
  rd::Ref<rd::GameObject> Manager;
  /// The ring fragment template, cloned ten times on completion.
  rd::Ref<rd::GameObject> ExplosionSegment;
  /// The material of the untouched look.
  rd::Material* SegmentColorMaterial = nullptr;

  /// The ball's touch of this piece counts.
  void CheckSegment();

  void OnCreate() override;
  void OnCollisionStay(const rd::Collision& other) override;
  void OnCollisionExit(const rd::Collision& other) override;
  void Update() override;

 private:
  void CheckColorSegment();
  rd::Routine DestroyCor();
};
