#pragma once
// The floor a second chance puts under the new ball: breaks, counts nothing.
#include "platform/scene/registry.h"

class SavePlatformControl : public rd::Component {
  RD_COMPONENT(SavePlatformControl)
 public:
  /// The floor fragment template.
  rd::Ref<rd::GameObject> PlatformSegment;

  void OnCollisionStay(const rd::Collision& other) override;

 private:
  bool broken_ = false;
};
