#pragma once
// The floor under a ring: breaks at the ball's first contact and passes the ring.
#include "platform/scene/registry.h"

class PlatformControl : public rd::Component {
  RD_COMPONENT(PlatformControl)
 public:
  /// The manager object, found by name at creation.
  rd::Ref<rd::GameObject> Manager;
  /// The floor fragment template.
  rd::Ref<rd::GameObject> PlatformSegment;

  void OnCreate() override;
  void OnCollisionStay(const rd::Collision& other) override;

 private:
  // Several physics steps can run before the removal at the end of the frame.
  bool broken_ = false;
};
