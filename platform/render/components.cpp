#include "platform/render/components.h"

namespace rd {

REGISTER_COMPONENT(MeshFilter) {
  FIELD(shape);
  FIELD(radius);
  FIELD(innerRadius);
  FIELD(height);
  FIELD(angle);
  FIELD(size);
  FIELD(segments);
  FIELD(center);
}

REGISTER_COMPONENT(MeshRenderer) {
  FIELD(material);
  FIELD(castShadows);
}

REGISTER_COMPONENT(TrailRenderer) {
  FIELD(startColor);
  FIELD(endColor);
  FIELD(time);
  FIELD(startWidth);
  FIELD(endWidth);
}

REGISTER_COMPONENT(ParticleSystem) {
  FIELD(preset);
  FIELD(color);
  FIELD(count);
  FIELD(duration);
  FIELD(speed);
  FIELD(size);
  FIELD(playOnAwake);
}

REGISTER_COMPONENT(Light) {
  FIELD(color);
  FIELD(intensity);
  FIELD(ambient);
}

}  // namespace rd
