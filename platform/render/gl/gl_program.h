#pragma once
// Shader programs: each body is written once and gets the version header of the
// context it runs in (GL 3.3 core on the desktop, GLES 3.0 on phones).
#include <epoxy/gl.h>

#include <string>

namespace rd::gl {

/// Which shading language the current context speaks.
enum class Dialect { Gl33, Gles30 };

/// The dialect of the current context.
Dialect CurrentDialect();

/// The version header (and precision lines for GLES) of a dialect.
const char* VersionHeader(Dialect d);

/// Compiles and links a program from one vertex and one fragment body, with `defines`
/// ("#define NAME 1\n" lines) after the version header; 0 with `error` set on failure.
GLuint BuildProgram(const char* name, const char* vertexBody, const char* fragmentBody, std::string& error,
                    const char* defines = "");

}  // namespace rd::gl
