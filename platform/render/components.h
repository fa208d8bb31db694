#pragma once
// What the renderer draws: meshes built from parameters, materials, trails, particles, lights.
// These are plain data the game sets; the GL renderer reads them each frame.
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/render/material.h"
#include "platform/scene/registry.h"

namespace rd {

/// The shape of a mesh, built procedurally from its parameters.
/// shape: "sector" (ring piece: angle, innerRadius, radius, height), "disc" (radius, height,
/// innerRadius for a hole, angle for a slice), "sphere" (radius), "box" (size), "cylinder"
/// (radius, height), "crystal" (radius, height), "spike" (radius, height), "quad" (size x, y).
class MeshFilter final : public Component {
  RD_COMPONENT(MeshFilter)
 public:
  /// Which shape the parameters build (the list above); an unknown name draws nothing.
  std::string shape = "box";
  /// Outer radius of round shapes.
  float radius = 0.5f;
  /// Inner radius of sectors and holed discs (0: none).
  float innerRadius = 0.0f;
  /// Extent along the shape's thickness axis (local z for sectors and discs).
  float height = 1.0f;
  /// Sweep in degrees for sectors and slices, starting at local +x and turning towards -y
  /// (the piece's own plane is local x-y; its thickness is along local z).
  float angle = 36.0f;
  /// Extents of boxes and quads.
  Vector3 size{1, 1, 1};
  /// Tessellation (segments around for round shapes).
  int segments = 16;
  /// Geometry offset from the pivot.
  Vector3 center{0, 0, 0};
};

/// The parameters a MeshFilter's geometry is built from, in a fixed order: filters that
/// agree on all of them have the same mesh. The mesh and hull caches and the physics'
/// check for a changed shape all read this one list (a new parameter goes here).
inline auto MeshShapeOf(const MeshFilter& f) {
  return std::tie(f.shape, f.radius, f.innerRadius, f.height, f.angle, f.size.x, f.size.y, f.size.z, f.segments,
                  f.center.x, f.center.y, f.center.z);
}

namespace detail {
template <class Refs>
struct KeptValues;
template <class... T>
struct KeptValues<std::tuple<T&...>> {
  using type = std::tuple<std::remove_const_t<T>...>;
};
}  // namespace detail

/// A kept copy of a filter's MeshShapeOf: ordered, and equal to MeshShapeOf of a filter
/// whose shape is still the one it was taken from. The key of the mesh and hull caches.
using MeshShapeKey = detail::KeptValues<decltype(MeshShapeOf(std::declval<const MeshFilter&>()))>::type;

/// Draws its object's MeshFilter with a material.
class MeshRenderer final : public Component {
  RD_COMPONENT(MeshRenderer)
 public:
  /// The shared material (an asset).
  Material* material = nullptr;
  /// Replaces the material; drops this renderer's own tinted copy.
  void SetMaterial(Material* m) {
    material = m;
    own_.reset();
  }
  /// This renderer's own copy of its material, made on first use (tints stay local).
  Material& OwnMaterial() {
    if (!own_) own_ = std::make_unique<Material>(material ? *material : Material{});
    return *own_;
  }
  /// What is drawn: the own copy if there is one, else the shared material.
  const Material* DrawnMaterial() const { return own_ ? own_.get() : material; }
  /// Read from the scene files; the renderer casts no shadows.
  bool castShadows = true;
  /// Read from the scene files: a sphere that puts a soft round shadow on the ground below it
  /// (the ball's; one a frame).
  bool blobShadow = false;
  /// Gives a clone its own copy of the original's tinted material.
  void CopyFrom_(const Component& original) override {
    auto& o = static_cast<const MeshRenderer&>(original);
    if (o.own_) own_ = std::make_unique<Material>(*o.own_);
  }

 private:
  std::unique_ptr<Material> own_;
};

/// A fading ribbon behind a moving object.
class TrailRenderer final : public Component {
  RD_COMPONENT(TrailRenderer)
 public:
  /// Colour at the head of the trail.
  Color startColor{1, 1, 1, 1};
  /// Colour at its tail (alpha 0 fades it out).
  Color endColor{1, 1, 1, 0};
  /// Seconds a trail point lives.
  float time = 0.35f;
  /// Width at the head, in world units.
  float startWidth = 0.3f;
  /// Width at the tail.
  float endWidth = 0.0f;
};

/// A particle effect (preset "stars", "fireworks", "burst"), played on request.
class ParticleSystem final : public Component {
  RD_COMPONENT(ParticleSystem)
 public:
  /// Look of the emission: "stars", "fireworks" or "burst".
  std::string preset = "stars";
  /// Tint of the particles.
  Color color{1, 1, 0.6f, 1};
  /// Particles per emission.
  int count = 40;
  /// Seconds one emission lasts.
  float duration = 1.5f;
  /// Starting speed of the particles, world units per second.
  float speed = 3.0f;
  /// Particle size in world units.
  float size = 0.12f;
  /// Plays as soon as the component is created.
  bool playOnAwake = false;
  /// Starts an emission (again from the beginning if one is running).
  void Play() {
    ++playCount_;
    playing_ = true;
    elapsed_ = 0.0f;
  }
  /// Whether an emission is under way.
  bool isPlaying() const { return playing_; }
  /// Times Play was called (tests read it).
  int playCount() const { return playCount_; }
  // Renderer-side state.
  /// Renderer-side: an emission is under way.
  bool playing_ = false;
  /// Renderer-side: seconds since the emission began.
  float elapsed_ = 0.0f;
  /// Renderer-side: the Play count behind playCount().
  int playCount_ = 0;
  /// Starts an emission when `playOnAwake` is set.
  void OnCreate() override {
    if (playOnAwake) Play();
  }
};

/// A directional light.
class Light final : public Component {
  RD_COMPONENT(Light)
 public:
  /// Colour of the light; it shines along its object's forward axis (local +z).
  Color color{1, 1, 1, 1};
  /// Multiplies `color`.
  float intensity = 1.0f;
  /// Share of the light every surface gets whichever way it faces.
  float ambient = 0.35f;
};

}  // namespace rd
