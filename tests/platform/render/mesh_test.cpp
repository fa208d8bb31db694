/*
 * Checks the meshes BuildMesh produces, and the centroids MeshCentroid finds in them, against
 * volumes, bounds and balance points computed independently from the shape's formula. Table rows
 * become a MeshFilter through Build, and the closed shapes then pass through an edge-pairing
 * check, a winding check and a signed volume. Those three lean on one another: the sign of the
 * volume says which way the surface faces only once the surface is known to be closed and
 * consistently wound. Flat, empty and invalid shapes have tests of their own, since they enclose
 * no volume.
 */
#include "platform/render/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

#include "harness/case_names.h"
#include "platform/render/components.h"

namespace rd {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Rows fill this aggregate by position, so the field order is part of the tables below. Trailing
// fields a row leaves out keep the defaults given here, but a written {} does not: it replaces
// size with a plain Vector3{} instead of {1, 1, 1}.
struct ShapeCase {
  std::string name;
  std::string shape;
  float radius = 0.5f, innerRadius = 0.0f, height = 1.0f, angle = 36.0f;
  Vector3 size{1, 1, 1};
  int segments = 16;
  Vector3 center{0, 0, 0};
  double volume = 0;     // expected volume of the solid
  double tolerance = 0;  // relative
};

// GoogleTest finds this through the argument's namespace and prints the row's name in messages
// instead of dumping the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

MeshGeometry Build(const ShapeCase& c) {
  MeshFilter f;
  f.shape = c.shape;
  f.radius = c.radius;
  f.innerRadius = c.innerRadius;
  f.height = c.height;
  f.angle = c.angle;
  f.size = c.size;
  f.segments = c.segments;
  f.center = c.center;
  return BuildMesh(f);
}

// Polygon of n sides inscribed in a circle of radius r.
double Polygon(int n, double r) { return 0.5 * n * r * r * std::sin(2 * kPi / n); }

// Adds up the signed tetrahedra between the origin and each triangle. For a closed surface the
// parts outside the solid cancel, so the origin may lie anywhere. Corners (1,0,0), (0,1,0),
// (0,0,1) give +1/6, and swapping two of them gives -1/6, so the sign reports the winding.
double SignedVolume(const MeshGeometry& m) {
  double v = 0;
  // Written as t + 2 < size because the size is unsigned: size - 2 would wrap around on an empty
  // mesh.
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vector3 &a = m.positions[m.indices[t]], &b = m.positions[m.indices[t + 1]],
                  &c = m.positions[m.indices[t + 2]];
    v += Vector3::Dot(a, Vector3::Cross(b, c)) / 6.0;
  }
  return v;
}

// Edges after welding equal positions: each undirected edge of a closed, consistently
// wound surface appears exactly once in each direction.
::testing::AssertionResult ClosedAndConsistent(const MeshGeometry& m) {
  std::map<std::tuple<long, long, long>, int> ids;
  auto id = [&](const Vector3& p) {
    // Corners are compared on a grid of 0.0001, so vertices duplicated for different normals, or
    // differing by float noise, usually fall together: 0.12343 and 0.12344 both round to 1234.
    auto key = std::make_tuple(std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4));
    // emplace leaves an existing entry alone, and the size is read before the insertion, so new
    // positions are numbered 0, 1, 2 and so on.
    return ids.emplace(key, static_cast<int>(ids.size())).first->second;
  };
  std::map<std::pair<int, int>, int> directed;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    int v[3] = {id(m.positions[m.indices[t]]), id(m.positions[m.indices[t + 1]]), id(m.positions[m.indices[t + 2]])};
    // A triangle with two welded corners must be refused before its edges are counted: corners a,
    // a, b would add both a-b and b-a, which pair up with each other and could hide a gap.
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
      return ::testing::AssertionFailure() << "degenerate triangle " << t / 3;
    // Corners 0, 1, 2 add the directed edges 0-1, 1-2 and 2-0; a neighbour wound the same way
    // crosses the shared edge in the opposite direction.
    for (int e = 0; e < 3; ++e) ++directed[{v[e], v[(e + 1) % 3]}];
  }
  for (auto& [e, n] : directed) {
    // A missing reverse means a hole or a flipped neighbour. A count above one means two triangles
    // run along the edge in the same direction.
    auto back = directed.find({e.second, e.first});
    if (n != 1 || back == directed.end() || back->second != 1)
      return ::testing::AssertionFailure() << "edge " << e.first << "-" << e.second << " used " << n
                                           << " times, reverse " << (back == directed.end() ? 0 : back->second);
  }
  return ::testing::AssertionSuccess();
}

class ClosedShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ClosedShapes, AreClosedWoundAsDocumentedWithOutwardNormalsAndTheRightVolume) {
  const ShapeCase& c = GetParam();
  MeshGeometry m = Build(c);
  // These are ASSERTs because the rest depends on them: an empty mesh would pass the loops without
  // checking anything, and an index out of range would read past the vertex arrays.
  ASSERT_FALSE(m.indices.empty());
  ASSERT_EQ(m.positions.size(), m.normals.size());
  ASSERT_EQ(m.indices.size() % 3, 0u);
  for (std::uint32_t i : m.indices) ASSERT_LT(i, m.positions.size());
  for (const Vector3& n : m.normals) EXPECT_NEAR(n.Length(), 1.0f, 1e-4f);

  EXPECT_TRUE(ClosedAndConsistent(m));
  // Every triangle: the plain cross product points against the normals of its corners.
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const Vector3 &a = m.positions[m.indices[t]], &b = m.positions[m.indices[t + 1]],
                  &d = m.positions[m.indices[t + 2]];
    // Corner normals may differ on a curved surface, so their sum stands for the triangle's
    // overall facing; its length does not matter for a sign test.
    Vector3 n = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
    EXPECT_LT(Vector3::Dot(Vector3::Cross(b - a, d - a), n), 0.0f) << "triangle " << t / 3;
  }
  // Closed, consistently wound, inward cross products: the winding's volume is negative,
  // and with each triangle's normals agreeing, every normal points out.
  double v = SignedVolume(m);
  EXPECT_LT(v, 0.0);
  // The tolerance is relative to the expected volume: the box row allows 6.0 * 1e-5 = 0.00006.
  EXPECT_NEAR(-v, c.volume, c.volume * c.tolerance);
}

// A swept piece of n straight steps between two radii.
double Sector(double degrees, int n, double r, double inner) {
  // Each step spans degrees / n and adds the triangle out to r minus the one out to inner. For 45
  // degrees, one step, radii 2 and 0, that is 0.5 * 4 * sin(45) = 1.414, and the wedge row's
  // height of 0.5 makes it 0.707.
  return 0.5 * n * (r * r - inner * inner) * std::sin(degrees * kPi / 180.0 / n);
}

