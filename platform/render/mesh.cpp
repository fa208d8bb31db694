/*
 * Turns a shape description into triangles and finds the centre of such a mesh. BuildMesh picks a
 * shape function by name, and that function feeds points, normals and faces to a Builder, which
 * shifts the points by the filter's centre and settles the winding. Shape functions therefore work
 * around the origin and only need to know which way a face looks. Points are repeated wherever
 * faces with different normals meet, so edges stay sharp. Dimensions that are zero, negative or
 * NaN where a shape needs a positive one leave the mesh empty.
 */
#include "platform/render/mesh.h"

#include <algorithm>
#include <cmath>

#include "platform/render/components.h"

namespace rd {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// A zero vector comes back unchanged instead of being divided by zero.
Vector3 Normalize(const Vector3& v) {
  float len = v.Length();
  return len > 0.0f ? v / len : v;
}

/// Appends vertices and triangles. Triangles are handed in with the outward direction of
/// their face and stored in the one winding mesh.h documents, whatever order they came in.
class Builder {
 public:
  Builder(MeshGeometry& mesh, const Vector3& offset) : mesh_(mesh), offset_(offset) {}

  // The offset moves only the position, since a shift does not turn a normal. The returned index
  // is what the face methods take.
  std::uint32_t Vertex(const Vector3& p, const Vector3& n) {
    mesh_.positions.push_back(p + offset_);
    mesh_.normals.push_back(n);
    return static_cast<std::uint32_t>(mesh_.positions.size() - 1);
  }

  // Only the sign against `outward` counts, so its length is free. For (0,0,0), (1,0,0), (0,1,0)
  // with outward +z the cross product is +z, the dot product is positive, and b and c are swapped
  // to make it point inward.
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, const Vector3& outward) {
    const Vector3& pa = mesh_.positions[a];
    Vector3 cross = Vector3::Cross(mesh_.positions[b] - pa, mesh_.positions[c] - pa);
    if (Vector3::Dot(cross, outward) > 0.0f) std::swap(b, c);  // plain cross must point inward
    mesh_.indices.insert(mesh_.indices.end(), {a, b, c});
  }

  /// A flat quad a-b-c-d (in order around its rim).
  void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, const Vector3& outward) {
    Triangle(a, b, c, outward);
    Triangle(a, c, d, outward);
  }

  /// A quad of a curved surface: the outward direction is the mean of its corners' normals.
  void SmoothQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // The sum serves as the mean: Triangle looks only at the direction.
    Vector3 n = mesh_.normals[a] + mesh_.normals[b] + mesh_.normals[c] + mesh_.normals[d];
    Quad(a, b, c, d, n);
  }

 private:
  MeshGeometry& mesh_;
  Vector3 offset_;
};

// Direction of the sweep at `radians` from +x, turning towards -y.
Vector3 SweepDir(float radians) { return {std::cos(radians), -std::sin(radians), 0.0f}; }

// A wide piece's flat face in strips from the inner to the outer arc would be long slivers,
// and a rasteriser pays for a triangle along its whole rim. Instead: the inner arc fans
// out to a point just beyond its middle, the outer arc is closed by halving its chords and
// three triangles fill what lies between. Same outline, same vertices on it.
bool FansFlatFaces(float sweep, float inner, float outer, int n) {
  // `step` is the chord of one segment on the outer arc. With outer 1, a sweep of 36 degrees and 6
  // segments it is 2 * sin(3 degrees), about 0.105, so the face is fanned once the ring is wider
  // than about 0.21.
  const float step = 2.0f * outer * std::sin(sweep / static_cast<float>(2 * n));
  return n >= 2 && sweep <= 0.5f * kPi && outer - inner > 2.0f * step;
}

// Far enough out that no edge from the point to the inner arc dips into the hole.
float InnerFanRadius(float sweep, float inner) { return inner / std::cos(sweep * 0.5f) + 0.125f * inner * sweep; }

