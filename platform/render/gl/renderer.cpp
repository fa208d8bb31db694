#include "platform/render/gl/renderer.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/core/log.h"
#include "platform/render/camera.h"
#include "platform/render/gl/canvas_painter.h"
#include "platform/render/gl/gl_program.h"
#include "platform/render/gl/shaders.h"
#include "platform/render/mesh.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"

namespace rd::gl {

namespace {

constexpr int kMaxParticles = 4096;
constexpr int kParticleFloats = 12;  // centre 3, corner 4, colour 4, size 1
constexpr int kMaxTrailVertices = 4096;
constexpr int kTrailFloats = 8;  // position 3, colour 4, across 1
constexpr float kPi = 3.14159265358979f;

glm::vec3 V(const Vector3& v) { return {v.x, v.y, v.z}; }
glm::vec4 C(const Color& c) { return {c.r, c.g, c.b, c.a}; }

/// A deterministic number in [0, 1) from two integers (particles need no stored state).
float Hash01(std::uint32_t a, std::uint32_t b) {
  std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<float>(h >> 8) / 16777216.0f;
}

int ShadingMode(const Material* m) {
  if (!m) return 0;
  if (m->shading == "unlit") return 1;
  if (m->shading == "glow") return 2;
  return 0;
}

/// The mesh program for a shading model, with or without the ball's shadow.
std::size_t MeshProgram(int mode, bool shadowed) { return static_cast<std::size_t>(mode) + (shadowed ? 0 : 3); }

}  // namespace

glm::mat4 LocalMatrix(const Transform& t) {
  Vector3 p = t.localPosition();
  Quaternion q = t.localRotation();
  Vector3 s = t.localScale();
  glm::mat4 m = glm::translate(glm::mat4(1.0f), V(p));
  m *= glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z));
  return glm::scale(m, V(s));
}

Renderer::Renderer() : canvas_(std::make_unique<CanvasPainter>()) {}

Renderer::~Renderer() {
  DropSceneTarget();
  for (GLuint& t : timers_)
    if (t) glDeleteQueries(1, &t);
  for (auto& [key, mesh] : meshes_) {
    glDeleteVertexArrays(1, &mesh->vao);
    glDeleteBuffers(1, &mesh->vbo);
    glDeleteBuffers(1, &mesh->ibo);
  }
  GLuint vaos[] = {emptyVao_, trailVao_, particleVao_};
  glDeleteVertexArrays(3, vaos);
  GLuint bufs[] = {trailVbo_, particleVbo_, particleIbo_};
  glDeleteBuffers(3, bufs);
  for (GLuint p : meshPrograms_)
    if (p) glDeleteProgram(p);
  for (GLuint p : particlePrograms_)
    if (p) glDeleteProgram(p);
  for (GLuint p : {backgroundProgram_, trailProgram_, filterProgram_, upscaleProgram_})
    if (p) glDeleteProgram(p);
}

bool Renderer::Init(std::string& error) {
  static const char* const kModels[kMeshPrograms][2] = {
      {"lit mesh", "#define SHADING 0\n#define BLOB_SHADOW 1\n"},
      {"unlit mesh", "#define SHADING 1\n#define BLOB_SHADOW 1\n"},
      {"glow mesh", "#define SHADING 2\n#define BLOB_SHADOW 1\n"},
      {"lit mesh without shadow", "#define SHADING 0\n#define BLOB_SHADOW 0\n"},
      {"unlit mesh without shadow", "#define SHADING 1\n#define BLOB_SHADOW 0\n"},
      {"glow mesh without shadow", "#define SHADING 2\n#define BLOB_SHADOW 0\n"}};
  for (std::size_t i = 0; i < kMeshPrograms; ++i) {
    meshPrograms_[i] = BuildProgram(kModels[i][0], shaders::kMeshVertex, shaders::kMeshFragment, error, kModels[i][1]);
    if (!meshPrograms_[i]) return false;
    GLuint prog = meshPrograms_[i];
    auto u = [&](const char* n) { return glGetUniformLocation(prog, n); };
    mus_[i] = {u("uModel"),  u("uNormalMatrix"), u("uViewProj"),   u("uColor"),    u("uEmission"),
               u("uGloss"),  u("uLightDir"),     u("uLightColor"), u("uAmbient"),  u("uSky"),
               u("uGround"), u("uCameraPos"),    u("uBlob"),       u("uFogColor"), u("uFog")};
  }
  backgroundProgram_ = BuildProgram("background", shaders::kBackgroundVertex, shaders::kBackgroundFragment, error);
  if (!backgroundProgram_) return false;
  trailProgram_ = BuildProgram("trail", shaders::kTrailVertex, shaders::kTrailFragment, error);
  if (!trailProgram_) return false;
  static const char* const kShapes[kParticleShapes][2] = {{"spark", "#define PARTICLE_SHAPE 0\n"},
                                                          {"star", "#define PARTICLE_SHAPE 1\n"},
                                                          {"streak", "#define PARTICLE_SHAPE 2\n"}};
  for (std::size_t i = 0; i < kParticleShapes; ++i) {
    GLuint prog =
        BuildProgram(kShapes[i][0], shaders::kParticleVertex, shaders::kParticleFragment, error, kShapes[i][1]);
    if (!prog) return false;
    particlePrograms_[i] = prog;
    pus_[i] = {glGetUniformLocation(prog, "uViewProj"), glGetUniformLocation(prog, "uRight"),
               glGetUniformLocation(prog, "uUp")};
  }
  filterProgram_ = BuildProgram("edge filter", shaders::kFullScreenVertex, shaders::kEdgeFilterFragment, error);
  if (!filterProgram_) return false;
  glUseProgram(filterProgram_);
  glUniform1i(glGetUniformLocation(filterProgram_, "uScene"), 0);
  upscaleProgram_ = BuildProgram("upscale", shaders::kFullScreenVertex, shaders::kUpscaleFragment, error);
  if (!upscaleProgram_) return false;
  glUseProgram(upscaleProgram_);
  glUniform1i(glGetUniformLocation(upscaleProgram_, "uScene"), 0);
  if (!canvas_->Init(error)) return false;

  glGenVertexArrays(1, &emptyVao_);
  bu_ = {glGetUniformLocation(backgroundProgram_, "uTop"), glGetUniformLocation(backgroundProgram_, "uBottom"),
         glGetUniformLocation(backgroundProgram_, "uAspect"), glGetUniformLocation(backgroundProgram_, "uDepth")};
  trailViewProj_ = glGetUniformLocation(trailProgram_, "uViewProj");

  glGenVertexArrays(1, &trailVao_);
  glGenBuffers(1, &trailVbo_);
  glBindVertexArray(trailVao_);
  glBindBuffer(GL_ARRAY_BUFFER, trailVbo_);
  glBufferData(GL_ARRAY_BUFFER, kMaxTrailVertices * kTrailFloats * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
  const GLsizei ts = kTrailFloats * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, ts, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, ts, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, ts, reinterpret_cast<void*>(7 * sizeof(float)));

  glGenVertexArrays(1, &particleVao_);
  glGenBuffers(1, &particleVbo_);
  glGenBuffers(1, &particleIbo_);
  glBindVertexArray(particleVao_);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
  glBufferData(GL_ARRAY_BUFFER, kMaxParticles * 4 * kParticleFloats * sizeof(float), nullptr, GL_DYNAMIC_DRAW);
  const GLsizei ps = kParticleFloats * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, ps, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, ps, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, ps, reinterpret_cast<void*>(7 * sizeof(float)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, ps, reinterpret_cast<void*>(11 * sizeof(float)));
  std::vector<std::uint32_t> quad;
  quad.reserve(kMaxParticles * 6);
  for (std::uint32_t i = 0; i < kMaxParticles; ++i) {
    std::uint32_t b = i * 4;
    for (std::uint32_t k : {b, b + 1, b + 2, b, b + 2, b + 3}) quad.push_back(k);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, particleIbo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quad.size() * sizeof(std::uint32_t)), quad.data(),
               GL_STATIC_DRAW);
  glBindVertexArray(0);

  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &screenFbo_);
  // Timer queries are core in desktop GL 3.3; GLES 3.0 has them only as an extension whose
  // results may be lost, so there the scale stays where it starts.
  // A software rasteriser does a frame's pixels when the swap flushes them, after its timer
  // has stopped, so its timers read a fraction of the cost: there the window's measure of
  // the whole frame drives the scale instead.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  softwareRaster_ = IsSoftwareRasteriser(renderer ? renderer : "");
  timersUsable_ = epoxy_is_desktop_gl() && !softwareRaster_;
  if (timersUsable_) glGenQueries(static_cast<GLsizei>(timers_.size()), timers_.data());
  SetQuality(quality_);

  opaque_.reserve(2048);
  groups_.reserve(256);
  transparent_.reserve(512);
  particleVertices_.reserve(static_cast<std::size_t>(kMaxParticles) * 4 * kParticleFloats);
  trailVertices_.reserve(static_cast<std::size_t>(kMaxTrailVertices) * kTrailFloats);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
  return true;
}

