#pragma once
// The renderer's mesh shaders, as GLSL bodies without their version line: each program is
// compiled with LIT 1 (metallic-roughness shading by the main light with its shadow map, up to
// four point or spot lights and the ambient light, in linear light with sRGB output) or LIT 0
// (texture times colour) defined in front. Vertex attributes: 0 position, 1 normal, 2 uv,
// 3 tangent (xyz, w the handedness of the bitangent). With INSTANCED 1 also defined, the lit
// program takes each instance's model matrix as attributes 4 to 7. Public so that a
// measurement can run the very shader the renderer runs.

namespace Render::Shaders {

/// The mesh vertex shader.
extern const char* const kMeshVertex;
/// The mesh fragment shader.
extern const char* const kMeshFragment;

}  // namespace Render::Shaders
