#pragma once
// The browser build's GL: WebGL 2 through emscripten's GLES 3.0 headers. The desktop
// build loads the same functions through libepoxy; the renderer includes this name.
#include <GLES3/gl3.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

/// WebGL 2 is never desktop GL: shaders take the GLES 3.0 header.
inline bool epoxy_is_desktop_gl() { return false; }

// GPU timers are desktop GL's (the renderer uses them only there); under WebGL they are an
// extension's, with its names.
#ifndef GL_TIME_ELAPSED
#define GL_TIME_ELAPSED GL_TIME_ELAPSED_EXT
#endif
/// Desktop GL's name for the timer query read, under WebGL.
inline void glGetQueryObjectiv(GLuint id, GLenum name, GLint* value) { glGetQueryObjectivEXT(id, name, value); }
/// The same for the 64-bit read.
inline void glGetQueryObjectui64v(GLuint id, GLenum name, GLuint64* value) {
  glGetQueryObjectui64vEXT(id, name, value);
}