// Most expected volumes use the straight-sided polygon with the row's own segment count, which
// allows a tight tolerance. The spheres and the half ring are compared with the true curved solid,
// so they need a looser one. The crystal is two pyramids of height 0.18 on an eight-sided base,
// although its row passes 16 segments.
INSTANTIATE_TEST_SUITE_P(
    Mesh, ClosedShapes,
    ::testing::Values(
        ShapeCase{"RingPiece", "sector", 2.9f, 0.6f, 0.3f, 36, {}, 8, {}, Sector(36, 8, 2.9, 0.6) * 0.3, 1e-4},
        ShapeCase{"CoarseRingPiece",
                  "sector",
                  2.9f,
                  0.6f,
                  0.3f,
                  36,
                  {},
                  2,
                  {0, 0, 0.5f},
                  Sector(36, 2, 2.9, 0.6) * 0.3,
                  1e-4},
        // A floor piece's wider sweep, a quarter ring (the widest whose flat faces are fanned)
        // and a narrow rim whose faces stay in strips.
        ShapeCase{"FloorPiece", "sector", 2.9f, 0.6f, 0.3f, 45, {}, 8, {}, Sector(45, 8, 2.9, 0.6) * 0.3, 1e-4},
        ShapeCase{"QuarterRing", "sector", 2.9f, 0.6f, 0.3f, 90, {}, 4, {}, Sector(90, 4, 2.9, 0.6) * 0.3, 1e-4},
        ShapeCase{"NarrowRim", "sector", 2.75f, 2.55f, 0.06f, 36, {}, 8, {}, Sector(36, 8, 2.75, 2.55) * 0.06, 1e-4},
        ShapeCase{"WedgeToTheAxis", "sector", 2.0f, 0.0f, 0.5f, 45, {}, 1, {}, Sector(45, 1, 2.0, 0) * 0.5, 1e-4},
        // A fine sweep comes within a fraction of a percent of the true half ring.
        ShapeCase{"HalfRing", "sector", 2.0f, 1.0f, 0.2f, 180, {}, 90, {}, 0.5 * (4 - 1) * kPi * 0.2, 0.001},
        ShapeCase{"FloorWithHole",
                  "disc",
                  2.9f,
                  0.6f,
                  0.3f,
                  360,
                  {},
                  40,
                  {0, 0, 0.5f},
                  (Polygon(40, 2.9) - Polygon(40, 0.6)) * 0.3,
                  1e-4},
        ShapeCase{"SolidDisc", "disc", 1.0f, 0.0f, 0.1f, 360, {}, 24, {}, Polygon(24, 1.0) * 0.1, 1e-4},
        ShapeCase{"FloorSlice", "disc", 2.9f, 0.0f, 0.3f, 45, {}, 8, {}, Sector(45, 8, 2.9, 0) * 0.3, 1e-4},
        ShapeCase{"Box", "box", 0, 0, 0, 0, {1, 2, 3}, 0, {0.2f, 0, 0}, 6.0, 1e-5},
        ShapeCase{"Sphere", "sphere", 0.5f, 0, 0, 0, {}, 48, {}, 4.0 / 3.0 * kPi * 0.125, 0.01},
        ShapeCase{"BallSphere", "sphere", 0.25f, 0, 0, 0, {}, 20, {}, 4.0 / 3.0 * kPi * 0.25 * 0.25 * 0.25, 0.05},
        ShapeCase{"Cylinder", "cylinder", 0.5f, 0, 2.0f, 0, {}, 32, {}, Polygon(32, 0.5) * 2.0, 1e-4},
        ShapeCase{"Crystal", "crystal", 0.14f, 0, 0.36f, 0, {}, 16, {}, 2.0 / 3.0 * Polygon(8, 0.14) * 0.18, 1e-4},
        ShapeCase{"Spike", "spike", 0.17f, 0, 0.4f, 0, {}, 10, {0, -0.05f, 0}, Polygon(10, 0.17) * 0.4 / 3.0, 1e-4}),
    test::RowName{});

TEST(Mesh, RingPieceLiesInItsPlaneSweptFromXTowardsMinusY) {
  MeshFilter f;
  f.shape = "sector";
  f.angle = 36;
  f.innerRadius = 0.6f;
  f.radius = 2.9f;
  f.height = 0.3f;
  f.segments = 8;
  MeshGeometry m = BuildMesh(f);
  // The far edge of the sweep is the ray y = -x * tan(36), so a point's angle can be tested
  // without atan2. This holds for x >= 0, which the loop checks as well.
  const float tan36 = std::tan(36.0f * static_cast<float>(kPi) / 180.0f);
  bool touchesX = false, touchesEnd = false;
  for (const Vector3& p : m.positions) {
    float r = std::hypot(p.x, p.y);
    EXPECT_GE(r, 0.6f - 1e-4f);
    EXPECT_LE(r, 2.9f + 1e-4f);
    // The height is centred on the plane, so 0.3 reaches 0.15 to either side.
    EXPECT_LE(std::fabs(p.z), 0.15f + 1e-6f);
    EXPECT_LE(p.y, 1e-5f) << "the sweep turns towards -y";
    EXPECT_GE(p.x, 0.0f);
    EXPECT_LE(-p.y, p.x * tan36 + 1e-4f) << "nothing beyond 36 degrees";
    // The bounds alone would accept a sweep that is too narrow, so these flags require outer
    // corners at both ends: near (2.9, 0) and near (2.346, -1.705). The 2.8 limit rules out the
    // inner rim.
    touchesX |= std::fabs(p.y) < 1e-6f && p.x > 2.8f;
    touchesEnd |= std::fabs(-p.y - p.x * tan36) < 1e-4f && r > 2.8f;
  }
  EXPECT_TRUE(touchesX);
  EXPECT_TRUE(touchesEnd);
}

