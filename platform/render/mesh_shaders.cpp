/*
 * Places mesh vertices and colours their pixels, in two GLSL strings that the renderer links into
 * an unlit, a lit and a lit instanced program. The vertex stage always outputs clip position and
 * uv; the world position, normal, tangent and light-space position are filled only under LIT, and
 * the unlit fragment path does not read them. The fragment stage applies the cut-out test, then
 * uses either baked or real-time light. MeshProgram::Make looks uniforms up by name, so a rename
 * here must be made there too: a missing name gives location -1, and setting it is silently
 * ignored. Attribute locations must match SetMeshAttributes.
 */
#include "platform/render/mesh_shaders.h"

namespace Render::Shaders {

// The mesh shaders, compiled twice: with LIT 1 (metallic-roughness shading) and with LIT 0
// (texture times colour, as stored: no colour-space conversion).
//
// The lit program works in linear light: colour textures are sampled through sRGB formats
// (render textures, which hold sRGB-encoded bytes, are decoded here), colours arrive already
// linear, and the result is encoded to sRGB on output. Light intensities are scaled so that a
// white diffuse surface facing a light of intensity 1 shows the light's colour.
//
// With INSTANCED 1 the model matrix comes per instance (attributes 4 to 7, its columns) and
// the view-projection from uVP.
const char* const kMeshVertex = R"(
#ifndef INSTANCED
#define INSTANCED 0
#endif
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUV;
layout(location = 3) in vec4 aTangent;
#if INSTANCED
layout(location = 4) in mat4 aModel;
uniform mat4 uVP;
#else
uniform mat4 uMVP;
uniform mat4 uModel;
uniform mat3 uNormal;
#endif
uniform mat4 uLightVP;
out vec3 vNormal;
out vec4 vTangent;
out vec3 vWorld;
out vec2 vUV;
out vec4 vLightPos;
void main() {
#if INSTANCED
    mat4 uModel = aModel;
    mat3 uNormal = transpose(inverse(mat3(aModel)));
    gl_Position = uVP * (aModel * vec4(aPos, 1.0));
#else
    gl_Position = uMVP * vec4(aPos, 1.0);
#endif
    vUV = aUV;
#if LIT
    vec4 world = uModel * vec4(aPos, 1.0);
    vWorld = world.xyz;
    vNormal = uNormal * aNormal;
    vTangent = vec4(mat3(uModel) * aTangent.xyz, aTangent.w);
    vLightPos = uLightVP * world;
#endif
}
)";

const char* const kMeshFragment = R"(
in vec3 vNormal;
in vec4 vTangent;
in vec3 vWorld;
in vec2 vUV;
in vec4 vLightPos;
uniform sampler2D uTex;
uniform sampler2D uShadowMap;
uniform sampler2D uLightmap;
uniform vec4 uColor;
uniform int uBottomUp;
uniform int uLightmapped;
uniform int uLightmapBottomUp;
uniform vec4 uLightmapST;
uniform int uAlphaMode;
uniform float uAlphaCutoff;
out vec4 fragColor;

#if LIT
#define MAX_LIGHTS 4
uniform sampler2D uNormalMap;
uniform sampler2D uMetalRough;
uniform sampler2D uOcclusion;
uniform sampler2D uEmissiveMap;
uniform int uDecodeTex;
uniform int uNormalMapped;
uniform int uDoubleSided;
uniform float uNormalScale;
uniform float uMetallic;
uniform float uRoughness;
uniform float uOcclusionStrength;
uniform vec3 uEmissive;
uniform int uShadows;
uniform vec3 uCameraPos;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform int uLightCount;
// Per light: position and range; linear colour and the cosine where a spot's edge softening
// starts; forward direction and the cosine of half the cone (-2 for a point light).
uniform vec4 uLightPos[MAX_LIGHTS];
uniform vec4 uLightTint[MAX_LIGHTS];
uniform vec4 uLightSpot[MAX_LIGHTS];

const float PI = 3.14159265;

vec3 ToLinear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}
vec3 ToSrgb(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c));
}

// Cook-Torrance with a GGX distribution, a height-correlated Smith visibility and Schlick's
// Fresnel, times pi so that the Lambert part is the albedo itself.
vec3 Shade(vec3 n, vec3 v, vec3 l, vec3 radiance, vec3 albedo, vec3 f0, float metallic,
           float alpha) {
    float nl = max(dot(n, l), 0.0);
    if (nl <= 0.0) return vec3(0.0);
    vec3 h = normalize(v + l);
    float nv = max(dot(n, v), 1e-4);
    float nh = max(dot(n, h), 0.0);
    float vh = max(dot(v, h), 0.0);
    float a2 = alpha * alpha;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float distribution = a2 / (PI * d * d);
    float visibility =
        0.5 / max(nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2),
                  1e-5);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - vh, 5.0);
    vec3 specular = PI * distribution * visibility * fresnel;
    vec3 diffuse = (1.0 - fresnel) * (1.0 - metallic) * albedo;
    return (diffuse + specular) * radiance * nl;
}

// The split-sum environment term fitted analytically (scale and bias of f0).
vec3 EnvironmentBrdf(vec3 f0, float roughness, float nv) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}
#endif

