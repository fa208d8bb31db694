#pragma once
// Materials are assets: loaded once with the scene's material table, never removed.
#include <string>

#include "platform/core/math.h"

namespace rd {

/// A surface look: a colour and a shading model.
class Material {
 public:
  /// Name in the material table ("Ball3", "Touched7" ...).
  std::string name;
  /// Base colour.
  Color color{1, 1, 1, 1};
  /// Shading model: "lit", "unlit", "glow".
  std::string shading = "lit";
  /// Specular strength 0..1 for lit shading.
  float gloss = 0.3f;
  /// Emission colour added on top (glowing skins, crystals).
  Color emission{0, 0, 0, 0};
};

}  // namespace rd
