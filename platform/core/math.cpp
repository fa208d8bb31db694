/*
 * Implements the vector step and the quaternion algebra behind rotations. Euler() composes three
 * AngleAxis() turns with the quaternion product, and EulerAngles() undoes exactly that order, so a
 * change to one must be matched in the other. Angles are degrees at the interface and radians only
 * around the trigonometric calls.
 */
#include "platform/core/math.h"

namespace rd {

namespace {
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979323846f;
}  // namespace

Vector3 Vector3::MoveTowards(const Vector3& from, const Vector3& to, float maxDelta) {
  Vector3 d = to - from;
  float dist = d.Length();
  // Returning `to` itself gives an exact landing; the zero test keeps a negative maxDelta from
  // dividing by zero.
  if (dist <= maxDelta || dist == 0.0f) return to;
  return from + d / dist * maxDelta;
}

Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(const Vector3& v) const {
  // v' = q v q*, expanded.
  Vector3 u{x, y, z};
  Vector3 t = Vector3::Cross(u, v) * 2.0f;
  return v + t * w + Vector3::Cross(u, t);
}

Quaternion Quaternion::AngleAxis(float degrees, const Vector3& axis) {
  float len = axis.Length();
  if (len == 0.0f) return Identity();
  Vector3 n = axis / len;
  // Half the angle, since q v q* applies it twice: 90 degrees about y gives (0, 0.707, 0, 0.707).
  float half = degrees * kDegToRad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float ex, float ey, float ez) {
  // Applied z first, then x, then y: q = qy * qx * qz.
  return AngleAxis(ey, {0, 1, 0}) * AngleAxis(ex, {1, 0, 0}) * AngleAxis(ez, {0, 0, 1});
}

Quaternion Quaternion::Normalized() const {
  float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n == 0.0f) return Identity();
  return {x / n, y / n, z / n, w / n};
}

Vector3 Quaternion::EulerAngles() const {
  // Inverse of q = qy * qx * qz via the rotation matrix.
  Quaternion q = Normalized();
  float sinX = 2.0f * (q.w * q.x - q.y * q.z);
  // Rounding can push the sine just past 1, where asin would give NaN.
  sinX = std::fmax(-1.0f, std::fmin(1.0f, sinX));
  float ex = std::asin(sinX);
  float ey, ez;
  // With x near 90 or -90 degrees, y and z turn about the same axis, so z becomes 0 and y takes
  // the whole turn: (90, 30, 10) comes back as about (90, 20, 0).
  if (std::fabs(sinX) < 0.9999f) {
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
  } else {
    ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    ez = 0.0f;
  }
  auto wrap = [](float deg) {
    float r = std::fmod(deg, 360.0f);
    return r < 0 ? r + 360.0f : r;
  };
  return {wrap(ex * kRadToDeg), wrap(ey * kRadToDeg), wrap(ez * kRadToDeg)};
}

}  // namespace rd