bool IsSoftwareRasteriser(std::string_view glRenderer) {
  for (std::string_view name : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"})
    if (glRenderer.find(name) != std::string_view::npos) return true;
  return false;
}

void Renderer::SetViewport(int pixelWidth, int pixelHeight, int windowWidth, int windowHeight) {
  pixelWidth_ = std::max(pixelWidth, 1);
  pixelHeight_ = std::max(pixelHeight, 1);
  windowWidth_ = std::max(windowWidth, 1);
  windowHeight_ = std::max(windowHeight, 1);
}

void Renderer::SceneUnloading(Engine&) {
  if (filterFromFrame_ == 0) filterFromFrame_ = frame_ + 2;
  filters_.clear();
  trails_.clear();
  canvas_->DropSceneState();
}

namespace {

void BoundMesh(const MeshGeometry& g, GpuMesh& mesh) {
  if (g.positions.empty()) return;
  glm::vec3 lo = V(g.positions[0]), hi = lo;
  for (const Vector3& p : g.positions) {
    lo = glm::min(lo, V(p));
    hi = glm::max(hi, V(p));
  }
  mesh.boundCentre = 0.5f * (lo + hi);
  mesh.boundHalfSize = 0.5f * (hi - lo);
  float r2 = 0.0f;
  for (const Vector3& p : g.positions) {
    const glm::vec3 d = V(p) - mesh.boundCentre;
    r2 = std::max(r2, glm::dot(d, d));
  }
  mesh.boundRadius = std::sqrt(r2);
}

}  // namespace

const GpuMesh* Renderer::MeshFor(const MeshFilter& filter) {
  auto key = filter.HandleKey();
  auto it = filters_.find(key);
  if (it != filters_.end() && it->second.key == MeshShapeOf(filter)) {
    it->second.lastFrame = frame_;
    return it->second.mesh;
  }
  // A new filter or changed parameters: find or build the shared mesh.
  MeshShapeKey mk = MeshShapeOf(filter);
  const GpuMesh* found = nullptr;
  for (auto& [k, m] : meshes_)
    if (k == mk) found = m.get();
  if (!found) {
    MeshGeometry g = BuildMesh(filter);
    auto mesh = std::make_unique<GpuMesh>();
    // One winding for every triangle: counter-clockwise about its outward normal, as the
    // normals say. Geometry builders differ in their habits; culling needs one rule.
    std::vector<std::uint32_t> idx = g.indices;
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
      if (idx[t] >= g.positions.size() || idx[t + 1] >= g.positions.size() || idx[t + 2] >= g.positions.size())
        continue;
      glm::vec3 a = V(g.positions[idx[t]]), b = V(g.positions[idx[t + 1]]), c = V(g.positions[idx[t + 2]]);
      glm::vec3 n(0.0f);
      if (idx[t] < g.normals.size()) n = V(g.normals[idx[t]]) + V(g.normals[idx[t + 1]]) + V(g.normals[idx[t + 2]]);
      if (glm::dot(glm::cross(b - a, c - a), n) < 0.0f) std::swap(idx[t + 1], idx[t + 2]);
    }
    std::vector<float> interleaved;
    interleaved.reserve(g.positions.size() * 6);
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
      Vector3 p = g.positions[i];
      Vector3 n = i < g.normals.size() ? g.normals[i] : Vector3{0, 1, 0};
      interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    glGenVertexArrays(1, &mesh->vao);
    glGenBuffers(1, &mesh->vbo);
    glGenBuffers(1, &mesh->ibo);
    glBindVertexArray(mesh->vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)), interleaved.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)), idx.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    mesh->indexCount = static_cast<GLsizei>(idx.size());
    BoundMesh(g, *mesh);
    found = mesh.get();
    meshes_.emplace_back(std::move(mk), std::move(mesh));
    mk = meshes_.back().first;
  }
  FilterEntry& e = filters_[key];
  e.key = std::move(mk);
  e.mesh = found;
  e.lastFrame = frame_;
  return found;
}

