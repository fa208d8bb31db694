/*
 * Lists the Camera settings exposed to reflection, from view to clipping.
 */
#include "platform/render/camera.h"

namespace rd {
REFLECT_COMPONENT(Camera) {
  FIELD(fieldOfView);
  FIELD(backgroundTop);
  FIELD(backgroundBottom);
  FIELD(nearClip);
  FIELD(farClip);
}
}  // namespace rd
