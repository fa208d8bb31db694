#pragma once
// A fragment of a completed ring: touched look, blown outward, gone after 3 s.
#include "platform/scene/registry.h"

class ExposionSegmentControl : public rd::Component {
  RD_COMPONENT(ExposionSegmentControl)
 public:
  /// The manager object, found by name at creation.
  rd::Ref<rd::GameObject> Manager;

  void OnCreate() override;
  /// Three waits of 1 s of game time, then the fragment removes itself.
  rd::Routine DestroyCor();
};
