#pragma once
// The OpenGL renderer: the scene's meshes, trails and particles from the active camera,
// then the canvases on top. Runs as the engine's drawing system.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/render/components.h"
#include "platform/scene/engine.h"

namespace rd {
class Camera;
}

namespace rd::gl {

class CanvasPainter;

/// A mesh on the GPU.
struct GpuMesh {
  /// Vertex array holding the buffers' layout.
  GLuint vao = 0;
  /// Vertex buffer: position and normal per vertex.
  GLuint vbo = 0;
  /// Index buffer.
  GLuint ibo = 0;
  /// Indices to draw (three a triangle).
  GLsizei indexCount = 0;
  /// A sphere around every vertex, in the mesh's own space: the frustum test uses it.
  glm::vec3 boundCentre{0.0f};
  float boundRadius = 0.0f;
  /// Half the size of the box around its vertices, centred on boundCentre: the test for
  /// the ball's shadow uses it.
  glm::vec3 boundHalfSize{0.0f};
};

/// What one frame drew (tests and the benchmark read it).
struct RenderStats {
  /// Mesh draw calls.
  int meshDraws = 0;
  /// Meshes left out because they lie wholly outside the camera's view.
  int meshesOutOfView = 0;
  /// Mesh draws too far from the ball to show its shadow, drawn without its terms.
  int drawsWithoutShadow = 0;
  /// Material changes between them.
  int materialBinds = 0;
  /// Materials among the opaque meshes.
  int distinctMaterials = 0;
  /// Trail ribbon vertices drawn.
  int trailVertices = 0;
  /// Particles drawn.
  int particles = 0;
  /// Canvas draw calls.
  int uiDrawCalls = 0;
  /// Text textures held.
  int texts = 0;
  /// Triangles submitted (meshes, trails, particles, canvas).
  long long triangles = 0;
  /// The 3D pass's size against the drawable's (1: full size).
  float sceneScale = 1.0f;
};

/// How the 3D pass is sized and smoothed. The canvas and its text are always drawn at the
/// drawable's full size over it.
struct SceneQuality {
  /// The 3D pass's size as a fraction of the drawable: 0 adapts it to the frame time
  /// (between `minScale` and 1, starting at `startScale`); otherwise fixed (0.25 to 1).
  float scale = 0.0f;
  /// The adaptive scale's first value.
  float startScale = 0.75f;
  /// The adaptive scale's floor.
  float minScale = 0.5f;
  /// Multisampling of the 3D pass (0 or 1: none). A software rasteriser pays dearly for
  /// it, so the default smooths edges with a filter over the pass's picture instead (from
  /// the second frame of the second scene on: the first picture comes sooner without it).
  int samples = 0;
  /// Smooths edges with a filter over the 3D pass's picture.
  bool edgeFilter = true;
  /// What the adaptive scale aims the GPU time of a whole frame at.
  float budgetMs = 7.0f;
};

/// Draws the scene; create it with a current GL context.
class Renderer : public System {
 public:
  /// Nothing is built until Init.
  Renderer();
  /// Frees the GL objects (the context must still be current).
  ~Renderer() override;
  /// Compiles the programs and builds the fixed resources; false with `error` set.
  bool Init(std::string& error);
  /// The size of the drawable in pixels and of the window in pointer units.
  void SetViewport(int pixelWidth, int pixelHeight, int windowWidth, int windowHeight);
  /// Draws the frame: background, meshes, trails, particles, then the canvases.
  void Draw(Engine& engine) override;
  /// Forgets the old scene's caches (filters, trails, texts).
  void SceneUnloading(Engine& engine) override;
  /// What the last frame drew.
  const RenderStats& stats() const { return stats_; }
  /// The canvas half (text and shapes).
  CanvasPainter& canvas() { return *canvas_; }
  /// Sets the 3D pass's size and smoothing (takes effect at the next frame).
  void SetQuality(const SceneQuality& q);
  /// The 3D pass's size now, as a fraction of the drawable.
  float sceneScale() const { return scale_; }
  /// GPU time of the last frame whose timer has come back, in ms (0: no timer queries).
  float gpuMs() const { return gpuMs_; }
  /// How long the last frame kept the machine busy, from its start to its pixels being
  /// done (waits for the frame period left out). It steers the adaptive scale on a
  /// software rasteriser, whose GPU timers miss most of the work.
  void FrameTook(float ms);
  /// Whether the context draws on the CPU (llvmpipe and its kin).
  bool softwareRaster() const { return softwareRaster_; }