// Fills the area between the arc and the straight line from `first` to `last`. Each call puts a
// triangle on the middle point and leaves two shorter arcs, until one segment remains, whose chord
// is the outline itself. Four segments give (0,2,4), (0,1,2) and (2,3,4).
void CloseArc(Builder& b, const std::vector<std::uint32_t>& arc, std::size_t first, std::size_t last,
              const Vector3& normal) {
  if (last - first < 2) return;
  const std::size_t mid = (first + last) / 2;
  b.Triangle(arc[first], arc[mid], arc[last], normal);
  CloseArc(b, arc, first, mid, normal);
  CloseArc(b, arc, mid, last, normal);
}

void FanFlatFace(Builder& b, const std::vector<std::uint32_t>& in, const std::vector<std::uint32_t>& out, float sweep,
                 float inner, float z, const Vector3& normal) {
  // Dividing by the cosine of half the sweep gives the point where the tangents at the inner arc's
  // two ends meet, and the added share moves it a little further out. Inner 1 and 36 degrees give
  // about 1.05 + 0.08 = 1.13.
  const Vector3 at = SweepDir(sweep * 0.5f) * InnerFanRadius(sweep, inner);
  const std::uint32_t c = b.Vertex({at.x, at.y, z}, normal);
  const std::size_t n = in.size() - 1;
  for (std::size_t k = 0; k < n; ++k) b.Triangle(c, in[k], in[k + 1], normal);
  CloseArc(b, out, 0, n, normal);
  // The large triangle spans from the outer chord to the fan point; the next two close the gaps
  // along the piece's straight ends. With n from the inner fan and n - 1 from the outer arc that
  // makes 2n + 2 triangles, two more than the strips need.
  b.Triangle(out[0], out[n], c, normal);
  b.Triangle(out[n], in[n], c, normal);
  b.Triangle(out[0], c, in[0], normal);
}

