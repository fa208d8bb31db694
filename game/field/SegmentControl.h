#pragma once
// A colour segment of a ring: its look, its obstacle and crystal, and the points of a touch.
#include <array>

#include "platform/scene/registry.h"

namespace rd {
class Material;
}

class SegmentControl final : public rd::Component {
  RD_COMPONENT(SegmentControl)
 public:
  /// Local x of the three crystal slots (filled by the crystal placement).
  std::array<float, 3> CristalCoordX{0.0f, 0.0f, 0.0f};
  /// Local y of the same slots.
  std::array<float, 3> CristalCoordY{0.0f, 0.0f, 0.0f};
  /// The current contact has been reported to the ball.
  bool CheckStay = false;
  /// The scoring touch has happened; every further touch is penalised.
  bool DoubleToching = false;
  /// Touched at least once: touched look, removed when the ring is complete.
  bool TouchinSegment = false;
  /// The ring count at which this segment's scoring touch completes the ring.
  int CheckDestroyInt = 10;
  /// The twelve obstacle children, inactive in the template.
  std::array<rd::Ref<rd::GameObject>, 12> Let{};
  /// The manager object, found by name at creation.
  rd::Ref<rd::GameObject> Manager;
  /// The ring fragment template, cloned ten times on completion.
  rd::Ref<rd::GameObject> ExplosionSegment;
  /// The crystal child, inactive in the template.
  rd::Ref<rd::GameObject> Cristal;
  /// The material of an untouched segment.
  rd::Material* SegmentColorMaterial = nullptr;

  /// The ball's touch of this segment counts.
  void CheckSegment();

  void OnCreate() override;
  void OnCollisionStay(const rd::Collision& other) override;
  void OnCollisionExit(const rd::Collision& other) override;
  void Update() override;

 private:
  [[maybe_unused]] rd::Color SegmentColor{};
  void CheckColorSegment();
  void LetCreate();
  void CristalActive();
  rd::Routine DestroyCor();
};