 private:
  struct Item {
    const Material* material;
    const GpuMesh* mesh;
    glm::mat4 model;
    float depth;
    bool mirrored;
    /// Whether any of it may lie in the ball's blob shadow (else its program leaves it out).
    bool shadowed;
  };
  struct FilterEntry {
    MeshShapeKey key;
    const GpuMesh* mesh = nullptr;
    long long lastFrame = 0;
  };
  struct TrailPoint {
    glm::vec3 position;
    float age;
  };
  struct TrailState {
    std::array<TrailPoint, 96> points{};
    int count = 0;
    long long lastFrame = 0;
  };
  struct ParticleJob {
    const ParticleSystem* system;
    glm::vec3 origin;
  };
  struct TrailJob {
    const TrailRenderer* trail;
    glm::vec3 position;
  };

  void Visit(GameObject& obj, const glm::mat4& parent, Engine& engine);
  const GpuMesh* MeshFor(const MeshFilter& filter);
  struct Group {
    std::size_t first, last;
    float nearest;
  };
  /// Drops the meshes the camera cannot see from the frame's lists.
  void CullOutOfView(const glm::mat4& viewProj);
  /// Marks the items the ball's blob shadow may fall on (the ball is known once the scene is walked).
  void MarkShadowed();
  void DrawBackground(const Camera* cam, bool behindScene);
  void DrawItems(const glm::mat4& viewProj, const glm::vec3& camPos, const Camera* cam);
  void DrawRun(std::size_t from, std::size_t to, const std::vector<Item>& items);
  void SetFrameUniforms(const glm::mat4& viewProj, const glm::vec3& camPos, const Camera* cam);
  void DrawTransparent();
  void DrawTrails(const glm::mat4& viewProj, const glm::vec3& camPos, float dt);
  void DrawParticles(const glm::mat4& viewProj, const glm::mat4& view, float dt);
  void Sweep();
  /// Sizes the offscreen 3D target for this frame; false to draw straight to the screen.
  bool PrepareSceneTarget();
  void DropSceneTarget();
  /// Brings the 3D pass to the screen: resolves the samples, then scales it up.
  void PresentScene();
  void BeginTimer();
  void EndTimer();
  void Adapt(float ms);

  /// Mesh programs by shading model (lit, unlit, glow), with the ball's shadow, then the
  /// same three without it.
  static constexpr std::size_t kMeshPrograms = 6;
  std::array<GLuint, kMeshPrograms> meshPrograms_{};
  GLuint backgroundProgram_ = 0, trailProgram_ = 0;
  /// Particle programs by shape: spark, star, streak.
  static constexpr std::size_t kParticleShapes = 3;
  std::array<GLuint, kParticleShapes> particlePrograms_{};
  struct ParticleUniforms {
    GLint viewProj = -1, right = -1, up = -1;
  };
  std::array<ParticleUniforms, kParticleShapes> pus_{};
  /// Consecutive particles of one shape: a draw each, in the order they were emitted.
  struct ParticleRun {
    std::size_t shape;
    int first, count;
  };
  std::vector<ParticleRun> particleRuns_;