void BuildSector(Builder& b, float angleDeg, float inner, float outer, float height, int segments) {
  float sweep = std::min(angleDeg, 360.0f);
  if (!(sweep > 0.0f) || !(outer > 0.0f) || !(height > 0.0f)) return;
  // std::clamp needs its low bound not above the high one, which the test of `outer` above has
  // settled. An inner radius at or beyond the outer one ends up equal to it and builds nothing.
  inner = std::clamp(inner, 0.0f, outer);
  if (inner >= outer) return;
  const bool full = sweep >= 360.0f;
  const int n = std::max(1, segments);
  const float total = sweep * kPi / 180.0f;
  const float zt = height * 0.5f, zb = -height * 0.5f;
  const bool hole = inner > 0.0f;

  // n segments need n + 1 directions, both ends included. All faces take their points from this
  // one list, so caps, walls and ends meet without cracks. 90 degrees in 4 segments gives 0, 22.5,
  // 45, 67.5 and 90.
  std::vector<Vector3> dirs(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k)
    dirs[static_cast<std::size_t>(k)] = SweepDir(total * static_cast<float>(k) / static_cast<float>(n));
  if (full) dirs[static_cast<std::size_t>(n)] = dirs[0];  // close the ring on the very same points

  // Top and bottom faces.
  const bool fanned = hole && FansFlatFaces(total, inner, outer, n);
  for (float z : {zt, zb}) {
    // The sign of z tells top from bottom, which works because the height is known to be above
    // zero here.
    Vector3 normal{0, 0, z > 0 ? 1.0f : -1.0f};
    if (hole) {
      std::vector<std::uint32_t> in, out;
      for (const Vector3& d : dirs) {
        in.push_back(b.Vertex({d.x * inner, d.y * inner, z}, normal));
        out.push_back(b.Vertex({d.x * outer, d.y * outer, z}, normal));
      }
      if (fanned) {
        FanFlatFace(b, in, out, total, inner, z, normal);
      } else {
        for (int k = 0; k < n; ++k) b.Quad(in[k], out[k], out[k + 1], in[k + 1], normal);
      }
    } else {
      // Without a hole the inner arc would shrink to a single point, so one vertex on the axis
      // serves all triangles.
      std::uint32_t c = b.Vertex({0, 0, z}, normal);
      std::vector<std::uint32_t> out;
      for (const Vector3& d : dirs) out.push_back(b.Vertex({d.x * outer, d.y * outer, z}, normal));
      for (int k = 0; k < n; ++k) b.Triangle(c, out[k], out[k + 1], normal);
    }
  }

  // Curved walls, smooth: the outer one faces away from the axis, the inner one towards it.
  auto wall = [&](float r, float sign) {
    std::vector<std::uint32_t> top, bottom;
    for (const Vector3& d : dirs) {
      // A sign of -1 turns the normals to the axis. The corners below are listed in the same order
      // for both walls, and SmoothQuad finds the winding from these normals.
      Vector3 normal = d * sign;
      top.push_back(b.Vertex({d.x * r, d.y * r, zt}, normal));
      bottom.push_back(b.Vertex({d.x * r, d.y * r, zb}, normal));
    }
    for (int k = 0; k < n; ++k) b.SmoothQuad(bottom[k], bottom[k + 1], top[k + 1], top[k]);
  };
  wall(outer, 1.0f);
  if (hole) wall(inner, -1.0f);

  // The two flat ends of a piece.
  if (!full) {
    // With an inner radius of 0 the rectangle's inner edge lies on the axis, so a solid slice is
    // closed by the same code.
    auto end = [&](const Vector3& d, const Vector3& normal) {
      std::uint32_t a = b.Vertex({d.x * inner, d.y * inner, zb}, normal);
      std::uint32_t c = b.Vertex({d.x * outer, d.y * outer, zb}, normal);
      std::uint32_t e = b.Vertex({d.x * outer, d.y * outer, zt}, normal);
      std::uint32_t f = b.Vertex({d.x * inner, d.y * inner, zt}, normal);
      b.Quad(a, c, e, f, normal);
    };
    // Outward at the start is against the sweep, at the end along it.
    end(dirs[0], {0.0f, 1.0f, 0.0f});
    // The direction of travel at the end of the sweep, the derivative of (cos, -sin). For 90
    // degrees it is (-1, 0, 0), while the end face itself runs along -y.
    end(dirs[static_cast<std::size_t>(n)], {-std::sin(total), -std::cos(total), 0.0f});
  }
}

void BuildBox(Builder& b, const Vector3& size) {
  Vector3 h = size * 0.5f;
  if (!(h.x > 0.0f) || !(h.y > 0.0f) || !(h.z > 0.0f)) return;
  const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a) {
    // The other two axes follow in turn: x is spanned by y and z, y by z and x. A size of (2, 4,
    // 6) puts the +x face at x = 1 with corners at y = +-2 and z = +-3. Each face has four
    // vertices of its own, 24 in all.
    const Vector3& n0 = axes[a];
    const Vector3& u0 = axes[(a + 1) % 3];
    const Vector3& v0 = axes[(a + 2) % 3];
    for (float s : {1.0f, -1.0f}) {
      Vector3 n = n0 * s;
      Vector3 c = n.Scaled(h);
      Vector3 u = u0.Scaled(h), v = v0.Scaled(h);
      std::uint32_t i0 = b.Vertex(c - u - v, n), i1 = b.Vertex(c + u - v, n);
      std::uint32_t i2 = b.Vertex(c + u + v, n), i3 = b.Vertex(c - u + v, n);
      b.Quad(i0, i1, i2, i3, n);
    }
  }
}

