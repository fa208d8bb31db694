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
/// The particles' fragment stage.
extern const char* const kParticleFragment;
/// A triangle over the whole target, and the edge filter that smooths the 3D pass's
/// stair steps before it is scaled up to the screen.
extern const char* const kFullScreenVertex;
/// The edge filter, run on the 3D pass at its own size.
extern const char* const kEdgeFilterFragment;
/// Scales the filtered 3D pass up to the window.
extern const char* const kUpscaleFragment;
/// Canvas shapes, icons and text.
extern const char* const kUiVertex;
/// Canvas rounded shapes and icons from the atlas.
extern const char* const kUiShapeFragment;
/// Canvas textures (text bitmaps, overlays).
extern const char* const kUiImageFragment;
/// Canvas flat-colour runs.
extern const char* const kUiFlatFragment;

}  // namespace rd::gl::shaders