void Renderer::Visit(GameObject& obj, const glm::mat4& parent, Engine& engine) {
  if (!obj.activeSelf()) return;
  if (obj.GetExact<Canvas>()) return;  // the canvas pass draws it
  const glm::mat4 world = parent * LocalMatrix(*obj.transform());
  // Every component of the scene, every frame: by type key, not dynamic_cast (the types are final).
  for (auto& c : obj.components()) {
    Component* comp = c.get();
    const void* type = comp->TypeKey();
    if (type == &MeshRenderer::kTypeKey) {
      auto* r = static_cast<MeshRenderer*>(comp);
      if (!r->enabled) continue;
      auto* f = obj.GetExact<MeshFilter>();
      if (!f) continue;
      const GpuMesh* mesh = MeshFor(*f);
      if (!mesh || mesh->indexCount == 0) continue;
      const Material* m = r->DrawnMaterial();
      glm::mat3 basis(world);
      Item item{m, mesh, world, 0.0f, glm::determinant(basis) < 0.0f, true};
      if (m && m->color.a < 0.999f) transparent_.push_back(item);
      else opaque_.push_back(item);
      if (r->blobShadow && f->shape == "sphere") {
        glm::vec3 s(glm::length(basis[0]), glm::length(basis[1]), glm::length(basis[2]));
        blob_ = glm::vec4(glm::vec3(world[3]), f->radius * std::max({s.x, s.y, s.z}));
      }
    } else if (type == &Camera::kTypeKey) {
      auto* cam = static_cast<Camera*>(comp);
      if (!camera_ && cam->enabled) {
        camera_ = cam;
        cameraWorld_ = world;
      }
    } else if (type == &Light::kTypeKey) {
      auto* light = static_cast<Light*>(comp);
      if (!light_ && light->enabled) {
        light_ = light;
        lightWorld_ = world;
      }
    } else if (type == &TrailRenderer::kTypeKey) {
      auto* trail = static_cast<TrailRenderer*>(comp);
      if (trail->enabled) trailJobs_.push_back({trail, glm::vec3(world[3])});
    } else if (type == &ParticleSystem::kTypeKey) {
      auto* ps = static_cast<ParticleSystem*>(comp);
      if (ps->playing_) particleJobs_.push_back({ps, glm::vec3(world[3])});
    }
  }
  for (auto& child : obj.children()) Visit(*child, world, engine);
}

void Renderer::SetQuality(const SceneQuality& q) {
  quality_ = q;
  quality_.minScale = std::clamp(q.minScale, 0.25f, 1.0f);
  quality_.startScale = std::clamp(q.startScale, quality_.minScale, 1.0f);
  if (q.scale > 0.0f) quality_.scale = std::clamp(q.scale, 0.25f, 1.0f);
  scale_ = quality_.scale > 0.0f ? quality_.scale : quality_.startScale;
  gpuAverage_ = 0.0f;
  framesSinceChange_ = 0;
}

void Renderer::DropSceneTarget() {
  GLuint fbos[] = {sceneFbo_, imageFbo_, filterFbo_};
  for (GLuint f : fbos)
    if (f) glDeleteFramebuffers(1, &f);
  GLuint rbs[] = {msColor_, depth_};
  for (GLuint rb : rbs)
    if (rb) glDeleteRenderbuffers(1, &rb);
  GLuint texs[] = {image_, filtered_};
  for (GLuint t : texs)
    if (t) glDeleteTextures(1, &t);
  sceneFbo_ = imageFbo_ = filterFbo_ = msColor_ = depth_ = image_ = filtered_ = 0;
  sceneW_ = sceneH_ = sceneSamples_ = 0;
  sceneFilter_ = false;
}

namespace {

GLuint ColourTexture(int w, int h) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

GLuint FramebufferOf(GLuint texture) {
  GLuint f = 0;
  glGenFramebuffers(1, &f);
  glBindFramebuffer(GL_FRAMEBUFFER, f);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  return f;
}

}  // namespace

bool Renderer::PrepareSceneTarget() {
  const int samples = quality_.samples > 1 ? std::min(quality_.samples, maxSamples_) : 0;
  // The filter joins once the first scene has handed over and the next one is on screen:
  // its program's first use is compiled then (tens of milliseconds on a software
  // rasteriser), on the start screen rather than before the game's first picture.
  const bool filter = quality_.edgeFilter && filterFromFrame_ > 0 && frame_ >= filterFromFrame_;
  // Whole pixels, and never a size that rounds to nothing.
  const int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(pixelWidth_) * scale_)));
  const int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(pixelHeight_) * scale_)));
  stats_.sceneScale = static_cast<float>(w) / static_cast<float>(pixelWidth_);
  // The pass is drawn offscreen even at full size: the screen has no depth buffer, and an
  // adaptive scale's timer must measure the same work at every scale.
  if (sceneFbo_ && w == sceneW_ && h == sceneH_ && samples == sceneSamples_ && filter == sceneFilter_) return true;
  DropSceneTarget();
  // The scene's image: drawn into directly, or the resolve of the multisampled pass.
  image_ = ColourTexture(w, h);
  imageFbo_ = FramebufferOf(image_);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
  if (samples > 0) {
    // A multisampled pass reaches the screen only through a single-sampled image of the
    // same size and format (GLES allows no scaling and no format change in a resolve).
    glGenFramebuffers(1, &sceneFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
    glGenRenderbuffers(1, &msColor_);
    glBindRenderbuffer(GL_RENDERBUFFER, msColor_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor_);
  } else {
    sceneFbo_ = FramebufferOf(image_);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok && filter) {
    filtered_ = ColourTexture(w, h);
    filterFbo_ = FramebufferOf(filtered_);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screenFbo_));
  if (!ok) {
    // A driver that cannot: draw at full size, plain, from now on.
    Log::Line("renderer: no offscreen target for the 3D pass; drawing it straight to the screen, without depth");
    DropSceneTarget();
    quality_.samples = 0;
    quality_.edgeFilter = false;
    quality_.scale = 1.0f;
    scale_ = 1.0f;
    stats_.sceneScale = 1.0f;
    return false;
  }
  sceneW_ = w;
  sceneH_ = h;
  sceneSamples_ = samples;
  sceneFilter_ = filter;
  return true;
}

