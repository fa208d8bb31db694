#pragma once
// A crystal on a segment: tumbles every frame, collected once when the ball passes through.
#include "platform/scene/registry.h"

class CristalControl : public rd::Component {
  RD_COMPONENT(CristalControl)
 public:
  /// The manager object, found by name at creation.
  rd::Ref<rd::GameObject> Manager;

 private:
  [[maybe_unused]] bool CheckStay = false;

 public:
  /// Degrees counter of the spin, +1 every frame.
  float angle = 0.0f;
  /// The world rotation at creation.
  rd::Quaternion OriginRotation{};

  void OnCreate() override;
  void Update() override;
  void OnTriggerStay(const rd::Collision& other) override;

 private:
  // The trigger can report in several steps of one frame before the removal.
  bool collected_ = false;
};
