#pragma once
#include "platform/scene/registry.h"

namespace rd {

/// A camera: the view the frame is drawn from. Its object gets OnPostRender.
class Camera final : public Component {
  RD_COMPONENT(Camera)
 public:
  /// Vertical field of view in degrees.
  float fieldOfView = 60.0f;
  /// Clear colour at the top of the soft background.
  Color backgroundTop{0.52f, 0.72f, 0.97f, 1};
  /// Clear colour at the bottom, blended to the top.
  Color backgroundBottom{0.93f, 0.90f, 0.99f, 1};
  /// Nearest distance drawn, in world units.
  float nearClip = 0.1f;
  /// Farthest distance drawn, in world units.
  float farClip = 200.0f;
  /// Gives the camera's object its OnPostRender calls.
  bool RendersFrames_() const override { return true; }
};

}  // namespace rd