void Renderer::PresentScene() {
  if (sceneSamples_ > 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, imageFbo_);
    glBlitFramebuffer(0, 0, sceneW_, sceneH_, 0, 0, sceneW_, sceneH_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  GLuint source = image_;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(emptyVao_);
  if (sceneFilter_) {
    // The edge filter runs at the pass's own size, before the scale-up: a quarter of the
    // pixels at half size, and the scale-up then softens what it leaves.
    glBindFramebuffer(GL_FRAMEBUFFER, filterFbo_);
    glViewport(0, 0, sceneW_, sceneH_);
    glUseProgram(filterProgram_);
    glBindTexture(GL_TEXTURE_2D, image_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    stats_.triangles += 2;
    source = filtered_;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screenFbo_));
  glViewport(0, 0, pixelWidth_, pixelHeight_);
  glUseProgram(upscaleProgram_);
  glBindTexture(GL_TEXTURE_2D, source);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  stats_.triangles += 2;
  glBindVertexArray(0);
}

void Renderer::BeginTimer() {
  if (!timersUsable_) return;
  const std::size_t slot = static_cast<std::size_t>(frame_) % timers_.size();
  // The oldest timer first: its frame is a few frames back, so the answer is usually there.
  if (timerPending_[slot]) {
    GLint ready = 0;
    glGetQueryObjectiv(timers_[slot], GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) return;  // still busy: skip timing this frame rather than wait
    GLuint64 ns = 0;
    glGetQueryObjectui64v(timers_[slot], GL_QUERY_RESULT, &ns);
    timerPending_[slot] = false;
    gpuMs_ = static_cast<float>(static_cast<double>(ns) * 1e-6);
    Adapt(gpuMs_);
  }
  glBeginQuery(GL_TIME_ELAPSED, timers_[slot]);
  timerOpen_ = true;
}

void Renderer::EndTimer() {
  if (!timerOpen_) return;
  glEndQuery(GL_TIME_ELAPSED);
  timerOpen_ = false;
  timerPending_[static_cast<std::size_t>(frame_) % timers_.size()] = true;
}

void Renderer::FrameTook(float ms) {
  if (softwareRaster_) Adapt(ms);
}

void Renderer::Adapt(float ms) {
  if (quality_.scale > 0.0f) return;
  // A tiny drawable (a window shrunk to nothing) costs nothing whatever the scale: its
  // frames say nothing about what a real size can afford.
  if (pixelWidth_ * pixelHeight_ < kSmallestMeasuredPixels) return;
  // GPU timers answer a few frames late: the first frames after a change may be the old size's.
  if (++framesSinceChange_ <= kFramesMeasuredLate) return;
  // A single hitch (a level's load, a program's first use) counts as at most twice the
  // budget, so that it cannot throw the scale down on its own.
  const float sample = std::min(ms, 2.0f * quality_.budgetMs);
  gpuAverage_ = gpuAverage_ == 0.0f ? sample : gpuAverage_ * 0.85f + sample * 0.15f;
  // Steps of 1/16; each change rebuilds the target and starts the average afresh.
  const float step = 1.0f / 16.0f;
  float next = scale_;
  if (gpuAverage_ > quality_.budgetMs) {
    // Down soon, and at once to the scale that should fit (the 3D pass costs about the
    // square of the scale): frames over the budget are what a player notices.
    if (framesSinceChange_ < kFramesBeforeLowering) return;
    const float fit = scale_ * std::sqrt(quality_.budgetMs / gpuAverage_);
    next = std::min(scale_ - step, std::floor(fit / step) * step);
  } else {
    // Up one step at a time, at most every half second, and only when that still fits:
    // a scale that hunts is worse to look at than one a little too low.
    if (framesSinceChange_ < kFramesBeforeRaising) return;
    if (gpuAverage_ * ((scale_ + step) * (scale_ + step)) / (scale_ * scale_) < quality_.budgetMs * 0.85f)
      next = scale_ + step;
  }
  next = std::clamp(next, quality_.minScale, 1.0f);
  if (next != scale_) {
    scale_ = next;
    framesSinceChange_ = 0;
    gpuAverage_ = 0.0f;
  }
}

void Renderer::Draw(Engine& engine) {
  ++frame_;
  stats_ = {};
  BeginTimer();
  opaque_.clear();
  transparent_.clear();
  particleJobs_.clear();
  trailJobs_.clear();
  camera_ = nullptr;
  light_ = nullptr;
  blob_ = glm::vec4(0.0f);

  if (Scene* scene = engine.scene())
    for (auto& root : scene->roots()) Visit(*root, glm::mat4(1.0f), engine);

  const bool offscreen = PrepareSceneTarget();
  if (offscreen) {
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo_);
    glViewport(0, 0, sceneW_, sceneH_);
  } else {
    glViewport(0, 0, pixelWidth_, pixelHeight_);
  }
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0.9f, 0.92f, 0.97f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  const float dt = engine.time.deltaTime;
  if (camera_) {
    const float aspect = static_cast<float>(pixelWidth_) / static_cast<float>(pixelHeight_);
    // The camera's frame without its scale: x right, y up, z forward (left-handed).
    glm::vec3 camPos(cameraWorld_[3]);
    glm::mat4 camRigid(1.0f);
    for (int i = 0; i < 3; ++i) camRigid[i] = glm::vec4(glm::normalize(glm::vec3(cameraWorld_[i])), 0.0f);
    camRigid[3] = glm::vec4(camPos, 1.0f);
    glm::mat4 view = glm::inverse(camRigid);
    glm::mat4 proj =
        glm::perspectiveLH_NO(glm::radians(camera_->fieldOfView), aspect, camera_->nearClip, camera_->farClip);
    glm::mat4 viewProj = proj * view;
    CullOutOfView(viewProj);
    MarkShadowed();
    for (auto& it : opaque_) it.depth = glm::length(glm::vec3(it.model[3]) - camPos);
    for (auto& it : transparent_) it.depth = glm::length(glm::vec3(it.model[3]) - camPos);
    DrawItems(viewProj, camPos, camera_);
    // The background goes in behind the opaque meshes, at the far plane: the depth test
    // skips every pixel they cover (with a software rasteriser that is most of the cost).
    DrawBackground(camera_, true);
    DrawTransparent();
    DrawTrails(viewProj, camPos, dt);
    DrawParticles(viewProj, view, dt);
  } else {
    DrawBackground(nullptr, false);
    // Nothing to look through: particles still age so they end as they would.
    DrawParticles(glm::mat4(1.0f), glm::mat4(1.0f), dt);
  }

  if (offscreen) {
    PresentScene();
    glViewport(0, 0, pixelWidth_, pixelHeight_);
  }
  if (auto* cs = engine.GetSystem<CanvasSystem>())
    canvas_->Draw(*cs, pixelWidth_, pixelHeight_, windowWidth_, windowHeight_, frame_);
  stats_.uiDrawCalls = canvas_->drawCalls();
  stats_.texts = canvas_->textCount();
  stats_.triangles += canvas_->triangles();
  EndTimer();
  if (frame_ % 120 == 0) Sweep();
}

