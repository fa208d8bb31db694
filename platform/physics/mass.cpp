/*
 * Finds the centre of mass of an object by weighting the centroid of each solid collider by its
 * volume. Boxes and spheres use closed formulas; for a mesh collider LocalCenterOfMass asks
 * MeshHull, which on a cache miss builds the geometry and passes its points to ComputeHull.
 * ExplosionForce stands apart and needs the blast and the centre of mass in the same space.
 */
#include "platform/physics/mass.h"

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/physics/components.h"
#include "platform/render/components.h"
#include "platform/render/mesh.h"
#include "platform/scene/object.h"

namespace rd {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

HullInfo ComputeHull(const std::vector<Vector3>& points) {
  HullInfo info;
  if (points.empty()) return info;
  btConvexHullComputer hull;
  // The stride makes Bullet read x, y and z as consecutive floats from each Vector3; the two zeros
  // ask for no shrinking.
  hull.compute(&points[0].x, static_cast<int>(sizeof(Vector3)), static_cast<int>(points.size()), 0, 0);
  double mean[3] = {0, 0, 0};
  for (int i = 0; i < hull.vertices.size(); ++i) {
    const btVector3& v = hull.vertices[i];
    info.points.push_back({v.x(), v.y(), v.z()});
    mean[0] += v.x();
    mean[1] += v.y();
    mean[2] += v.z();
  }
  if (info.points.empty()) return info;
  const double n = static_cast<double>(info.points.size());
  for (double& m : mean) m /= n;
  // Bullet's own inertia code takes the pivot for the centroid; sum tetrahedra from the
  // mean point over each face's triangle fan instead.
  double vol = 0, c[3] = {0, 0, 0};
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
    const int a = first->getSourceVertex();
    // A face a, p, q, r yields the triangles a-p-q and a-q-r; the walk stops at the edge that
    // leads back to a.
    while (e->getTargetVertex() != a) {
      const btVector3& pa = hull.vertices[a];
      const btVector3& pb = hull.vertices[e->getSourceVertex()];
      const btVector3& pc = hull.vertices[e->getTargetVertex()];
      double A[3] = {pa.x() - mean[0], pa.y() - mean[1], pa.z() - mean[2]};
      double B[3] = {pb.x() - mean[0], pb.y() - mean[1], pb.z() - mean[2]};
      double C[3] = {pc.x() - mean[0], pc.y() - mean[1], pc.z() - mean[2]};
      double v = (A[0] * (B[1] * C[2] - B[2] * C[1]) - A[1] * (B[0] * C[2] - B[2] * C[0]) +
                  A[2] * (B[0] * C[1] - B[1] * C[0])) /
                 6.0;
      vol += v;
      // A tetrahedron's centroid is the mean of its four corners; the fourth is the mean point,
      // the origin here, so it adds nothing to the sum.
      for (int i = 0; i < 3; ++i) c[i] += v * (A[i] + B[i] + C[i]) / 4.0;
      e = e->getNextEdgeOfFace();
    }
  }
  // The sums c and vol share the sign of the face winding, so their quotient is right either way
  // and only the volume needs fabs. A flat hull would divide by almost nothing, hence the
  // threshold.
  if (std::fabs(vol) > 1e-12) {
    info.volume = std::fabs(vol);
    info.centroid = {static_cast<float>(mean[0] + c[0] / vol), static_cast<float>(mean[1] + c[1] / vol),
                     static_cast<float>(mean[2] + c[2] / vol)};
  } else {
    info.centroid = {static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2])};
  }
  return info;
}

// The reference lasts only until a later miss clears the cache, so use it before asking for
// another hull.
const HullInfo& MeshHull(const MeshFilter& filter) {
  // Keyed by the parameters: a tower's hundred pieces share a handful of shapes.
  static std::map<MeshShapeKey, std::unique_ptr<HullInfo>> cache;
  MeshShapeKey key = MeshShapeOf(filter);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  if (cache.size() > 512) cache.clear();  // shapes animated through their parameters stay bounded
  MeshGeometry mesh = BuildMesh(filter);
  auto info = std::make_unique<HullInfo>(ComputeHull(mesh.positions));
  return *cache.emplace(std::move(key), std::move(info)).first->second;
}

Vector3 LocalCenterOfMass(const GameObject& obj) {
  const MeshFilter* filter = obj.GetComponent<MeshFilter>();
  double total = 0, c[3] = {0, 0, 0};
  auto add = [&](double volume, const Vector3& at) {
    total += volume;
    c[0] += volume * at.x;
    c[1] += volume * at.y;
    c[2] += volume * at.z;
  };
  for (auto& comp : obj.components()) {
    auto* col = dynamic_cast<const Collider*>(comp.get());
    if (!col || col->isTrigger) continue;  // a trigger is a volume of space, not of matter
    if (auto* box = dynamic_cast<const BoxCollider*>(col)) {
      add(std::fabs(double(box->size.x) * box->size.y * box->size.z), box->center);
    } else if (auto* sphere = dynamic_cast<const SphereCollider*>(col)) {
      double r = sphere->radius;
      add(4.0 / 3.0 * kPi * r * r * r, sphere->center);
    } else if (filter && dynamic_cast<const MeshCollider*>(col)) {
      const HullInfo& hull = MeshHull(*filter);
      add(hull.volume, hull.centroid + col->center);
    }
  }
  // Volume 1 at x 0 and volume 3 at x 4 give 12 / 4, so x is 3. The negated test also turns a NaN
  // total into the pivot.
  if (!(total > 0)) return {};
  return {static_cast<float>(c[0] / total), static_cast<float>(c[1] / total), static_cast<float>(c[2] / total)};
}

Vector3 ExplosionForce(float strength, const Vector3& center, float radius, const Vector3& com) {
  Vector3 d = com - center;
  float dist = d.Length();
  // Strength 100 and radius 4 at distance 1 give a force of 75. Distance 0 is excluded because
  // normalising d would divide by zero.
  if (!(radius > 0.0f) || dist > radius || dist == 0.0f) return {};
  return d / dist * (strength * (1.0f - dist / radius));
}

}  // namespace rd