void main() {
    vec2 uv = uBottomUp == 1 ? vUV : vec2(vUV.x, 1.0 - vUV.y);
    vec4 c = texture(uTex, uv) * uColor;
    if (uAlphaMode == 1 && c.a < uAlphaCutoff) discard;
#if LIT
    if (uDecodeTex == 1) c.rgb = ToLinear(texture(uTex, uv).rgb) * uColor.rgb;
    float alphaOut = uAlphaMode == 2 ? c.a : 1.0;
    vec3 albedo = c.rgb;
    vec3 emissive = uEmissive * texture(uEmissiveMap, uv).rgb;
    if (uLightmapped == 1) {
        vec2 luv = vUV * uLightmapST.xy + uLightmapST.zw;
        luv = uLightmapBottomUp == 1 ? luv : vec2(luv.x, 1.0 - luv.y);
        fragColor = vec4(ToSrgb(albedo * ToLinear(texture(uLightmap, luv).rgb) + emissive),
                         alphaOut);
        return;
    }
    vec3 v = normalize(uCameraPos - vWorld);
    vec3 n = normalize(vNormal);
    // A double-sided surface seen from behind is lit from the side it is seen from.
    if (uDoubleSided == 1 && dot(n, v) < 0.0) n = -n;
    if (uNormalMapped == 1) {
        vec3 t = vTangent.xyz - n * dot(n, vTangent.xyz);
        if (dot(t, t) > 1e-10) {
            t = normalize(t);
            vec3 b = cross(n, t) * (vTangent.w < 0.0 ? -1.0 : 1.0);
            vec3 m = texture(uNormalMap, uv).xyz * 2.0 - 1.0;
            m.xy *= uNormalScale;
            n = normalize(t * m.x + b * m.y + n * max(m.z, 1e-3));
        }
    }
    vec4 mr = texture(uMetalRough, uv);
    float metallic = clamp(uMetallic * mr.b, 0.0, 1.0);
    float roughness = clamp(uRoughness * mr.g, 0.045, 1.0);
    float alpha = roughness * roughness;
    float occlusion = 1.0 + uOcclusionStrength * (texture(uOcclusion, uv).r - 1.0);
    vec3 f0 = mix(vec3(0.04), albedo, metallic);
    float nv = max(dot(n, v), 1e-4);

    float lightAmount = 1.0;
    if (uShadows == 1) {
        vec3 p = vLightPos.xyz / vLightPos.w * 0.5 + 0.5;
        if (p.x > 0.0 && p.x < 1.0 && p.y > 0.0 && p.y < 1.0 && p.z < 1.0) {
            // Four taps half a texel around the point soften the shadow's edge.
            vec2 texel = 0.5 / vec2(textureSize(uShadowMap, 0));
            float lit = 0.0;
            for (int k = 0; k < 4; ++k) {
                vec2 o = vec2((k & 1) == 0 ? -texel.x : texel.x, k < 2 ? -texel.y : texel.y);
                lit += p.z - 0.003 > texture(uShadowMap, p.xy + o).r ? 0.0 : 0.25;
            }
            lightAmount = lit;
        }
    }
    vec3 color = Shade(n, v, -uLightDir, uLightColor * lightAmount, albedo, f0, metallic, alpha);
    for (int i = 0; i < uLightCount; ++i) {
        vec3 toLight = uLightPos[i].xyz - vWorld;
        float d2 = dot(toLight, toLight);
        vec3 l = toLight * inversesqrt(max(d2, 1e-8));
        float x = d2 / (uLightPos[i].w * uLightPos[i].w);
        float window = clamp(1.0 - x * x, 0.0, 1.0);
        float fade = window * window / (1.0 + d2);
        fade *= smoothstep(uLightSpot[i].w, uLightTint[i].w, dot(-l, uLightSpot[i].xyz));
        color += Shade(n, v, l, uLightTint[i].rgb * fade, albedo, f0, metallic, alpha);
    }
    // Ambient from the probes (or the ambient colour): diffuse, and a specular part brighter
    // towards the sky, flattening as the surface gets rougher.
    vec3 r = reflect(-v, n);
    float sky = mix(mix(0.6, 1.4, clamp(r.y * 0.5 + 0.5, 0.0, 1.0)), 1.0, roughness);
    vec3 specularAmbient = uAmbient * sky * EnvironmentBrdf(f0, roughness, nv);
    color += (uAmbient * albedo * (1.0 - metallic) + specularAmbient) * occlusion;
    fragColor = vec4(ToSrgb(color + emissive), alphaOut);
#else
    if (uLightmapped == 1) {
        // Baked light replaces real-time lighting; the lightmap is addressed through the
        // renderer's scale (xy) and offset (zw).
        vec2 luv = vUV * uLightmapST.xy + uLightmapST.zw;
        luv = uLightmapBottomUp == 1 ? luv : vec2(luv.x, 1.0 - luv.y);
        c.rgb *= texture(uLightmap, luv).rgb;
    }
    fragColor = c;
#endif
}
)";

}  // namespace Render::Shaders