TEST(Mesh, CentroidsSitWhereTheSolidsBalance) {
  // A 36 degree ring piece: on its bisector, 2/3 (R^3 - r^3) / (R^2 - r^2) * sin(a/2) / (a/2) out.
  MeshFilter piece;
  piece.shape = "sector";
  piece.angle = 36;
  piece.innerRadius = 0.6f;
  piece.radius = 2.9f;
  piece.height = 0.3f;
  // The formula below is for a smooth arc; this many steps bring the straight-sided mesh within
  // the 1e-3 tolerance.
  piece.segments = 128;
  const double half = 18.0 * kPi / 180.0;
  // With these numbers it is 2/3 * 24.173 / 8.05 * 0.9836, about 1.969.
  const double expected =
      2.0 / 3.0 * (2.9 * 2.9 * 2.9 - 0.6 * 0.6 * 0.6) / (2.9 * 2.9 - 0.6 * 0.6) * std::sin(half) / half;
  Vector3 c = MeshCentroid(BuildMesh(piece));
  EXPECT_NEAR(std::hypot(c.x, c.y), expected, 1e-3);
  EXPECT_NEAR(std::atan2(-c.y, c.x), half, 1e-4) << "on the bisector";
  EXPECT_NEAR(c.z, 0.0f, 1e-5f);

  // The geometry offset moves the centroid with it, as a template's "center" does.
  piece.center = {0, 0, 0.5f};
  Vector3 moved = MeshCentroid(BuildMesh(piece));
  EXPECT_NEAR(moved.z, 0.5f, 1e-5f);
  EXPECT_NEAR(moved.x, c.x, 1e-5f);

  // The cone's height is centred on the origin, so its base lies at -0.4 and a quarter of 0.8
  // above that is -0.2.
  MeshFilter cone;
  cone.shape = "spike";
  cone.radius = 0.3f;
  cone.height = 0.8f;
  cone.segments = 12;
  Vector3 cc = MeshCentroid(BuildMesh(cone));
  EXPECT_NEAR(cc.y, -0.2f, 1e-5f) << "a quarter of the height above the base";
  EXPECT_NEAR(cc.x, 0.0f, 1e-5f);
  EXPECT_NEAR(cc.z, 0.0f, 1e-5f);

  MeshFilter box;
  box.shape = "box";
  box.size = {1, 2, 3};
  box.center = {0.1f, -0.2f, 0.3f};
  Vector3 bc = MeshCentroid(BuildMesh(box));
  EXPECT_NEAR(bc.x, 0.1f, 1e-6f);
  EXPECT_NEAR(bc.y, -0.2f, 1e-6f);
  EXPECT_NEAR(bc.z, 0.3f, 1e-6f);
}

TEST(Mesh, QuadIsOneFaceLookingTowardsTheViewerAndFlatShapesBalanceOnTheirArea) {
  MeshFilter f;
  f.shape = "quad";
  f.size = {2, 1, 0};
  f.center = {0.5f, 0, 0};
  MeshGeometry m = BuildMesh(f);
  ASSERT_EQ(m.indices.size(), 6u);
  for (const Vector3& n : m.normals) EXPECT_EQ(n, (Vector3{0, 0, -1}));
  for (std::size_t t = 0; t < 6; t += 3) {
    Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    EXPECT_GT(Vector3::Cross(b - a, c - a).z, 0.0f) << "counter-clockwise as seen from -z in a left-handed frame";
  }
  // The quad lies in one plane and encloses no volume, so weighting by volume would give 0 / 0
  // here; the centre offset must still come out.
  Vector3 c = MeshCentroid(m);
  EXPECT_NEAR(c.x, 0.5f, 1e-6f);
  EXPECT_NEAR(c.y, 0.0f, 1e-6f);
}

// Each row spoils one parameter and leaves the others usable, so an empty result can be put down
// to that parameter.
TEST(Mesh, DegenerateAndUnknownShapesBuildNothing) {
  const std::vector<ShapeCase> cases = {
      {"unknown", "teapot"},
      {"zero sweep", "sector", 2.0f, 0.5f, 0.3f, 0.0f},
      {"inner beyond outer", "sector", 1.0f, 2.0f, 0.3f, 36.0f},
      {"flat sector", "sector", 2.0f, 0.5f, 0.0f, 36.0f},
      {"empty box", "box", 0, 0, 0, 0, {1, 0, 1}},
      {"no radius", "sphere", 0.0f},
  };
  for (const ShapeCase& c : cases) {
    MeshGeometry m = Build(c);
    EXPECT_TRUE(m.indices.empty()) << c.name;
    EXPECT_TRUE(m.positions.empty()) << c.name;
  }
  // An empty mesh has no weight to divide by, so the centroid must fall back to the default
  // vector.
  EXPECT_EQ(MeshCentroid(MeshGeometry{}), (Vector3{}));
}

}  // namespace
}  // namespace rd
