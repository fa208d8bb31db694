/*
 * Builds linked GL programs from shader bodies that carry no version line, adding the header that
 * suits the current context. BuildProgram sends both stages through Compile, then links them. A
 * zero handle means failure, with the stage or program named in the error beside the driver's log,
 * and shaders made up to then are deleted.
 */
#include "platform/render/gl/gl_program.h"

#include <vector>

namespace rd::gl {

Dialect CurrentDialect() { return epoxy_is_desktop_gl() ? Dialect::Gl33 : Dialect::Gles30; }

const char* VersionHeader(Dialect d) {
  // GLES needs a default float precision in the fragment stage; highp is there on every
  // GLES 3.0 device, and the same lines are harmless in the vertex stage.
  return d == Dialect::Gl33 ? "#version 330 core\n" : "#version 300 es\nprecision highp float;\nprecision highp int;\n";
}

namespace {

GLuint Compile(GLenum stage, const char* name, const char* body, const char* defines, std::string& error) {
  // GLSL wants the version directive ahead of any other code, so the header comes first; the
  // defines precede the body so that its conditionals can see them. Null lengths mean each string
  // must end in a zero.
  const char* sources[] = {VersionHeader(CurrentDialect()), defines, body};
  GLuint s = glCreateShader(stage);
  glShaderSource(s, 3, sources, nullptr);
  glCompileShader(s);
  GLint ok = GL_FALSE;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint len = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> log(static_cast<std::size_t>(len > 1 ? len : 1));
    glGetShaderInfoLog(s, len, nullptr, log.data());
    error = std::string(name) + (stage == GL_VERTEX_SHADER ? " vertex" : " fragment") +
            " shader: " + std::string(log.data());
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

GLuint BuildProgram(const char* name, const char* vertexBody, const char* fragmentBody, std::string& error,
                    const char* defines) {
  GLuint vs = Compile(GL_VERTEX_SHADER, name, vertexBody, defines, error);
  if (!vs) return 0;
  GLuint fs = Compile(GL_FRAGMENT_SHADER, name, fragmentBody, defines, error);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Attached shaders are only marked here and live on until the program goes, so both link
  // outcomes can share this cleanup.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint len = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> log(static_cast<std::size_t>(len > 1 ? len : 1));
    glGetProgramInfoLog(p, len, nullptr, log.data());
    error = std::string(name) + " program: " + std::string(log.data());
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace rd::gl
