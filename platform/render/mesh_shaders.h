#pragma once
// The renderer's mesh shaders, as GLSL bodies without their version line: each program is
// compiled with LIT 1 (lit by the main light, with its shadow map) or LIT 0 (texture times
// colour) defined in front. Public so that a measurement can run the very shader the renderer
// runs.

namespace Render::Shaders {

/// The mesh vertex shader.
extern const char* const kMeshVertex;
/// The mesh fragment shader.
extern const char* const kMeshFragment;

}  // namespace Render::Shaders
