#pragma once
// The renderer's shaders are written once, in GLSL 3.30 core. A context that takes GLSL ES 3.00
// (WebGL 2 in the browser, an OpenGL ES 3 context) gets the same sources with the version line
// rewritten and default precisions declared, at load.

#include <string>
#include <string_view>

namespace Render {

enum class ShaderLanguage {
    Glsl330,    ///< desktop OpenGL 3.3 core: the sources as they are
    GlslEs300,  ///< OpenGL ES 3.0 and WebGL 2
};

/// `source` for `language`. For GLSL ES 3.00 the "#version" line (the first line that is not
/// blank; none is fine too) becomes "#version 300 es", followed by the sources' own "#extension"
/// lines and then high default precisions for floats, integers and every sampler type the
/// sources use; a "#line" directive keeps compiler messages on the lines of `source`.
std::string ShaderSource(std::string_view source, ShaderLanguage language);

}  // namespace Render