void BuildSphere(Builder& b, float r, int segments) {
  if (!(r > 0.0f)) return;
  const int around = std::max(3, segments);
  const int rings = std::max(2, segments / 2);
  // One row of vertices per ring boundary, from the top pole to the bottom one. 16 segments give 8
  // rings, so 9 rows of 17, the last column repeating the first through j % around.
  std::vector<std::vector<std::uint32_t>> grid(static_cast<std::size_t>(rings) + 1);
  for (int i = 0; i <= rings; ++i) {
    float theta = kPi * static_cast<float>(i) / static_cast<float>(rings);  // from the top
    float y = std::cos(theta), s = std::sin(theta);
    // The sine of a float pi is not exactly zero; forcing it makes all vertices of a pole row fall
    // on one point.
    if (i == 0 || i == rings) s = 0.0f;
    for (int j = 0; j <= around; ++j) {
      float phi = 2.0f * kPi * static_cast<float>(j % around) / static_cast<float>(around);
      Vector3 n{s * std::cos(phi), i == 0 ? 1.0f : (i == rings ? -1.0f : y), s * std::sin(phi)};
      grid[static_cast<std::size_t>(i)].push_back(b.Vertex(n * r, n));
    }
  }
  for (int i = 0; i < rings; ++i) {
    auto& up = grid[static_cast<std::size_t>(i)];
    auto& down = grid[static_cast<std::size_t>(i) + 1];
    for (int j = 0; j < around; ++j) {
      // At a pole one edge of the quad has no length, so a single triangle is enough. Straight up
      // or down is a good enough outward direction for the caps, as their faces lean that way.
      if (i == 0) {
        b.Triangle(up[j], down[j], down[j + 1], Vector3{0, 1, 0});
      } else if (i == rings - 1) {
        b.Triangle(up[j], up[j + 1], down[j], Vector3{0, -1, 0});
      } else {
        b.SmoothQuad(up[j], up[j + 1], down[j + 1], down[j]);
      }
    }
  }
}

void BuildCylinder(Builder& b, float r, float height, int segments) {
  if (!(r > 0.0f) || !(height > 0.0f)) return;
  const int n = std::max(3, segments);
  const float yt = height * 0.5f, yb = -height * 0.5f;
  std::vector<Vector3> dirs;
  for (int k = 0; k <= n; ++k) {
    // k % n brings the last direction back to exactly the first, so the seam has no gap.
    float phi = 2.0f * kPi * static_cast<float>(k % n) / static_cast<float>(n);
    dirs.push_back({std::cos(phi), 0.0f, std::sin(phi)});
  }
  for (float y : {yt, yb}) {
    Vector3 normal{0, y > 0 ? 1.0f : -1.0f, 0};
    std::uint32_t c = b.Vertex({0, y, 0}, normal);
    std::vector<std::uint32_t> rim;
    for (const Vector3& d : dirs) rim.push_back(b.Vertex({d.x * r, y, d.z * r}, normal));
    for (int k = 0; k < n; ++k) b.Triangle(c, rim[k], rim[k + 1], normal);
  }
  // The rim points are added again with sideways normals: shared with the caps, they would blur
  // the edge between cap and wall.
  std::vector<std::uint32_t> top, bottom;
  for (const Vector3& d : dirs) {
    top.push_back(b.Vertex({d.x * r, yt, d.z * r}, d));
    bottom.push_back(b.Vertex({d.x * r, yb, d.z * r}, d));
  }
  for (int k = 0; k < n; ++k) b.SmoothQuad(bottom[k], bottom[k + 1], top[k + 1], top[k]);
}