  /// Programs the start screen does not draw with are used there once each, in this order:
  /// the mesh programs, the trail's, then the particles' by shape.
  static constexpr std::size_t kWarmMeshes = 0, kWarmTrail = kMeshPrograms, kWarmParticles = kWarmTrail + 1;
  std::size_t warmStep_ = 0;
  long long warmFrame_ = -1;
  /// Whether this frame is the one for warm-up step `step`.
  bool WarmsNow(std::size_t step) const;
  /// Draws with `program` in the current state, onto no pixel, and moves to the next step.
  void DrawUnseen(GLuint program, GLuint vao);
  GLuint emptyVao_ = 0;
  GLuint trailVao_ = 0, trailVbo_ = 0;
  GLuint particleVao_ = 0, particleVbo_ = 0, particleIbo_ = 0;
  struct MeshUniforms {
    GLint model, normalMatrix, viewProj, color, emission, gloss, lightDir, lightColor, ambient, sky, ground, cameraPos,
        blob, fogColor, fog;
  };
  std::array<MeshUniforms, kMeshPrograms> mus_{};
  struct BackgroundUniforms {
    GLint top, bottom, aspect, depth;
  } bu_{};
  GLint trailViewProj_ = -1;

  int pixelWidth_ = 1, pixelHeight_ = 1, windowWidth_ = 1, windowHeight_ = 1;
  long long frame_ = 0;

  std::unordered_map<std::uint64_t, FilterEntry> filters_;
  std::vector<std::pair<MeshShapeKey, std::unique_ptr<GpuMesh>>> meshes_;
  std::unordered_map<std::uint64_t, TrailState> trails_;

  // Per-frame lists, cleared and refilled each frame (their capacity stays).
  std::vector<Item> opaque_, transparent_;
  std::vector<Group> groups_;
  std::vector<ParticleJob> particleJobs_;
  std::vector<TrailJob> trailJobs_;
  std::vector<float> trailVertices_;
  std::vector<float> particleVertices_;

  const Camera* camera_ = nullptr;
  glm::mat4 cameraWorld_{1.0f};
  const Light* light_ = nullptr;
  glm::mat4 lightWorld_{1.0f};
  glm::vec4 blob_{0.0f};

  RenderStats stats_;
  std::unique_ptr<CanvasPainter> canvas_;

  SceneQuality quality_;
  float scale_ = 1.0f;
  GLint screenFbo_ = 0;
  // The 3D pass: multisampled colour and depth (or single-sampled without samples), and the
  // single-sampled image they resolve into before scaling up.
  // The 3D pass draws into sceneFbo_ (multisampled colour and depth, or image_ and depth);
  // image_ is its single-sampled picture, filtered_ that picture after the edge filter.
  GLuint sceneFbo_ = 0, msColor_ = 0, depth_ = 0, imageFbo_ = 0, image_ = 0, filterFbo_ = 0, filtered_ = 0;
  int sceneW_ = 0, sceneH_ = 0, sceneSamples_ = 0;
  bool sceneFilter_ = false;
  GLuint filterProgram_ = 0, upscaleProgram_ = 0;
  // GPU timers, a few frames deep so reading one never waits.
  std::array<GLuint, 4> timers_{};
  std::array<bool, 4> timerPending_{};
  bool timersUsable_ = false, timerOpen_ = false, softwareRaster_ = false;
  static constexpr int kSmallestMeasuredPixels = 64 * 64;
  static constexpr int kFramesMeasuredLate = 3, kFramesBeforeLowering = 12, kFramesBeforeRaising = 30;
  float gpuMs_ = 0.0f, gpuAverage_ = 0.0f;
  int framesSinceChange_ = 0;
  long long filterFromFrame_ = 0;  // 0 until the first scene hands over
  int maxSamples_ = 0;             // the driver's multisampling limit, asked once
};

/// Whether a GL_RENDERER string names a rasteriser that runs on the CPU.
bool IsSoftwareRasteriser(std::string_view glRenderer);

/// The local matrix of a transform: translation, rotation, scale.
glm::mat4 LocalMatrix(const Transform& t);

}  // namespace rd::gl
