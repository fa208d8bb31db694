#pragma once
// The drag surface: a held sideways drag turns the tower.
#include "platform/scene/registry.h"

class MoveAll : public rd::Component {
  RD_COMPONENT(MoveAll)
 public:
  /// The object turned: the root of the tower's rings.
  rd::Ref<rd::GameObject> all1;

  void OnPointerDrag() override;
};