namespace {

/// A sphere around everything an item draws, in world space: the mesh's own, stretched by
/// the largest axis scale of its transform.
struct WorldBound {
  glm::vec3 centre;
  float radius;
};

WorldBound BoundOf(const glm::mat4& model, const GpuMesh& mesh) {
  const glm::mat3 basis(model);
  const float stretch = std::max({glm::length(basis[0]), glm::length(basis[1]), glm::length(basis[2])});
  return {glm::vec3(model * glm::vec4(mesh.boundCentre, 1.0f)), mesh.boundRadius * stretch};
}

/// Whether any point of an item can take the ball's shadow: the mesh shader darkens points
/// from 0.6 of the ball's radius to 3.5 below its centre, within 1.6 radii of it sideways.
/// Tested on the item's box in world axes, which hugs the tall pillar and a ring's
/// segments far closer than their spheres do.
bool MayShowBlob(const glm::mat4& model, const GpuMesh& mesh, const glm::vec4& blob) {
  if (!(blob.w > 0.0f)) return false;
  const glm::mat3 basis(model);
  const glm::vec3 centre(model * glm::vec4(mesh.boundCentre, 1.0f));
  const glm::mat3 reach(glm::abs(basis[0]), glm::abs(basis[1]), glm::abs(basis[2]));
  const glm::vec3 half = reach * mesh.boundHalfSize;
  if (centre.y - half.y > blob.y - 0.6f * blob.w) return false;
  if (centre.y + half.y < blob.y - 3.5f) return false;
  const glm::vec2 outside =
      glm::max(glm::abs(glm::vec2(blob.x - centre.x, blob.z - centre.z)) - glm::vec2(half.x, half.z), glm::vec2(0.0f));
  return glm::length(outside) < 1.6f * blob.w;
}

}  // namespace

void Renderer::CullOutOfView(const glm::mat4& viewProj) {
  // The six planes of the view volume, from the rows of the projection (x, y and z in
  // -w..w), each pointing inwards.
  const glm::mat4 t = glm::transpose(viewProj);
  std::array<glm::vec4, 6> planes{t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
  for (glm::vec4& p : planes) p /= glm::length(glm::vec3(p));
  auto outside = [&](const Item& it) {
    const WorldBound b = BoundOf(it.model, *it.mesh);
    for (const glm::vec4& p : planes)
      if (glm::dot(glm::vec3(p), b.centre) + p.w < -b.radius) return true;
    return false;
  };
  // A mesh off screen would still cost its draw call, and on a software rasteriser its
  // vertices and their set-up on the game's own thread: about half the tower is off screen.
  const std::size_t before = opaque_.size() + transparent_.size();
  std::erase_if(opaque_, outside);
  std::erase_if(transparent_, outside);
  stats_.meshesOutOfView = static_cast<int>(before - opaque_.size() - transparent_.size());
}

void Renderer::MarkShadowed() {
  // The shadow's terms are a good part of a mesh's pixel on a software rasteriser, and
  // most of the tower is far below or beside the ball: those meshes are drawn without them.
  for (auto* list : {&opaque_, &transparent_})
    for (Item& it : *list) it.shadowed = MayShowBlob(it.model, *it.mesh, blob_);
}

void Renderer::DrawBackground(const Camera* cam, bool behindScene) {
  Color top = cam ? cam->backgroundTop : Color{0.96f, 0.93f, 0.98f, 1};
  Color bottom = cam ? cam->backgroundBottom : Color{0.80f, 0.86f, 0.97f, 1};
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  if (behindScene) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glUseProgram(backgroundProgram_);
  glUniform3f(bu_.top, top.r, top.g, top.b);
  glUniform3f(bu_.bottom, bottom.r, bottom.g, bottom.b);
  glUniform1f(bu_.aspect, static_cast<float>(pixelWidth_) / static_cast<float>(pixelHeight_));
  glUniform1f(bu_.depth, 1.0f);
  glBindVertexArray(emptyVao_);
  glDrawArrays(GL_TRIANGLES, 0, 8 * 16 * 6);
  stats_.triangles += 8 * 16 * 2;
  glDepthMask(GL_TRUE);
}

void Renderer::DrawItems(const glm::mat4& viewProj, const glm::vec3& camPos, const Camera* cam) {
  // Opaque: one run per material (uniforms change once a run), meshes together inside it,
  // near to far; the runs themselves go nearest first, so the depth test spares the
  // shading of what is hidden behind.
  std::sort(opaque_.begin(), opaque_.end(), [](const Item& a, const Item& b) {
    if (a.material != b.material) return a.material < b.material;
    return a.depth < b.depth;
  });
  groups_.clear();
  for (std::size_t i = 0; i < opaque_.size(); ++i) {
    if (groups_.empty() || opaque_[groups_.back().first].material != opaque_[i].material)
      groups_.push_back({i, i, opaque_[i].depth});
    groups_.back().last = i;
  }
  std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) { return a.nearest < b.nearest; });
  stats_.distinctMaterials = static_cast<int>(groups_.size());

  SetFrameUniforms(viewProj, camPos, cam);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_BLEND);
  for (const Group& g : groups_) DrawRun(g.first, g.last + 1, opaque_);
  if (warmStep_ < kWarmMeshes + kMeshPrograms && WarmsNow(warmStep_) && !meshes_.empty())
    DrawUnseen(meshPrograms_[warmStep_ - kWarmMeshes], meshes_.front().second->vao);
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(0);
}

