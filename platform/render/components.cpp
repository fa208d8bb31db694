/*
 * Registers the render components' settings for reflection, one block per component.
 */
#include "platform/render/components.h"

namespace rd {

REFLECT_COMPONENT(MeshFilter) {
  FIELD(shape);
  FIELD(radius);
  FIELD(innerRadius);
  FIELD(height);
  FIELD(angle);
  FIELD(size);
  FIELD(segments);
  FIELD(center);
}

REFLECT_COMPONENT(MeshRenderer) {
  // The tinted copy in own_ is not listed; CopyFrom_ carries it to clones.
  FIELD(material);
  FIELD(castShadows);
  FIELD(blobShadow);
}

REFLECT_COMPONENT(TrailRenderer) {
  FIELD(startColor);
  FIELD(endColor);
  FIELD(time);
  FIELD(startWidth);
  FIELD(endWidth);
}

REFLECT_COMPONENT(ParticleSystem) {
  // playing_, elapsed_ and playCount_ are left out as running state.
  FIELD(preset);
  FIELD(color);
  FIELD(count);
  FIELD(duration);
  FIELD(speed);
  FIELD(size);
  FIELD(playOnAwake);
}

REFLECT_COMPONENT(Light) {
  FIELD(color);
  FIELD(intensity);
  FIELD(ambient);
}

}  // namespace rd
