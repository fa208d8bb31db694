#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/render/components.h"
#include "platform/render/mesh.h"

namespace rd {
namespace {

bool SameGeometry(const MeshGeometry& a, const MeshGeometry& b) {
  return a.positions == b.positions && a.normals == b.normals && a.indices == b.indices;
}

// The mesh and hull caches hand a filter whatever was built for an equal key: a parameter
// that changes the geometry but not the key would draw and collide with a stale shape.
TEST(MeshShapeKey, EveryParameterThatChangesTheGeometryChangesTheKey) {
  struct Change {
    std::string label;
    std::string base;  // a shape that reads the parameter
    std::function<void(MeshFilter&)> apply;
  };
  const std::vector<Change> changes = {
      {"shape", "sector", [](MeshFilter& f) { f.shape = "cylinder"; }},
      {"radius", "sector", [](MeshFilter& f) { f.radius = 0.75f; }},
      {"innerRadius", "sector", [](MeshFilter& f) { f.innerRadius = 0.25f; }},
      {"height", "sector", [](MeshFilter& f) { f.height = 2.0f; }},
      {"angle", "sector", [](MeshFilter& f) { f.angle = 72.0f; }},
      {"segments", "sector", [](MeshFilter& f) { f.segments = 8; }},
      {"center.x", "sector", [](MeshFilter& f) { f.center.x = 0.5f; }},
      {"center.y", "sector", [](MeshFilter& f) { f.center.y = 0.5f; }},
      {"center.z", "sector", [](MeshFilter& f) { f.center.z = 0.5f; }},
      {"size.x", "box", [](MeshFilter& f) { f.size.x = 2.0f; }},
      {"size.y", "box", [](MeshFilter& f) { f.size.y = 2.0f; }},
      {"size.z", "box", [](MeshFilter& f) { f.size.z = 2.0f; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.label);
    MeshFilter before, after;
    before.shape = after.shape = c.base;
    const MeshShapeKey key = MeshShapeOf(before);
    EXPECT_TRUE(key == MeshShapeOf(after));
    c.apply(after);
    ASSERT_FALSE(SameGeometry(BuildMesh(before), BuildMesh(after)));
    EXPECT_FALSE(key == MeshShapeOf(after));
    const MeshShapeKey changed = MeshShapeOf(after);
    EXPECT_TRUE(key < changed || changed < key);  // the hull caches' maps tell them apart too
  }
}

}  // namespace
}  // namespace rd
