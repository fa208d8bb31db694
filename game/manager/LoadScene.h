#pragma once
#include "platform/scene/registry.h"

/// On the loading scene's camera: each rendered frame loads the game scene.
class LoadScene : public rd::Component {
  RD_COMPONENT(LoadScene)
 public:
  void OnPostRender() override;
};
