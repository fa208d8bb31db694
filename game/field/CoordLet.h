#pragma once
// An obstacle: puts itself on one of the segment's three slots when first switched on,
// and may put a crystal on the next slot.
#include <array>

#include "platform/scene/registry.h"

class CoordLet : public rd::Component {
  RD_COMPONENT(CoordLet)
 public:
  /// This obstacle may place a crystal.
  bool CristalActive = false;
  /// The crystal it may place.
  rd::Ref<rd::GameObject> Cristal;
  /// The slot chosen, 0 to 2.
  int i = 0;
  std::array<float, 3> CoordX{0.0f, 0.0f, 0.0f};
  std::array<float, 3> CristalCoordX{0.0f, 0.0f, 0.0f};
  std::array<float, 3> CoordY{0.0f, 0.0f, 0.0f};
  std::array<float, 3> CristalCoordY{0.0f, 0.0f, 0.0f};

  void OnCreate() override;
};