void Renderer::SetFrameUniforms(const glm::mat4& viewProj, const glm::vec3& camPos, const Camera* cam) {
  glm::vec3 toLight(0.3f, 0.8f, -0.5f);
  glm::vec3 lightColor(1.0f);
  float ambient = 0.35f;
  if (light_) {
    toLight = -glm::normalize(glm::vec3(lightWorld_ * glm::vec4(0, 0, 1, 0)));
    lightColor = glm::vec3(C(light_->color)) * light_->intensity;
    ambient = light_->ambient;
  }
  glm::vec3 top(C(cam->backgroundTop)), bottom(C(cam->backgroundBottom));
  glm::vec3 sky = glm::mix(top, glm::vec3(1.0f), 0.35f);
  glm::vec3 ground = bottom * 0.85f;
  glm::vec3 fog = glm::mix(bottom, top, 0.35f);
  const float far = cam->farClip;
  for (std::size_t i = 0; i < kMeshPrograms; ++i) {
    const MeshUniforms& mu = mus_[i];
    glUseProgram(meshPrograms_[i]);
    glUniformMatrix4fv(mu.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(mu.cameraPos, 1, glm::value_ptr(camPos));
    glUniform3fv(mu.lightDir, 1, glm::value_ptr(glm::normalize(toLight)));
    glUniform3fv(mu.lightColor, 1, glm::value_ptr(lightColor));
    glUniform1f(mu.ambient, ambient);
    glUniform3fv(mu.sky, 1, glm::value_ptr(sky));
    glUniform3fv(mu.ground, 1, glm::value_ptr(ground));
    glUniform4fv(mu.blob, 1, glm::value_ptr(blob_));
    glUniform3fv(mu.fogColor, 1, glm::value_ptr(fog));
    glUniform2f(mu.fog, std::min(22.0f, far * 0.5f), std::min(70.0f, far));
  }
}

void Renderer::DrawRun(std::size_t from, std::size_t to, const std::vector<Item>& items) {
  static const Material fallback;
  const Material* bound = reinterpret_cast<const Material*>(this);  // never a material
  const GpuMesh* boundMesh = nullptr;
  const MeshUniforms* mu = nullptr;
  std::size_t boundProgram = kMeshPrograms;
  int mode = 0;
  for (std::size_t i = from; i < to; ++i) {
    const Item& it = items[i];
    const Material* m = it.material ? it.material : &fallback;
    bool materialChanged = false;
    if (m != bound) {
      bound = m;
      ++stats_.materialBinds;
      mode = ShadingMode(m);
      materialChanged = true;
    }
    const std::size_t program = MeshProgram(mode, it.shadowed);
    if (program != boundProgram) {
      // Uniforms belong to a program: a material seen in another one is set again here.
      boundProgram = program;
      mu = &mus_[program];
      glUseProgram(meshPrograms_[program]);
      materialChanged = true;
    }
    if (materialChanged) {
      glUniform4f(mu->color, m->color.r, m->color.g, m->color.b, m->color.a);
      glUniform4f(mu->emission, m->emission.r, m->emission.g, m->emission.b, m->emission.a);
      glUniform1f(mu->gloss, m->gloss);
    }
    if (!it.shadowed) ++stats_.drawsWithoutShadow;
    if (it.mesh != boundMesh) {
      boundMesh = it.mesh;
      glBindVertexArray(it.mesh->vao);
    }
    // Seen from the camera, the builders' counter-clockwise-outward faces turn clockwise
    // on screen: this view is left-handed. A mirrored transform flips that once more.
    glFrontFace(it.mirrored ? GL_CCW : GL_CW);
    glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(it.model)));
    glUniformMatrix4fv(mu->model, 1, GL_FALSE, glm::value_ptr(it.model));
    glUniformMatrix3fv(mu->normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
    glDrawElements(GL_TRIANGLES, it.mesh->indexCount, GL_UNSIGNED_INT, nullptr);
    ++stats_.meshDraws;
    stats_.triangles += it.mesh->indexCount / 3;
  }
}

