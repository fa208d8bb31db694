#pragma once
// Engine math types. y is up, z points away from the viewer, angles in degrees;
// rotations follow the classic left-handed component-engine convention.
#include <cmath>

namespace rd {

/// A 2D vector of floats.
struct Vector2 {
  /// Components.
  float x = 0, y = 0;
  /// Exact comparison of both components.
  friend bool operator==(const Vector2&, const Vector2&) = default;
};

/// A 3D vector of floats.
struct Vector3 {
  /// Components: x right, y up, z away from the viewer.
  float x = 0, y = 0, z = 0;

  /// Exact comparison of every component.
  friend bool operator==(const Vector3&, const Vector3&) = default;
  /// Component-wise arithmetic; scalars multiply and divide every component (no check for 0).
  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator-() const { return {-x, -y, -z}; }
  Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
  Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
  /// Length of the vector.
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  /// Component-wise product.
  Vector3 Scaled(const Vector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
  /// Moves `from` towards `to` by at most `maxDelta`, landing exactly on `to` when closer.
  static Vector3 MoveTowards(const Vector3& from, const Vector3& to, float maxDelta);
  /// Dot product.
  static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  /// Cross product.
  static Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
};

/// A unit quaternion (x, y, z, w).
struct Quaternion {
  /// Components; (0, 0, 0, 1) is no rotation.
  float x = 0, y = 0, z = 0, w = 1;

  /// Exact comparison of the four numbers (q and -q compare unequal).
  friend bool operator==(const Quaternion&, const Quaternion&) = default;
  /// The rotation that applies `o` first, then this one.
  Quaternion operator*(const Quaternion& o) const;
  /// Rotates a vector.
  Vector3 operator*(const Vector3& v) const;
  /// The identity rotation.
  static Quaternion Identity() { return {}; }
  /// Rotation by `degrees` about `axis` (normalised here).
  static Quaternion AngleAxis(float degrees, const Vector3& axis);
  /// Euler angles (x, y, z): z about z, then x about x, then y about y, all fixed axes.
  static Quaternion Euler(float x, float y, float z);
  /// Same as Euler(v.x, v.y, v.z).
  static Quaternion Euler(const Vector3& v) { return Euler(v.x, v.y, v.z); }
  /// The inverse rotation.
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
  /// Euler angles in degrees, each in [0, 360), that Euler() turns back into this rotation.
  Vector3 EulerAngles() const;
  /// The same rotation with unit length.
  Quaternion Normalized() const;
};

/// An RGBA colour of floats 0..1.
struct Color {
  /// Red, green, blue and opacity; white by default.
  float r = 1, g = 1, b = 1, a = 1;
  /// Exact comparison of the four channels.
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace rd
