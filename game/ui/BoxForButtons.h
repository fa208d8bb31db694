#pragma once
// Sizes the element's 2D box to the element's own rectangle.
#include "platform/scene/registry.h"

class BoxForButtons : public rd::Component {
  RD_COMPONENT(BoxForButtons)
 public:
  void OnCreate() override;
};
