#pragma once
// A piece of the destroyed-ball effect: blown apart once, stays until the effect goes.
#include "platform/scene/registry.h"

class DestroySpereControl : public rd::Component {
  RD_COMPONENT(DestroySpereControl)
 public:
  void OnCreate() override;
};
