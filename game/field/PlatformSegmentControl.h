#pragma once
// A fragment of a broken floor: blown outward, falls through everything, gone after 3 s.
#include "platform/scene/registry.h"

class PlatformSegmentControl : public rd::Component {
  RD_COMPONENT(PlatformSegmentControl)
 public:
  void OnCreate() override;
  /// Three waits of 1 s of game time, then the fragment removes itself.
  rd::Routine DestroyCor();
};
