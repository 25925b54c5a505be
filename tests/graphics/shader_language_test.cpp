// The renderer's shaders for GLSL ES 3.00 contexts (WebGL 2): the version line rewritten with
// default precisions, and the mesh shaders compiled as rewritten by a real OpenGL ES 3 context
// (Mesa's, headless; skipped where there is none).

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/render/mesh_shaders.h"
#include "platform/render/shader_language.h"

namespace {

using Render::ShaderLanguage;
using Render::ShaderSource;

const std::string kPrecisions =
    "precision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
    "precision highp sampler2DShadow;\nprecision highp sampler2DArray;\n"
    "precision highp sampler3D;\nprecision highp samplerCube;\n";

TEST(ShaderLanguage, EsSourcesGetTheirVersionPrecisionsAndLineNumbers) {
    const struct {
        const char* source;
        std::string es;
    } cases[] = {
        {"#version 330 core\nvoid main() {}\n",
         "#version 300 es\n" + kPrecisions + "#line 2\nvoid main() {}\n"},
        // Blank lines before the version line, and a version line with spaces after the '#'.
        {"\n  \n# version 330 core\n#define LIT 1\nout vec4 c;\n",
         "#version 300 es\n" + kPrecisions + "#line 4\n#define LIT 1\nout vec4 c;\n"},
        // Extension lines stay in front of the declarations.
        {"#version 330 core\n#extension GL_EXT_foo : enable\nint x;",
         "#version 300 es\n#extension GL_EXT_foo : enable\n" + kPrecisions + "#line 3\nint x;"},
        // No version line: one is added; the first line keeps its number.
        {"void main() {}", "#version 300 es\n" + kPrecisions + "#line 1\nvoid main() {}"},
        {"", "#version 300 es\n" + kPrecisions + "#line 1\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShaderSource(c.source, ShaderLanguage::GlslEs300), c.es) << c.source;
        EXPECT_EQ(ShaderSource(c.source, ShaderLanguage::Glsl330), c.source);
    }
}

// A headless OpenGL ES 3 context on Mesa's surfaceless platform, current while it lives.
class EsContext {
public:
    EsContext() {
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!extensions || !std::strstr(extensions, "EGL_MESA_platform_surfaceless")) return;
        _display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (_display == EGL_NO_DISPLAY || !eglInitialize(_display, nullptr, nullptr)) return;
        if (!eglBindAPI(EGL_OPENGL_ES_API)) return;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                     EGL_NONE};
        _context = eglCreateContext(_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (_context == EGL_NO_CONTEXT) return;
        _current = eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, _context);
    }
    ~EsContext() {
        if (_current) eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (_context != EGL_NO_CONTEXT) eglDestroyContext(_display, _context);
        // The display stays initialised (as the renderer's does): Mesa loses track of some of
        // its memory when an ES display is terminated.
        eglBindAPI(EGL_OPENGL_API);
    }
    bool current() const { return _current; }

private:
    EGLDisplay _display = EGL_NO_DISPLAY;
    EGLContext _context = EGL_NO_CONTEXT;
    bool _current = false;
};

// The compiler's log, empty when `source` compiles.
std::string CompileErrors(GLenum kind, const std::string& source) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    std::string log;
    if (!ok) {
        char buffer[4096] = {};
        glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
        log = buffer[0] ? buffer : "compile failed";
    }
    glDeleteShader(shader);
    return log;
}

TEST(ShaderLanguage, TheMeshShadersCompileAsGlslEs300) {
    EsContext es;
    if (!es.current()) GTEST_SKIP() << "no headless OpenGL ES 3 on this machine";
    for (const char* lit : {"0", "1"}) {
        // The renderer's own head: the version line, then the variant.
        const std::string head = std::string("#version 330 core\n#define LIT ") + lit + "\n";
        for (auto [kind, body] :
             {std::pair{GLenum(GL_VERTEX_SHADER), Render::Shaders::kMeshVertex},
              std::pair{GLenum(GL_FRAGMENT_SHADER), Render::Shaders::kMeshFragment}}) {
            const std::string es = ShaderSource(head + body, ShaderLanguage::GlslEs300);
            EXPECT_EQ(CompileErrors(kind, es), "") << "LIT " << lit << "\n" << es;
        }
    }
}

}  // namespace