void BuildSpike(Builder& b, float r, float height, int segments) {
  if (!(r > 0.0f) || !(height > 0.0f)) return;
  const int n = std::max(3, segments);
  const float yt = height * 0.5f, yb = -height * 0.5f;
  auto dir = [&](float k) {
    float phi = 2.0f * kPi * k / static_cast<float>(n);
    return Vector3{std::cos(phi), 0.0f, std::sin(phi)};
  };
  // The slant's normal leans up by the cone's opening.
  auto slant = [&](const Vector3& d) { return Normalize({d.x * height, r, d.z * height}); };
  Vector3 down{0, -1, 0};
  std::uint32_t c = b.Vertex({0, yb, 0}, down);
  std::vector<std::uint32_t> rim;
  for (int k = 0; k <= n; ++k) {
    Vector3 d = dir(static_cast<float>(k % n));
    rim.push_back(b.Vertex({d.x * r, yb, d.z * r}, down));
  }
  for (int k = 0; k < n; ++k) b.Triangle(c, rim[k], rim[k + 1], down);
  // Every side has three vertices of its own. The base corners take the slant normal of their own
  // direction, so neighbouring sides shade alike there, while the tip takes the one halfway along
  // the side, as no single normal suits the whole tip. Radius 3 and height 4 give a normal 0.8
  // outward and 0.6 up.
  for (int k = 0; k < n; ++k) {
    Vector3 d0 = dir(static_cast<float>(k)), d1 = dir(static_cast<float>((k + 1) % n));
    Vector3 mid = slant(dir(static_cast<float>(k) + 0.5f));
    std::uint32_t a = b.Vertex({d0.x * r, yb, d0.z * r}, slant(d0));
    std::uint32_t e = b.Vertex({d1.x * r, yb, d1.z * r}, slant(d1));
    std::uint32_t tip = b.Vertex({0, yt, 0}, mid);
    b.Triangle(a, e, tip, mid);
  }
}

void BuildCrystal(Builder& b, float r, float height, int segments) {
  if (!(r > 0.0f) || !(height > 0.0f)) return;
  // Halved and held to 3 to 8 sides: 4 segments give 3, 12 give 6, 40 give 8. Each side makes an
  // upper and a lower facet.
  const int n = std::clamp(segments / 2, 3, 8);
  const float h = height * 0.5f;
  for (int k = 0; k < n; ++k) {
    float p0 = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(n);
    float p1 = 2.0f * kPi * static_cast<float>((k + 1) % n) / static_cast<float>(n);
    Vector3 g0{std::cos(p0) * r, 0, std::sin(p0) * r}, g1{std::cos(p1) * r, 0, std::sin(p1) * r};
    for (float tipY : {h, -h}) {
      Vector3 tip{0, tipY, 0};
      // Flat facets: one normal per face, outward from the gem's centre.
      Vector3 n3 = Normalize(Vector3::Cross(g1 - g0, tip - g0));
      // The cross product changes sides between the upper and the lower tip, so the facet's mean
      // point decides. That works because these points are still centred on the origin; the offset
      // is added later, in Vertex.
      if (Vector3::Dot(n3, (g0 + g1 + tip) / 3.0f) < 0.0f) n3 = -n3;
      std::uint32_t a = b.Vertex(g0, n3), c = b.Vertex(g1, n3), t = b.Vertex(tip, n3);
      b.Triangle(a, c, t, n3);
    }
  }
}

void BuildQuad(Builder& b, const Vector3& size) {
  float hx = size.x * 0.5f, hy = size.y * 0.5f;
  // size.z is not read, so a quad with no depth still builds, unlike a box.
  if (!(hx > 0.0f) || !(hy > 0.0f)) return;
  Vector3 n{0, 0, -1};
  std::uint32_t a = b.Vertex({-hx, -hy, 0}, n), c = b.Vertex({hx, -hy, 0}, n);
  std::uint32_t d = b.Vertex({hx, hy, 0}, n), e = b.Vertex({-hx, hy, 0}, n);
  b.Quad(a, c, d, e, n);
}

}  // namespace

