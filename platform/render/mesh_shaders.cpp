#include "platform/render/mesh_shaders.h"

namespace Render::Shaders {

// The mesh shaders, compiled twice: with LIT 1 (lit by the main light, with its shadow map) and
// with LIT 0 (texture times colour).
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
uniform mat4 uMVP;
uniform mat4 uModel;
uniform mat3 uNormal;
uniform mat4 uLightVP;
out vec3 vNormal;
out vec2 vUV;
out vec4 vLightPos;
void main() {
    gl_Position = uMVP * vec4(aPos, 1.0);
    vUV = aUV;
#if LIT
    vNormal = uNormal * aNormal;
    vLightPos = uLightVP * uModel * vec4(aPos, 1.0);
#endif
}
)";

const char* const kMeshFragment = R"(
in vec3 vNormal;
in vec2 vUV;
in vec4 vLightPos;
uniform sampler2D uTex;
uniform sampler2D uShadowMap;
uniform vec4 uColor;
uniform int uShadows;
uniform int uBottomUp;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform sampler2D uLightmap;
uniform int uLightmapped;
uniform int uLightmapBottomUp;
uniform vec4 uLightmapST;
out vec4 fragColor;
void main() {
    vec2 uv = uBottomUp == 1 ? vUV : vec2(vUV.x, 1.0 - vUV.y);
    vec4 c = texture(uTex, uv) * uColor;
    if (uLightmapped == 1) {
        // Baked light replaces real-time lighting; the lightmap is addressed through the
        // renderer's scale (xy) and offset (zw).
        vec2 luv = vUV * uLightmapST.xy + uLightmapST.zw;
        luv = uLightmapBottomUp == 1 ? luv : vec2(luv.x, 1.0 - luv.y);
        c.rgb *= texture(uLightmap, luv).rgb;
    }
#if LIT
    else {
        vec3 n = normalize(vNormal);
        float diffuse = max(dot(n, -uLightDir), 0.0);
        float lightAmount = 1.0;
        if (uShadows == 1) {
            vec3 p = vLightPos.xyz / vLightPos.w * 0.5 + 0.5;
            if (p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0 && p.z < 1.0) {
                float stored = texture(uShadowMap, p.xy).r;
                if (p.z - 0.003 > stored) lightAmount = 0.0;
            }
        }
        c.rgb *= uAmbient + uLightColor * diffuse * lightAmount;
    }
#endif
    fragColor = c;
}
)";

}  // namespace Render::Shaders