void Renderer::DrawTransparent() {
  if (transparent_.empty()) return;
  // Far to near, blended over what is there; the uniforms of the opaque pass still hold.
  std::sort(transparent_.begin(), transparent_.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  DrawRun(0, transparent_.size(), transparent_);
  glDepthMask(GL_TRUE);
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(0);
}

void Renderer::DrawTrails(const glm::mat4& viewProj, const glm::vec3& camPos, float dt) {
  trailVertices_.clear();
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glUseProgram(trailProgram_);
  glUniformMatrix4fv(trailViewProj_, 1, GL_FALSE, glm::value_ptr(viewProj));
  glBindVertexArray(trailVao_);
  // The array buffer binding is not part of a vertex array's state: bind ours to fill it.
  glBindBuffer(GL_ARRAY_BUFFER, trailVbo_);
  for (const TrailJob& job : trailJobs_) {
    TrailState& st = trails_[job.trail->HandleKey()];
    // A trail that was hidden (or is new) starts afresh rather than bridging the gap.
    if (st.lastFrame != frame_ - 1) st.count = 0;
    st.lastFrame = frame_;
    const float life = std::max(job.trail->time, 0.01f);
    // Age the points (game time: a paused game freezes its trails) and drop the dead ones.
    int kept = 0;
    for (int i = 0; i < st.count; ++i) {
      TrailPoint p = st.points[static_cast<std::size_t>(i)];
      p.age += dt;
      if (p.age < life) st.points[static_cast<std::size_t>(kept++)] = p;
    }
    st.count = kept;
    // The newest point follows the object; a new one starts once it has moved away.
    if (st.count >= 2 &&
        glm::length(st.points[static_cast<std::size_t>(st.count - 2)].position - job.position) < 0.04f) {
      st.points[static_cast<std::size_t>(st.count - 1)] = {job.position, 0.0f};
    } else {
      if (st.count == static_cast<int>(st.points.size())) {
        std::move(st.points.begin() + 1, st.points.end(), st.points.begin());
        --st.count;
      }
      st.points[static_cast<std::size_t>(st.count++)] = {job.position, 0.0f};
    }
    if (st.count < 2) continue;
    const std::size_t first = trailVertices_.size() / kTrailFloats;
    for (int i = 0; i < st.count; ++i) {
      const TrailPoint& p = st.points[static_cast<std::size_t>(i)];
      glm::vec3 prev = st.points[static_cast<std::size_t>(std::max(i - 1, 0))].position;
      glm::vec3 next = st.points[static_cast<std::size_t>(std::min(i + 1, st.count - 1))].position;
      glm::vec3 along = next - prev;
      glm::vec3 toCam = camPos - p.position;
      glm::vec3 side = glm::cross(along, toCam);
      float len = glm::length(side);
      if (len < 1e-6f) continue;
      side /= len;
      float u = std::clamp(p.age / life, 0.0f, 1.0f);
      float w = 0.5f * (job.trail->startWidth + (job.trail->endWidth - job.trail->startWidth) * u);
      glm::vec4 col = glm::mix(C(job.trail->startColor), C(job.trail->endColor), u);
      if (trailVertices_.size() / kTrailFloats + 2 > static_cast<std::size_t>(kMaxTrailVertices)) break;
      for (int s = 0; s < 2; ++s) {
        glm::vec3 v = p.position + side * (s == 0 ? -w : w);
        trailVertices_.insert(trailVertices_.end(), {v.x, v.y, v.z, col.r, col.g, col.b, col.a, s == 0 ? 0.0f : 1.0f});
      }
    }
    const std::size_t count = trailVertices_.size() / kTrailFloats - first;
    if (count < 4) {
      trailVertices_.resize(first * kTrailFloats);
      continue;
    }
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(first * kTrailFloats * sizeof(float)),
                    static_cast<GLsizeiptr>(count * kTrailFloats * sizeof(float)),
                    trailVertices_.data() + first * kTrailFloats);
    glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(first), static_cast<GLsizei>(count));
    stats_.trailVertices += static_cast<int>(count);
    stats_.triangles += static_cast<long long>(count) - 2;
  }
  if (WarmsNow(kWarmTrail)) DrawUnseen(trailProgram_, trailVao_);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

