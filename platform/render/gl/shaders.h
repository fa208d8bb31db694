#pragma once
// Shader bodies, written once for GL 3.3 core and GLES 3.0 (the version header is added
// when they are compiled).

namespace rd::gl::shaders {

/// Lit, unlit and glowing meshes.
extern const char* const kMeshVertex;
/// The mesh pass's fragment stage.
extern const char* const kMeshFragment;
/// The soft vertical gradient behind the scene.
extern const char* const kBackgroundVertex;
/// The background's fragment stage.
extern const char* const kBackgroundFragment;
/// Trail ribbons.
extern const char* const kTrailVertex;
/// The trails' fragment stage.
extern const char* const kTrailFragment;
/// Camera-facing particles (stars and sparks).
extern const char* const kParticleVertex;
/// The particles' fragment stage, one shape per program (PARTICLE_SHAPE 0 a spark, 1 a star,
/// 2 a streak): a software rasteriser pays for every side of a branch in every pixel.
extern const char* const kParticleFragment;
/// Two triangles over the whole target (six vertices, no buffer).
extern const char* const kFullScreenVertex;
/// The edge filter, run on the 3D pass at its own size.
extern const char* const kEdgeFilterFragment;
/// Scales the filtered 3D pass up to the window.
extern const char* const kUpscaleFragment;
/// Canvas shapes, icons and text.
extern const char* const kUiVertex;
/// Canvas rounded shapes.
extern const char* const kUiShapeFragment;
/// Canvas texts: the glyphs, their shadow or their rim, one channel of the text's texture.
extern const char* const kUiTextVertex;
extern const char* const kUiTextFragment;
/// Canvas icons from the atlas.
extern const char* const kUiIconFragment;
/// Canvas flat-colour runs.
extern const char* const kUiFlatFragment;

}  // namespace rd::gl::shaders
