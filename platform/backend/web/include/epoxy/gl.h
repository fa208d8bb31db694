#pragma once
// The browser build's GL: WebGL 2 through emscripten's GLES 3.0 headers. The desktop
// build loads the same functions through libepoxy; the renderer includes this name.
#include <GLES3/gl3.h>

/// WebGL 2 is never desktop GL: shaders take the GLES 3.0 header.
inline bool epoxy_is_desktop_gl() { return false; }
