#pragma once
// Procedural mesh geometry, shared by the renderer and by physics (convex hulls).
//
// Shapes, all in the object's local space and moved by MeshFilter::center:
//   sector   ring piece in the x-y plane, swept from +x towards -y by `angle` degrees in
//            `segments` steps, between `innerRadius` and `radius`, `height` thick along z
//            (centred on z = 0); innerRadius 0 closes it at the axis
//   disc     the same solid; a full disc only with angle 360 (the default 36 is a slice)
//   sphere   `radius`, `segments` around, segments / 2 rings
//   box      `size`, centred
//   cylinder `radius`, `height` along y (centred), `segments` around
//   crystal  two pyramids joined at y = 0, tips at +-height/2 on y, a girdle of `radius`
//            with segments / 2 sides (3 to 8), flat faces
//   spike    a cone along y: base of `radius` at -height/2, tip at +height/2
//   quad     `size.x` by `size.y` in the x-y plane, one face looking towards -z
//   anything else builds nothing.
#include <cstdint>
#include <vector>

#include "platform/core/math.h"

namespace rd {

class MeshFilter;

/// Triangles in the object's local space.
/// Winding: counter-clockwise seen from outside in the left-handed frame, i.e. the plain
/// cross(b - a, c - a) of a triangle (a, b, c) points inward, against its outward normals.
struct MeshGeometry {
  /// Vertex positions.
  std::vector<Vector3> positions;
  /// Unit normal of each vertex, pointing out of the shape.
  std::vector<Vector3> normals;
  /// Three indices into `positions` per triangle.
  std::vector<std::uint32_t> indices;
};

/// Builds the geometry a MeshFilter describes.
MeshGeometry BuildMesh(const MeshFilter& filter);
/// Volume centroid of a closed mesh (the centre of mass of a uniform solid); for an open or
/// flat mesh the centroid of its surface, for a mesh without area the mean of its points.
Vector3 MeshCentroid(const MeshGeometry& mesh);

}  // namespace rd
