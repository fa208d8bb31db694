#pragma once
// Degrees brought into [0, 360) or (-180, 180], as std::fmod would bring them, to the bit.
#include <cmath>

namespace bot {

/// The bot weighs a few hundred angles a frame, nearly all within a turn of [0, 360): those
/// skip fmod, which costs more than the rest of the weighing. fmod is exact, and so is one
/// subtraction of 360 from a value in [360, 720) (the two are within a factor of two), so
/// both ways give the same bits; everything else goes through fmod.
inline float Wrap360(float a) {
  if (a >= 0.0f && a < 360.0f) return a;
  if (a >= 360.0f && a < 720.0f) return a - 360.0f;
  if (a < 0.0f && a > -360.0f) return a + 360.0f;
  a = std::fmod(a, 360.0f);
  return a < 0 ? a + 360.0f : a;
}

inline float Wrap180(float a) {
  a = Wrap360(a);
  return a > 180.0f ? a - 360.0f : a;
}

}  // namespace bot