// Segment counts need no check here: a sector raises them to at least 1, and the sphere, cylinder,
// spike and crystal to at least 3 sides.
MeshGeometry BuildMesh(const MeshFilter& f) {
  MeshGeometry mesh;
  Builder b(mesh, f.center);
  const std::string& s = f.shape;
  if (s == "sector" || s == "disc") {
    BuildSector(b, f.angle, f.innerRadius, f.radius, f.height, f.segments);
  } else if (s == "sphere") {
    BuildSphere(b, f.radius, f.segments);
  } else if (s == "box") {
    BuildBox(b, f.size);
  } else if (s == "cylinder") {
    BuildCylinder(b, f.radius, f.height, f.segments);
  } else if (s == "crystal") {
    BuildCrystal(b, f.radius, f.height, f.segments);
  } else if (s == "spike") {
    BuildSpike(b, f.radius, f.height, f.segments);
  } else if (s == "quad") {
    BuildQuad(b, f.size);
  }
  return mesh;
}

// Joins each triangle to the middle of the bounding box as a tetrahedron and averages their
// centres by signed volume. The same pass sums the surface by area, ready for when the volume
// comes to nothing.
Vector3 MeshCentroid(const MeshGeometry& mesh) {
  const auto& p = mesh.positions;
  if (p.empty()) return {};
  // Double sums about the box centre keep the cancellation of far-off geometry small.
  double lo[3] = {p[0].x, p[0].y, p[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
  for (const Vector3& v : p) {
    const double c[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], c[i]);
      hi[i] = std::max(hi[i], c[i]);
    }
  }
  const double o[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  auto at = [&](std::uint32_t i, double out[3]) {
    out[0] = p[i].x - o[0];
    out[1] = p[i].y - o[1];
    out[2] = p[i].z - o[2];
  };
  double vol = 0, cv[3] = {0, 0, 0};
  double area = 0, ca[3] = {0, 0, 0};
  // Left-over indices that make no whole triangle are ignored, and so are triangles that point
  // past the vertices.
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    std::uint32_t ia = mesh.indices[t], ib = mesh.indices[t + 1], ic = mesh.indices[t + 2];
    if (ia >= p.size() || ib >= p.size() || ic >= p.size()) continue;
    double a[3], b[3], c[3];
    at(ia, a);
    at(ib, b);
    at(ic, c);
    // Signed volume of the tetrahedron (o, a, b, c); the sign of the winding cancels out.
    double v =
        (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) /
        6.0;
    double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double cr[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double s = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) / 2.0;
    vol += v;
    area += s;
    for (int i = 0; i < 3; ++i) {
      // A tetrahedron's centre is the mean of its four corners; the fourth is o, which is zero in
      // these coordinates, hence three terms over 4. The triangle's centre divides the same sum by
      // 3.
      cv[i] += v * (a[i] + b[i] + c[i]) / 4.0;
      ca[i] += s * (a[i] + b[i] + c[i]) / 3.0;
    }
  }
  double size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // The limit grows with the cube of the mesh's extent, so the choice does not depend on scale: an
  // extent of 2 needs a volume above 8e-9. Below that the division would mostly magnify rounding
  // errors.
  if (std::fabs(vol) > 1e-9 * size * size * size && size > 0) {
    return {static_cast<float>(o[0] + cv[0] / vol), static_cast<float>(o[1] + cv[1] / vol),
            static_cast<float>(o[2] + cv[2] / vol)};
  }
  // A quad ends up here: its box centre lies in its own plane, so every tetrahedron has zero
  // volume.
  if (area > 0) {
    return {static_cast<float>(o[0] + ca[0] / area), static_cast<float>(o[1] + ca[1] / area),
            static_cast<float>(o[2] + ca[2] / area)};
  }
  // These are plain positions, not relative to o, so nothing is added back. The count is above
  // zero, since an empty mesh returned at the top.
  double m[3] = {0, 0, 0};
  for (const Vector3& v : p) {
    m[0] += v.x;
    m[1] += v.y;
    m[2] += v.z;
  }
  double n = static_cast<double>(p.size());
  return {static_cast<float>(m[0] / n), static_cast<float>(m[1] / n), static_cast<float>(m[2] / n)};
}

}  // namespace rd