void Renderer::DrawParticles(const glm::mat4& viewProj, const glm::mat4& view, float dt) {
  particleVertices_.clear();
  particleRuns_.clear();
  int total = 0;
  // The camera's right and up in world space are the first two rows of the view matrix.
  const glm::vec3 right(view[0][0], view[1][0], view[2][0]);
  const glm::vec3 up(view[0][1], view[1][1], view[2][1]);
  // shape: 0 a round spark, 1 a star, 1 + s a streak s times as long as it is wide.
  auto emit = [&](glm::vec3 c, float size, glm::vec4 col, float rot, float shape) {
    if (total >= kMaxParticles || size <= 0.0f || col.a <= 0.0f) return;
    const std::size_t program = shape > 1.5f ? 2 : shape > 0.5f ? 1 : 0;
    if (particleRuns_.empty() || particleRuns_.back().shape != program) particleRuns_.push_back({program, total, 0});
    ++particleRuns_.back().count;
    ++total;
    const float sx = shape > 1.5f ? shape - 1.0f : 1.0f;
    const float corners[4][2] = {{-sx, -1}, {sx, -1}, {sx, 1}, {-sx, 1}};
    for (auto& k : corners)
      particleVertices_.insert(particleVertices_.end(),
                               {c.x, c.y, c.z, k[0], k[1], rot, shape, col.r, col.g, col.b, col.a, size});
  };
  static const glm::vec3 kPalette[] = {{1.0f, 0.36f, 0.55f}, {1.0f, 0.84f, 0.25f}, {0.35f, 0.85f, 1.0f},
                                       {0.45f, 0.95f, 0.5f}, {1.0f, 0.6f, 0.2f},   {0.75f, 0.5f, 1.0f}};
  for (const ParticleJob& job : particleJobs_) {
    auto* ps = const_cast<ParticleSystem*>(job.system);
    // The renderer owns the emission clock: it runs in game time and ends the emission.
    ps->elapsed_ += dt;
    const float t = ps->elapsed_;
    const float duration = std::max(ps->duration, 0.05f);
    if (t >= duration) {
      ps->playing_ = false;
      continue;
    }
    const auto seed = static_cast<std::uint32_t>(ps->playCount_ * 7919 + static_cast<int>(ps->HandleSlot()));
    const int count = std::clamp(ps->count, 0, kMaxParticles);
    const glm::vec3 base(ps->color.r, ps->color.g, ps->color.b);
    if (ps->preset == "fireworks") {
      const int shells = std::clamp(count / 12, 3, 8);
      const int sparks = std::max(count / shells, 6);
      for (int s = 0; s < shells; ++s) {
        const auto su = static_cast<std::uint32_t>(s);
        float start = duration * 0.55f * static_cast<float>(s) / static_cast<float>(shells);
        float lt = t - start;
        float life = duration * 0.45f;
        if (lt < 0.0f || lt > life) continue;
        glm::vec3 centre =
            job.origin + glm::vec3((Hash01(seed, su * 3) - 0.5f) * 4.0f, 0.5f + Hash01(seed, su * 3 + 1) * 2.5f,
                                   (Hash01(seed, su * 3 + 2) - 0.5f) * 1.0f);
        glm::vec3 colour = kPalette[(seed + su) % 6];
        float u = lt / life;
        for (int i = 0; i < sparks; ++i) {
          auto iu = static_cast<std::uint32_t>(i + 1000 * (s + 1));
          float z = Hash01(seed, iu * 2) * 2.0f - 1.0f;
          float a = Hash01(seed, iu * 2 + 1) * 2.0f * kPi;
          float rxy = std::sqrt(std::max(0.0f, 1.0f - z * z));
          glm::vec3 dir(rxy * std::cos(a), rxy * std::sin(a), z);
          float speed = ps->speed * (0.75f + 0.25f * Hash01(seed, iu * 5));
          float travel = (1.0f - std::exp(-3.0f * lt)) / 3.0f;
          glm::vec3 p = centre + dir * speed * travel + glm::vec3(0.0f, -1.2f * lt * lt, 0.0f);
          glm::vec3 c = glm::mix(colour, glm::vec3(1.0f), 0.25f * Hash01(seed, iu * 7));
          // A spark is a streak along its motion on screen, longer while it is fast.
          glm::vec3 vel = dir * speed * std::exp(-3.0f * lt) + glm::vec3(0.0f, -2.4f * lt, 0.0f);
          float sx = glm::dot(vel, right), sy = glm::dot(vel, up);
          float stretch = 1.0f + std::min(3.0f, std::sqrt(sx * sx + sy * sy) * 0.5f);
          emit(p, ps->size * (1.0f - 0.6f * u), glm::vec4(c, 1.0f - u * u), std::atan2(sy, sx), 1.0f + stretch);
        }
      }
    } else {
      const bool star = ps->preset != "burst";
      for (int i = 0; i < count; ++i) {
        auto iu = static_cast<std::uint32_t>(i);
        float life = duration * (0.6f + 0.4f * Hash01(seed, iu * 4));
        if (t > life) continue;
        float u = t / life;
        float a = Hash01(seed, iu * 4 + 1) * 2.0f * kPi;
        float e = (Hash01(seed, iu * 4 + 2) - 0.5f) * 0.9f;
        glm::vec3 dir(std::cos(a) * std::cos(e), std::sin(e) + 0.25f, std::sin(a) * std::cos(e));
        float speed = ps->speed * (0.5f + 0.5f * Hash01(seed, iu * 4 + 3));
        // Light drag: a burst from the tower's axis clears the pole and the ring around it.
        float travel = (1.0f - std::exp(-1.2f * t)) / 1.2f;
        glm::vec3 p = job.origin + dir * speed * travel + glm::vec3(0.0f, -0.8f * t * t, 0.0f);
        float grow = std::min(1.0f, t * 14.0f);
        float size = ps->size * (1.1f + 0.7f * Hash01(seed, iu * 9)) * grow * (1.0f - u * u);
        glm::vec3 c = glm::mix(base, glm::vec3(1.0f), 0.12f * Hash01(seed, iu * 11));
        float rot = Hash01(seed, iu * 13) * 2.0f * kPi + t * (Hash01(seed, iu * 17) - 0.5f) * 6.0f;
        emit(p, size, glm::vec4(c, ps->color.a * (1.0f - u * u)), rot, star ? 1.0f : 0.0f);
      }
    }
  }
  stats_.particles = total;
  stats_.triangles += 2LL * total;
  const bool warm = warmStep_ >= kWarmParticles && warmStep_ < kWarmParticles + kParticleShapes && WarmsNow(warmStep_);
  if (particleRuns_.empty() && !warm) return;
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glEnable(GL_DEPTH_TEST);
  glBindVertexArray(particleVao_);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(particleVertices_.size() * sizeof(float)),
                  particleVertices_.data());
  for (const ParticleRun& run : particleRuns_) {
    const ParticleUniforms& u = pus_[run.shape];
    glUseProgram(particlePrograms_[run.shape]);
    glUniformMatrix4fv(u.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(u.right, 1, glm::value_ptr(right));
    glUniform3fv(u.up, 1, glm::value_ptr(up));
    const auto offset = static_cast<std::uintptr_t>(run.first) * 6 * sizeof(std::uint32_t);
    glDrawElements(GL_TRIANGLES, run.count * 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(offset));
  }
  if (warm) DrawUnseen(particlePrograms_[warmStep_ - kWarmParticles], particleVao_);
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
}

// A program's first draw compiles it for the state it draws in: tens of milliseconds on a
// software rasteriser with no cached copy. Programs that play needs and the start screen
// does not are used there, one a frame from the frame after the edge filter's first, by a
// draw in the real draws' state that an empty scissor box keeps off every pixel.
bool Renderer::WarmsNow(std::size_t step) const {
  return warmStep_ == step && warmFrame_ != frame_ && filterFromFrame_ > 0 && frame_ > filterFromFrame_;
}

void Renderer::DrawUnseen(GLuint program, GLuint vao) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 0, 0);
  glUseProgram(program);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisable(GL_SCISSOR_TEST);
  ++warmStep_;
  warmFrame_ = frame_;
}

void Renderer::Sweep() {
  // Forget what was not drawn lately: removed objects and changed parameters.
  for (auto it = filters_.begin(); it != filters_.end();)
    it = frame_ - it->second.lastFrame > 120 ? filters_.erase(it) : std::next(it);
  for (auto it = trails_.begin(); it != trails_.end();)
    it = frame_ - it->second.lastFrame > 2 ? trails_.erase(it) : std::next(it);
}

}  // namespace rd::gl
