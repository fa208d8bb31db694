#pragma once
// Procedural mesh geometry, shared by the renderer and by physics (convex hulls).
#include <cstdint>
#include <vector>

#include "platform/core/math.h"

namespace rd {

class MeshFilter;

/// Triangles in the object's local space.
struct MeshGeometry {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
  std::vector<std::uint32_t> indices;
};

/// Builds the geometry a MeshFilter describes.
MeshGeometry BuildMesh(const MeshFilter& filter);
/// Volume centroid of a closed mesh (the centre of mass of a uniform solid).
Vector3 MeshCentroid(const MeshGeometry& mesh);

}  // namespace rd
