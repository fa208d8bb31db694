#pragma once
// Where a body's mass sits: convex hulls of mesh geometry, their volumes and centroids,
// and the centre of mass of an object's colliders. No physics world needed.
#include <vector>

#include "platform/core/math.h"

namespace rd {

class GameObject;
class MeshFilter;

/// The convex hull of a MeshFilter's geometry, in the object's unscaled local space.
struct HullInfo {
  /// The hull's corner points.
  std::vector<Vector3> points;
  /// Volume of the hull (0 for flat or empty geometry).
  double volume = 0;
  /// Volume centroid of the hull (the mean of its points when it has no volume).
  Vector3 centroid;
};

/// The hull of a filter's geometry; cached by the filter's parameters.
const HullInfo& MeshHull(const MeshFilter& filter);

/// The hull of a set of points (exact, computed by hand from its faces).
HullInfo ComputeHull(const std::vector<Vector3>& points);

/// Centre of mass of an object's solid colliders, switched off or not, in its unscaled
/// local space: their volume-weighted centroids; the pivot when it has none.
Vector3 LocalCenterOfMass(const GameObject& obj);

/// The explosion push on a body whose centre of mass is at `com`: strength × (1 − d / r)
/// along centre → centre of mass; zero beyond the radius or with no direction to push in.
Vector3 ExplosionForce(float strength, const Vector3& center, float radius, const Vector3& com);

}  // namespace rd
