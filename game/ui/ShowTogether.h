#pragma once
// Shows and hides other elements with its own object: a caption that belongs to a screen but
// must not be part of the screen's button (the game-over title goes with the restart button).
#include "platform/scene/registry.h"

class ShowTogether : public rd::Component {
  RD_COMPONENT(ShowTogether)
 public:
  /// The element set shown exactly when this object is set shown.
  rd::Ref<rd::GameObject> follower;
  void OnActiveChanged_() override;
};
