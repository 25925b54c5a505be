#include "platform/render/renderer.h"

#include "platform/engine/trace.h"
#include "platform/render/mesh_shaders.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/assets/lighting.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/assets/skinned_mesh_renderer.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/text.h"
#include "platform/engine/transform.h"
#include "platform/skeleton/skeleton_animation.h"
#include "platform/skeleton/skeleton_mesh.h"
#include "platform/ui/component.h"
#include "platform/ui/graph.h"
#include "platform/ui/image.h"
#include "platform/ui/loader.h"
#include "platform/ui/root.h"
#include "platform/ui/text_field.h"

namespace Render {

using namespace Engine;

namespace {

// Whether GL objects may still be deleted (false once the renderer and its context are gone).
bool g_contextAlive = false;
bool g_warned = false;

constexpr int kShadowSize = 1024;

// Positions arrive already in world space, or in screen pixels for the UI, so one matrix serves a
// whole batch and no per-object uniform breaks it up.
const char* kSpriteVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
uniform mat4 uVP;
out vec2 vUV;
out vec4 vColor;
void main() {
    gl_Position = uVP * vec4(aPos, 1.0);
    vUV = aUV;
    vColor = aColor;
}
)";

// With `uAlphaOnly` the red channel is glyph coverage: it scales the alpha and the colour comes
// from the vertex alone. Otherwise the texture is tinted.
const char* kSpriteFragment = R"(#version 330 core
in vec2 vUV;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uAlphaOnly;
out vec4 fragColor;
void main() {
    vec4 t = texture(uTex, vUV);
    fragColor = uAlphaOnly == 1 ? vec4(vColor.rgb, vColor.a * t.r) : t * vColor;
}
)";

// One triangle covers the view without a vertex buffer: IDs 0, 1, 2 give p = (0,0), (2,0), (0,2),
// so corners (-1,-1), (3,-1), (-1,3) in clip space. The part inside the view has UVs from 0 to 1.
const char* kPostVertex = R"(#version 330 core
out vec2 vUV;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Saturation blends between the grey of the pixel's luminance (0) and the pixel itself (1); above
// 1 it pushes further from grey. The filter multiplies the colour only; the picture's alpha is
// kept.
const char* kPostFragment = R"(#version 330 core
in vec2 vUV;
uniform sampler2D uSrc;
uniform float uSaturation;
uniform vec4 uFilter;
out vec4 fragColor;
void main() {
    vec4 c = texture(uSrc, vUV);
    float grey = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
    c.rgb = mix(vec3(grey), c.rgb, uSaturation) * uFilter.rgb;
    fragColor = c;
}
)";

const char* kDepthVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec2 aUV;
uniform mat4 uMVP;
out vec2 vUV;
void main() {
    vUV = aUV;
    gl_Position = uMVP * vec4(aPos, 1.0);
}
)";

// A cut-out surface casts only where the lit program keeps it: its texture's alpha times its
// colour's, against its cut-off.
const char* kDepthFragment = R"(#version 330 core
in vec2 vUV;
uniform sampler2D uTex;
uniform int uCutOut;
uniform float uAlpha;
uniform float uAlphaCutoff;
void main() {
    if (uCutOut == 1 && texture(uTex, vec2(vUV.x, 1.0 - vUV.y)).a * uAlpha < uAlphaCutoff)
        discard;
}
)";

// Lays out interleaved float attributes 0, 1, 2... of `sizes` components each in the bound
// vertex array and buffer.
void FloatAttributes(std::initializer_list<int> sizes) {
    // For {3, 2, 4} the stride is 9 floats, 36 bytes, and the attributes start at bytes 0, 12 and
    // 20. The order must match the `layout(location)` numbers of the shader that reads the buffer.
    int total = 0;
    for (int n : sizes)
        total += n;
    int index = 0, offset = 0;
    for (int n : sizes) {
        glEnableVertexAttribArray(static_cast<GLuint>(index));
        glVertexAttribPointer(
            static_cast<GLuint>(index), n, GL_FLOAT, GL_FALSE,
            static_cast<GLsizei>(total * sizeof(float)),
            reinterpret_cast<void*>(static_cast<std::size_t>(offset) * sizeof(float)));
        ++index;
        offset += n;
    }
}

GLuint Compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Log::Error("[Render] shader does not compile: {0}", std::string(log));
    }
    return s;
}

GLuint Link(const char* vs, const char* fs) {
    GLuint p = glCreateProgram();
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

// A framebuffer with a colour texture and an optional depth buffer; the screen's may have a
// multisampled framebuffer beside it that cameras draw into and that is resolved into the
// colour texture.
struct GpuTarget {
    GLuint fbo = 0, color = 0, depth = 0;
    GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
    int samples = 0;
    int width = 0, height = 0;
    ~GpuTarget() {
        if (!g_contextAlive) return;
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (color) glDeleteTextures(1, &color);
        if (depth) glDeleteRenderbuffers(1, &depth);
        DropSamples();
    }
    void DropSamples() {
        if (msaaFbo) glDeleteFramebuffers(1, &msaaFbo);
        if (msaaColor) glDeleteRenderbuffers(1, &msaaColor);
        if (msaaDepth) glDeleteRenderbuffers(1, &msaaDepth);
        msaaFbo = msaaColor = msaaDepth = 0;
        samples = 0;
    }
    /// Makes the multisampled framebuffer hold `n` samples (0: none). Returns whether it
    /// changed (its contents are then undefined).
    bool SetSamples(int n) {
        if (n == samples) return false;
        DropSamples();
        if (n <= 0) return true;
        glGenFramebuffers(1, &msaaFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
        glGenRenderbuffers(1, &msaaColor);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_RGBA8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
        glGenRenderbuffers(1, &msaaDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, n, GL_DEPTH_COMPONENT24, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Log::Warning("[Render] no {0}x multisampled screen on this context", n);
            DropSamples();
        }
        samples = n;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
    void Make(int w, int h, bool withDepth) {
        width = w;
        height = h;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        if (withDepth) {
            glGenRenderbuffers(1, &depth);
            glBindRenderbuffer(GL_RENDERBUFFER, depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        }
    }
};

struct GpuTexture {
    GLuint id = 0;
    std::uint64_t version = 0;
    std::size_t bytes = 0;
    std::weak_ptr<Engine::Object> owner;
};

// Like `GpuTexture`, for a mesh. It has no destructor: whoever drops an entry calls `Delete`
// first, as `Collect` and the renderer's destructor do.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ebo = 0;
    GLsizei count = 0;
    std::uint64_t version = 0;
    std::weak_ptr<Engine::Object> owner;
    void Delete() {
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ebo);
    }
};

// A texture ready to sample: its GL name and whether its rows run bottom up (render targets).
struct Sampled {
    GLuint id = 0;
    bool bottomUp = false;
};

// Decides by the start of the shader's name: "Unlit/Color" and "Sprites/Default" are unlit,
// "Custom/Unlit" is lit.
bool IsUnlit(const std::string& shader) {
    return shader.rfind("Unlit", 0) == 0 || shader.rfind("Sprites", 0) == 0 ||
           shader.rfind("UI", 0) == 0;
}

}  // namespace

// A mesh program and its uniforms.
struct MeshProgram {
    GLuint id = 0;
    GLint mvp, vp, model, normal, lightVP, tex, shadowMap, color, shadows, bottomUp, lightDir,
        lightColor, ambient, lightmap, lightmapped, lightmapBottomUp, lightmapST, alphaMode,
        alphaCutoff, normalMap, metalRough, occlusion, emissiveMap, decodeTex, normalMapped,
        normalScale, doubleSided, metallic, roughness, occlusionStrength, emissive, cameraPos,
        lightCount, lightPos, lightTint, lightSpot;
    void Make(bool lit, bool instanced) {
        const std::string head = std::string("#version 330 core\n#define LIT ") +
                                 (lit ? "1" : "0") + "\n#define INSTANCED " +
                                 (instanced ? "1" : "0") + "\n";
        id = Link((head + Shaders::kMeshVertex).c_str(), (head + Shaders::kMeshFragment).c_str());
        auto at = [&](const char* name) { return glGetUniformLocation(id, name); };
        mvp = at("uMVP");
        vp = at("uVP");
        model = at("uModel");
        normal = at("uNormal");
        lightVP = at("uLightVP");
        tex = at("uTex");
        shadowMap = at("uShadowMap");
        color = at("uColor");
        shadows = at("uShadows");
        bottomUp = at("uBottomUp");
        lightDir = at("uLightDir");
        lightColor = at("uLightColor");
        ambient = at("uAmbient");
        lightmap = at("uLightmap");
        lightmapped = at("uLightmapped");
        lightmapBottomUp = at("uLightmapBottomUp");
        lightmapST = at("uLightmapST");
        alphaMode = at("uAlphaMode");
        alphaCutoff = at("uAlphaCutoff");
        normalMap = at("uNormalMap");
        metalRough = at("uMetalRough");
        occlusion = at("uOcclusion");
        emissiveMap = at("uEmissiveMap");
        decodeTex = at("uDecodeTex");
        normalMapped = at("uNormalMapped");
        normalScale = at("uNormalScale");
        doubleSided = at("uDoubleSided");
        metallic = at("uMetallic");
        roughness = at("uRoughness");
        occlusionStrength = at("uOcclusionStrength");
        emissive = at("uEmissive");
        cameraPos = at("uCameraPos");
        lightCount = at("uLightCount");
        lightPos = at("uLightPos");
        lightTint = at("uLightTint");
        lightSpot = at("uLightSpot");
    }
};

// The point and spot lights of one object, packed as the lit program takes them.
struct LightSet {
    int count = 0;
    float pos[4 * Light::kMaxLightsPerObject] = {};
    float tint[4 * Light::kMaxLightsPerObject] = {};
    float spot[4 * Light::kMaxLightsPerObject] = {};
    bool operator==(const LightSet& o) const {
        const std::size_t n = static_cast<std::size_t>(count) * 4 * sizeof(float);
        return count == o.count && std::memcmp(pos, o.pos, n) == 0 &&
               std::memcmp(tint, o.tint, n) == 0 && std::memcmp(spot, o.spot, n) == 0;
    }
};

// A mesh a camera draws this frame, with what its stages need.
struct MeshDraw {
    MeshRenderer* renderer = nullptr;
    GpuMesh* gpu = nullptr;
    Material* material = nullptr;
    bool lit = true;
    Matrix4x4 model{1};
    Vector3 centre{0, 0, 0};
    float radius = 0;
    float depth = 0;  // distance from the camera, for sorting blended meshes
};

struct Renderer::Impl {
    Player* player = nullptr;
    int renderHook = 0, endHook = 0;
    GLuint sprite = 0, post = 0, depthProgram = 0;
    MeshProgram meshPrograms[3];  // unlit, lit, lit instanced
    GLuint instanceVbo = 0;
    GLsizeiptr instanceCapacity = 0;
    std::vector<float> instanceData;
    GLint spriteVP = 0, spriteTex = 0, spriteAlphaOnly = 0;
    GLint postSrc = 0, postSaturation = 0, postFilter = 0;
    GLint depthMVP = 0, depthTex = 0, depthCutOut = 0, depthAlpha = 0, depthCutoff = 0;
    GLuint emptyVao = 0, batchVao = 0, batchVbo = 0;
    GLuint white = 0;
    GLuint shadowFbo = 0, shadowTex = 0;
    GpuTarget screen;
    GLuint postTex = 0;
    int postW = 0, postH = 0;
    // Uploaded textures by instance id and use (see `TextureUse`).
    std::unordered_map<std::int64_t, GpuTexture> textures;
    float maxAnisotropy = 0;  // 0: no anisotropic filtering on this context
    int maxSamples = 0;
    bool software = false;  // a software rasterizer (Mesa's)
    // Whether the screen's multisampled buffer holds what the screen's colour texture holds.
    bool samplesCurrent = false;
    std::vector<MeshDraw> opaqueDraws, blendDraws;
    // The inputs of a lit mesh without a material.
    std::shared_ptr<Material> plainMaterial = std::make_shared<Material>("plain");
    std::vector<std::pair<float, Light*>> lightScratch;
    std::unordered_map<int, GpuMesh> meshes;
    std::vector<float> batch;
    GLuint batchTexture = 0;
    int batchAlphaOnly = 0;
    std::size_t batchCapacity = 0;
    // Sprites to draw with their sort key: sorting order, then order of enabling.
    std::vector<std::pair<std::pair<int, std::size_t>, SpriteRenderer*>> spriteOrder;
    std::vector<Vector3> normalScratch;
    std::vector<float> vertexScratch;
    std::vector<Vector4> tangentScratch;
    std::vector<Vector3> bitangentScratch;
    std::vector<std::uint8_t> readScratch;
    Skeleton::SkeletonMesh skeletonScratch;
    // The scene objects (whole hierarchies) that graphs of the UI show: they are drawn inside
    // the UI only, never by a camera.
    std::unordered_set<const GameObject*> wrapped;
    std::vector<UI::Object*> uiScratch;
    std::unique_ptr<Font> font;
    // The last layout of each text field, made again when its text, size or width changes;
    // entries not drawn for a while are dropped by `Collect`.
    struct CachedText {
        std::string text;
        int size = 0;
        float width = 0;
        TextLayout layout;
        long long frame = 0;
    };
    std::unordered_map<const UI::TextField*, CachedText> texts;
    bool awake = false;
    long long frames = 0;
    FrameStats* stats = nullptr;
};

std::unique_ptr<Renderer> Renderer::Create(const RendererOptions& options) {
    std::string error;
    std::unique_ptr<GraphicsContext> context;
    if (options.window) {
        context =
            GraphicsContext::CreateWindow(Screen::width(), Screen::height(), options.title, error);
        if (!context) {
            Log::Warning("[Render] no window ({0}); rendering headless", error);
            error.clear();
        }
    }
    if (!context) context = GraphicsContext::CreateHeadless(error);
    if (!context) {
        if (!g_warned) Log::Warning("[Render] no graphics context ({0}): rendering is off", error);
        g_warned = true;
        return nullptr;
    }
    auto renderer = std::unique_ptr<Renderer>(new Renderer(std::move(context)));
    RenderBackend::Install(renderer.get());
    // Screen, render textures and textures are bounded by what this context can hold.
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    const int limit = std::min({static_cast<int>(texture), static_cast<int>(renderbuffer),
                                static_cast<int>(viewport[0]), static_cast<int>(viewport[1])});
    SystemInfo::SetMaxTextureSize(limit);
    const int max = SystemInfo::maxTextureSize();
    if (Screen::width() > max || Screen::height() > max) {
        const double fit = static_cast<double>(max) / std::max(Screen::width(), Screen::height());
        const int width = std::max(1, static_cast<int>(Screen::width() * fit));
        const int height = std::max(1, static_cast<int>(Screen::height() * fit));
        Log::Warning(
            "[Render] the screen of {0} x {1} is larger than the graphics context "
            "allows ({2}); rendering at {3} x {4}",
            Screen::width(), Screen::height(), max, width, height);
        Screen::SetSize(width, height);
    }
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    Log::Info("[Render] {0} rendering on OpenGL {1}", renderer->_context->kind(),
              std::string(version ? version : "?"));
    return renderer;
}

Renderer::Renderer(std::unique_ptr<GraphicsContext> context)
    : _context(std::move(context)), _impl(std::make_unique<Impl>()) {
    g_contextAlive = true;
    Impl& m = *_impl;
    m.stats = &_stats;
    m.meshPrograms[0].Make(false, false);
    m.meshPrograms[1].Make(true, false);
    m.meshPrograms[2].Make(true, true);
    glGenBuffers(1, &m.instanceVbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
    m.instanceCapacity = 64 * sizeof(float);
    glBufferData(GL_ARRAY_BUFFER, m.instanceCapacity, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m.sprite = Link(kSpriteVertex, kSpriteFragment);
    m.spriteVP = glGetUniformLocation(m.sprite, "uVP");
    m.spriteTex = glGetUniformLocation(m.sprite, "uTex");
    m.spriteAlphaOnly = glGetUniformLocation(m.sprite, "uAlphaOnly");
    m.post = Link(kPostVertex, kPostFragment);
    m.postSrc = glGetUniformLocation(m.post, "uSrc");
    m.postSaturation = glGetUniformLocation(m.post, "uSaturation");
    m.postFilter = glGetUniformLocation(m.post, "uFilter");
    m.depthProgram = Link(kDepthVertex, kDepthFragment);
    m.depthMVP = glGetUniformLocation(m.depthProgram, "uMVP");
    m.depthTex = glGetUniformLocation(m.depthProgram, "uTex");
    m.depthCutOut = glGetUniformLocation(m.depthProgram, "uCutOut");
    m.depthAlpha = glGetUniformLocation(m.depthProgram, "uAlpha");
    m.depthCutoff = glGetUniformLocation(m.depthProgram, "uAlphaCutoff");

    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    m.maxSamples = samples;
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string rasterizer = name ? name : "";
    m.software = rasterizer.find("llvmpipe") != std::string::npos ||
                 rasterizer.find("softpipe") != std::string::npos ||
                 rasterizer.find("swrast") != std::string::npos;
    // A software rasterizer takes up to as many texture reads per pixel as the anisotropy allows
    // (twice the frame time of the demo at 8x), so it filters trilinearly only.
    if (!m.software && (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))) {
        GLfloat most = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        m.maxAnisotropy = std::min(most, 8.0f);
    }

    glGenVertexArrays(1, &m.emptyVao);
    glGenVertexArrays(1, &m.batchVao);
    glGenBuffers(1, &m.batchVbo);
    glBindVertexArray(m.batchVao);
    glBindBuffer(GL_ARRAY_BUFFER, m.batchVbo);
    FloatAttributes({3, 2, 4});  // position, uv, colour
    glBindVertexArray(0);
    m.batch.reserve(9 * 6 * 1024);

    const std::uint8_t whitePixel[4] = {255, 255, 255, 255};
    glGenTextures(1, &m.white);
    glBindTexture(GL_TEXTURE_2D, m.white);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenFramebuffers(1, &m.shadowFbo);
    glGenTextures(1, &m.shadowTex);
    glBindTexture(GL_TEXTURE_2D, m.shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, m.shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m.shadowTex, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Renderer::~Renderer() {
    Detach();
    if (RenderBackend::Current() == this) {
        RenderBackend::Install(nullptr);
        SystemInfo::SetMaxTextureSize(0);
    }
    Impl& m = *_impl;
    // Render textures that outlive the renderer drop their GPU side now.
    m.texts.clear();
    m.font.reset();
    for (auto& [id, t] : m.textures)
        glDeleteTextures(1, &t.id);
    for (auto& [id, mesh] : m.meshes)
        mesh.Delete();
    for (MeshProgram& p : m.meshPrograms)
        glDeleteProgram(p.id);
    glDeleteBuffers(1, &m.instanceVbo);
    glDeleteProgram(m.sprite);
    glDeleteProgram(m.post);
    glDeleteProgram(m.depthProgram);
    glDeleteVertexArrays(1, &m.emptyVao);
    glDeleteVertexArrays(1, &m.batchVao);
    glDeleteBuffers(1, &m.batchVbo);
    glDeleteTextures(1, &m.white);
    glDeleteTextures(1, &m.shadowTex);
    glDeleteFramebuffers(1, &m.shadowFbo);
    if (m.postTex) glDeleteTextures(1, &m.postTex);
    m.screen = GpuTarget{};
    g_contextAlive = false;
    _impl.reset();
    _context.reset();
}

Font& Renderer::font() {
    // The font is opened when it is first asked for, so a scene without text loads no font files.
    if (!_impl->font) _impl->font = std::make_unique<Font>();
    return *_impl->font;
}

void Renderer::Attach(Player& player) {
    Detach();
    _impl->player = &player;
    _impl->renderHook = player.AddHook(FramePhase::Render, [this] { DrawFrame(); });
    _impl->endHook = player.AddHook(FramePhase::FrameEnd, [this] { Present(); });
}

void Renderer::Detach() {
    if (!_impl || !_impl->player) return;
    // The stored pointer is only compared unless this player is the current one; a player that has
    // ended is not touched through it.
    if (Player::Current() == _impl->player) {
        _impl->player->RemoveHook(_impl->renderHook);
        _impl->player->RemoveHook(_impl->endHook);
    }
    _impl->player = nullptr;
}

// --- resources ---------------------------------------------------------------------------------

namespace {

// How a texture is sampled: as stored, without mipmaps (sprites, the UI, unlit meshes), or as
// a material's colour (sRGB) or data (linear), both mipmapped with trilinear and anisotropic
// filtering and repeating.
enum class TextureUse { Plain = 0, Color = 1, Data = 2 };

GLuint Upload(Renderer::Impl& m, Texture2D& texture, TextureUse use = TextureUse::Plain) {
    const std::int64_t key =
        static_cast<std::int64_t>(texture.GetInstanceID()) * 4 + static_cast<int>(use);
    GpuTexture& gpu = m.textures[key];
    if (gpu.id && gpu.version == texture.version()) return gpu.id;
    if (!gpu.id) {
        glGenTextures(1, &gpu.id);
        gpu.owner = texture.shared_from_this();
    }
    glBindTexture(GL_TEXTURE_2D, gpu.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int w = std::max(texture.width(), 1), h = std::max(texture.height(), 1);
    const GLint format = use == TextureUse::Color ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.pixels().empty() ? nullptr : texture.pixels().data());
    gpu.bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    if (use == TextureUse::Plain) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        if (m.maxAnisotropy > 0)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, m.maxAnisotropy);
        gpu.bytes = gpu.bytes * 4 / 3;  // with the mipmap chain
    }
    gpu.version = texture.version();
    return gpu.id;
}

GpuTarget* TargetOf(RenderTexture& rt, Renderer& renderer) {
    if (!rt.IsCreated()) renderer.CreateRenderTexture(rt);
    return static_cast<GpuTarget*>(rt.native.get());
}

// The texture to sample for an engine object: a texture, a sprite's texture or a render
// texture's colour.
Sampled Resolve(Renderer::Impl& m, Renderer& renderer, Engine::Object* object) {
    // White makes a missing or destroyed picture show as the plain tint colour instead of failing.
    if (!object || object->IsDestroyed()) return {m.white, false};
    if (auto* t = dynamic_cast<Texture2D*>(object)) return {Upload(m, *t), false};
    if (auto* s = dynamic_cast<Sprite*>(object)) {
        auto t = s->texture();
        return t ? Sampled{Upload(m, *t), false} : Sampled{m.white, false};
    }
    if (auto* rt = dynamic_cast<RenderTexture*>(object)) {
        GpuTarget* target = TargetOf(*rt, renderer);
        return target ? Sampled{target->color, true} : Sampled{m.white, false};
    }
    return {m.white, false};
}

// The mesh's normals, or smooth ones from the triangles (in the normal scratch) when it has
// none, as `RecalculateNormals` makes them.
const std::vector<Vector3>& MeshNormals(Renderer::Impl& m, const Mesh& mesh) {
    const std::size_t n = mesh.vertices.size();
    if (mesh.normals.size() == n) return mesh.normals;
    m.normalScratch.assign(n, Vector3{0, 0, 0});
    for (std::size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
        auto a = static_cast<std::size_t>(mesh.triangles[i]),
             b = static_cast<std::size_t>(mesh.triangles[i + 1]),
             c = static_cast<std::size_t>(mesh.triangles[i + 2]);
        if (a >= n || b >= n || c >= n) continue;
        Vector3 f =
            glm::cross(mesh.vertices[b] - mesh.vertices[a], mesh.vertices[c] - mesh.vertices[a]);
        m.normalScratch[a] += f;
        m.normalScratch[b] += f;
        m.normalScratch[c] += f;
    }
    for (auto& v : m.normalScratch)
        v = glm::length(v) > 0 ? glm::normalize(v) : Vector3{0, 1, 0};
    return m.normalScratch;
}

// Sums each triangle's direction of growing u into its vertices' tangents (the tangent
// scratch) and of growing v into their bitangents (the bitangent scratch); both start at zero,
// and stay so without uvs.
void AccumulateUvTangents(Renderer::Impl& m, const Mesh& mesh) {
    const std::size_t n = mesh.vertices.size();
    m.tangentScratch.assign(n, Vector4{0, 0, 0, 0});
    m.bitangentScratch.assign(n, Vector3{0, 0, 0});
    if (mesh.uv.size() != n) return;
    for (std::size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
        const auto a = static_cast<std::size_t>(mesh.triangles[i]),
                   b = static_cast<std::size_t>(mesh.triangles[i + 1]),
                   c = static_cast<std::size_t>(mesh.triangles[i + 2]);
        if (a >= n || b >= n || c >= n) continue;
        const Vector3 e1 = mesh.vertices[b] - mesh.vertices[a],
                      e2 = mesh.vertices[c] - mesh.vertices[a];
        const Vector2 d1 = mesh.uv[b] - mesh.uv[a], d2 = mesh.uv[c] - mesh.uv[a];
        const float det = d1.x * d2.y - d2.x * d1.y;
        if (!(std::abs(det) > 1e-12f)) continue;
        const float r = 1 / det;
        const Vector3 t = (e1 * d2.y - e2 * d1.y) * r, bt = (e2 * d1.x - e1 * d2.x) * r;
        for (std::size_t k : {a, b, c}) {
            m.tangentScratch[k] += Vector4(t, 0);
            m.bitangentScratch[k] += bt;
        }
    }
}

// Turns the summed tangents into unit tangents across the normals, with the bitangent's
// handedness in w; where the uvs give no direction, any direction across the normal.
void OrthonormalizeTangents(Renderer::Impl& m, const std::vector<Vector3>& normals) {
    for (std::size_t i = 0; i < m.tangentScratch.size(); ++i) {
        const Vector3 nn = normals[i];
        Vector3 t = Vector3(m.tangentScratch[i]);
        t -= nn * glm::dot(nn, t);
        const float len = glm::length(t);
        if (!(len > 1e-12f) || !std::isfinite(len)) {
            t = glm::cross(nn, std::abs(nn.y) < 0.99f ? Vector3{0, 1, 0} : Vector3{1, 0, 0});
            const float l = glm::length(t);
            t = l > 0 ? t / l : Vector3{1, 0, 0};
        } else {
            t /= len;
        }
        const float w = glm::dot(glm::cross(nn, t), m.bitangentScratch[i]) < 0 ? -1.0f : 1.0f;
        m.tangentScratch[i] = Vector4(t, w);
    }
}

// Tangents for normal maps: the mesh's own, or derived from the uvs (the direction of growing
// u, with the handedness of growing v) in the tangent scratch.
const std::vector<Vector4>& MeshTangents(Renderer::Impl& m, const Mesh& mesh,
                                         const std::vector<Vector3>& normals) {
    if (mesh.tangents.size() == mesh.vertices.size()) return mesh.tangents;
    AccumulateUvTangents(m, mesh);
    OrthonormalizeTangents(m, normals);
    return m.tangentScratch;
}

// One vertex's position, normal, uv and tangent.
constexpr std::size_t kMeshVertexFloats = 12;

// The vertices interleaved for the vertex buffer (in the vertex scratch); a vertex without a uv
// gets (0, 0).
const std::vector<float>& InterleaveVertices(Renderer::Impl& m, const Mesh& mesh,
                                             const std::vector<Vector3>& normals,
                                             const std::vector<Vector4>& tangents) {
    const std::size_t n = mesh.vertices.size();
    m.vertexScratch.resize(n * kMeshVertexFloats);
    for (std::size_t i = 0; i < n; ++i) {
        float* v = &m.vertexScratch[i * kMeshVertexFloats];
        v[0] = mesh.vertices[i].x;
        v[1] = mesh.vertices[i].y;
        v[2] = mesh.vertices[i].z;
        v[3] = normals[i].x;
        v[4] = normals[i].y;
        v[5] = normals[i].z;
        v[6] = i < mesh.uv.size() ? mesh.uv[i].x : 0;
        v[7] = i < mesh.uv.size() ? mesh.uv[i].y : 0;
        v[8] = tangents[i].x;
        v[9] = tangents[i].y;
        v[10] = tangents[i].z;
        v[11] = tangents[i].w;
    }
    return m.vertexScratch;
}

// The triangles' indices for the index buffer. Indices outside the vertices would read past the
// buffer: they are dropped with their triangle.
std::vector<std::uint32_t> TriangleIndices(const Mesh& mesh) {
    const std::size_t n = mesh.vertices.size();
    std::vector<std::uint32_t> indices;
    indices.reserve(mesh.triangles.size());
    for (std::size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
        int a = mesh.triangles[i], b = mesh.triangles[i + 1], c = mesh.triangles[i + 2];
        auto ok = [&](int k) { return k >= 0 && static_cast<std::size_t>(k) < n; };
        if (!ok(a) || !ok(b) || !ok(c)) continue;
        indices.push_back(static_cast<std::uint32_t>(a));
        indices.push_back(static_cast<std::uint32_t>(b));
        indices.push_back(static_cast<std::uint32_t>(c));
    }
    return indices;
}

// Binds the mesh's vertex array and fills its vertex and index buffers.
void FillMeshBuffers(const GpuMesh& gpu, const std::vector<float>& vertices,
                     const std::vector<std::uint32_t>& indices) {
    glBindVertexArray(gpu.vao);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                 vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
}

// The attributes of the bound vertex array: the interleaved vertex (from the bound vertex
// buffer) and, for instanced draws, each instance's model matrix from the instance buffer.
void SetMeshAttributes(GLuint instanceVbo) {
    FloatAttributes({3, 3, 2, 4});  // position, normal, uv, tangent
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    for (GLuint column = 0; column < 4; ++column) {
        glEnableVertexAttribArray(4 + column);
        glVertexAttribPointer(4 + column, 4, GL_FLOAT, GL_FALSE, 16 * sizeof(float),
                              reinterpret_cast<void*>(column * 4 * sizeof(float)));
        glVertexAttribDivisor(4 + column, 1);
    }
}

GpuMesh* UploadMesh(Renderer::Impl& m, Mesh& mesh) {
    if (mesh.vertices.empty() || mesh.triangles.empty()) return nullptr;
    GpuMesh& gpu = m.meshes[mesh.GetInstanceID()];
    if (gpu.vao && gpu.version == mesh.version()) return &gpu;
    if (!gpu.vao) {
        glGenVertexArrays(1, &gpu.vao);
        glGenBuffers(1, &gpu.vbo);
        glGenBuffers(1, &gpu.ebo);
        gpu.owner = mesh.shared_from_this();
    }
    const std::vector<Vector3>& normals = MeshNormals(m, mesh);
    const std::vector<Vector4>& tangents = MeshTangents(m, mesh, normals);
    const std::vector<float>& vertices = InterleaveVertices(m, mesh, normals, tangents);
    const std::vector<std::uint32_t> indices = TriangleIndices(mesh);
    FillMeshBuffers(gpu, vertices, indices);
    SetMeshAttributes(m.instanceVbo);
    glBindVertexArray(0);
    gpu.count = static_cast<GLsizei>(indices.size());
    gpu.version = mesh.version();
    return &gpu;
}

// Drops GPU copies of textures and meshes whose engine objects are gone.
void Collect(Renderer::Impl& m) {
    for (auto it = m.textures.begin(); it != m.textures.end();) {
        auto owner = it->second.owner.lock();
        if (!owner || owner->IsDestroyed()) {
            glDeleteTextures(1, &it->second.id);
            it = m.textures.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m.texts.begin(); it != m.texts.end();) {
        if (it->second.frame + 120 < m.frames)
            it = m.texts.erase(it);
        else
            ++it;
    }
    for (auto it = m.meshes.begin(); it != m.meshes.end();) {
        auto owner = it->second.owner.lock();
        if (!owner || owner->IsDestroyed()) {
            it->second.Delete();
            it = m.meshes.erase(it);
        } else {
            ++it;
        }
    }
}

// --- the sprite and UI batch -------------------------------------------------------------------

void Flush(Renderer::Impl& m) {
    if (m.batch.empty()) return;
    glBindVertexArray(m.batchVao);
    glBindBuffer(GL_ARRAY_BUFFER, m.batchVbo);
    const std::size_t bytes = m.batch.size() * sizeof(float);
    if (bytes > m.batchCapacity) {
        m.batchCapacity = std::max(bytes, m.batchCapacity * 2);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.batchCapacity), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), m.batch.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m.batchTexture);
    glUniform1i(m.spriteAlphaOnly, m.batchAlphaOnly);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m.batch.size() / 9));
    ++m.stats->drawCalls;
    m.stats->triangles += static_cast<int>(m.batch.size() / 27);
    m.batch.clear();
}

// Adds a quad: corners a (u0,v0), b (u1,v0), c (u1,v1), d (u0,v1).
void Quad(Renderer::Impl& m, GLuint texture, int alphaOnly, const Vector3& a, const Vector3& b,
          const Vector3& c, const Vector3& d, float u0, float v0, float u1, float v1,
          const Engine::Color& color) {
    // Quads are drawn in the order they are added, which overlapping sprites and UI depend on, so
    // a change of texture ends the batch instead of sorting by texture.
    if (texture != m.batchTexture || alphaOnly != m.batchAlphaOnly) {
        Flush(m);
        m.batchTexture = texture;
        m.batchAlphaOnly = alphaOnly;
    }
    auto put = [&](const Vector3& p, float u, float v) {
        m.batch.insert(m.batch.end(), {p.x, p.y, p.z, u, v, color.r, color.g, color.b, color.a});
    };
    put(a, u0, v0);
    put(b, u1, v0);
    put(c, u1, v1);
    put(a, u0, v0);
    put(c, u1, v1);
    put(d, u0, v1);
}

// Adds the triangles of `mesh` to the batch, each position placed by `place`.
template <class Place>
void Triangles(Renderer::Impl& m, const Skeleton::SkeletonMesh& mesh, Place place) {
    // The vertices are copied to `m.batch`, so the caller may reuse `mesh` at once. Neighbouring
    // draw batches with the same texture join, even across skeletons.
    for (const Skeleton::DrawBatch& batch : mesh.batches) {
        const GLuint texture = batch.texture ? Upload(m, *batch.texture) : m.white;
        if (texture != m.batchTexture || m.batchAlphaOnly != 0) {
            Flush(m);
            m.batchTexture = texture;
            m.batchAlphaOnly = 0;
        }
        for (std::uint32_t i = batch.firstIndex; i < batch.firstIndex + batch.indexCount; ++i) {
            const std::uint32_t v = mesh.indices[i];
            const Vector3 p = place(mesh.positions[v]);
            const Vector2 uv = mesh.uvs[v];
            const Engine::Color& c = mesh.colors[v];
            m.batch.insert(m.batch.end(), {p.x, p.y, p.z, uv.x, uv.y, c.r, c.g, c.b, c.a});
        }
    }
}

void BeginBatch(Renderer::Impl& m, const Matrix4x4& vp) {
    glUseProgram(m.sprite);
    glUniformMatrix4fv(m.spriteVP, 1, GL_FALSE, &vp[0][0]);
    glUniform1i(m.spriteTex, 0);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that a target keeps correct coverage: alpha 0.5 over an opaque
    // pixel gives 0.5 + 1 × 0.5 = 1, while the colour factors would give 0.25 + 0.5 = 0.75 and
    // make a render texture see-through there.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // No texture has the name 0, so the first quad sets its own texture and mode.
    m.batchTexture = 0;
    m.batch.clear();
}

void EndBatch(Renderer::Impl& m) {
    // Flushed before blending goes off, or the last quads would be drawn opaque.
    Flush(m);
    glDisable(GL_BLEND);
}

}  // namespace

bool Renderer::CreateRenderTexture(RenderTexture& texture) {
    auto target = std::make_shared<GpuTarget>();
    // Replaces whatever `native` held; a target that nobody else shares is deleted with it. Any
    // depth setting other than 0 gives the same 24-bit buffer.
    target->Make(texture.width(), texture.height(), texture.depth() != 0);
    texture.native = target;
    return true;
}

void Renderer::ReleaseRenderTexture(RenderTexture& texture) {
    texture.native.reset();
}

// --- cameras -----------------------------------------------------------------------------------

namespace {

// Layer n is bit n of the mask: mask 5, binary 101, shows layers 0 and 2. A layer outside 0 to 31
// is not shown, as shifting by it would be undefined.
bool InMask(const Camera& camera, const GameObject* go) {
    if (!go) return false;
    int layer = go->layer;
    return layer >= 0 && layer < 32 && (camera.cullingMask >> layer & 1) != 0;
}

// Fills `m.wrapped` with every object below a scene object that a graph of the UI shows.
void CollectWrapped(Renderer::Impl& m) {
    m.wrapped.clear();
    auto root = UI::Root::Instance();
    if (!root) return;
    auto& stack = m.uiScratch;
    stack.clear();
    stack.push_back(root.get());
    std::vector<Transform*> nodes;
    while (!stack.empty()) {
        UI::Object* object = stack.back();
        stack.pop_back();
        if (auto* graph = dynamic_cast<UI::Graph*>(object)) {
            auto wrapper = graph->nativeObject();
            if (auto target = wrapper ? wrapper->target() : Ref<GameObject>()) {
                nodes.assign(1, target->transform());
                while (!nodes.empty()) {
                    Transform* node = nodes.back();
                    nodes.pop_back();
                    if (!m.wrapped.insert(node->gameObject()).second) continue;
                    for (int i = 0; i < node->childCount(); ++i)
                        nodes.push_back(node->GetChild(i));
                }
            }
        }
        if (auto* component = dynamic_cast<UI::Component*>(object)) {
            const int n = component->numChildren();
            for (int i = 0; i < n; ++i)
                if (auto child = component->GetChildAt(i)) stack.push_back(child.get());
        }
    }
}

// Whether `camera` draws `go`: in its culling mask and not shown by the UI.
bool Shows(const Renderer::Impl& m, const Camera& camera, const GameObject* go) {
    return InMask(camera, go) && !m.wrapped.contains(go);
}

Mesh* MeshOf(MeshRenderer& r) {
    // A skinned mesh is skinned on the CPU from its bones' current matrices (again only when
    // one of them moved) and drawn like any other mesh.
    if (auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(&r)) return skinned->CurrentMesh();
    if (GameObject* go = r.gameObject())
        if (auto filter = go->GetComponent<MeshFilter>())
            if (filter->mesh) return filter->mesh.get();
    return r.mesh ? r.mesh.get() : nullptr;
}

Material* MaterialOf(MeshRenderer& r) {
    // One material draws the whole mesh: the renderer's own, or the first in the list that is set.
    // Null leads to plain white, lit.
    if (r.material) return r.material.get();
    for (auto& m : r.materials)
        if (m) return m.get();
    return nullptr;
}

Matrix4x4 LightViewProjection(const Light& light, const Camera& camera) {
    Transform* lt = light.transform();
    Vector3 dir = lt ? lt->forward() : Vector3{0, -1, 0};
    Transform* ct = camera.transform();
    // The shadow box follows the camera, centred 10 units ahead of it. It reaches 25 units to each
    // side and, seen from an eye 50 units back along the light, from 0.1 to 100 deep, so about 50
    // units before and behind the centre. Casters and receivers outside it take no part in
    // shadows.
    Vector3 centre = ct ? ct->position() + ct->forward() * 10.0f : Vector3{0, 0, 0};
    // `lookAt` breaks down when up is parallel to the view, so a light pointing nearly straight
    // down or up uses z.
    Vector3 up = std::abs(dir.y) > 0.99f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
    Matrix4x4 view = glm::lookAt(centre - dir * 50.0f, centre, up);
    return glm::ortho(-25.0f, 25.0f, -25.0f, 25.0f, 0.1f, 100.0f) * view;
}

// An engine colour (sRGB) in linear light.
float LinearChannel(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
Vector3 Linear(const Engine::Color& c) {
    return {LinearChannel(c.r), LinearChannel(c.g), LinearChannel(c.b)};
}

// A number a script or content file may have left unusable, as `fallback`.
float Usable(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

// How strongly `light` (a point or spot light) reaches a sphere, as the lit program fades it;
// 0 when out of its range or behind its cone.
float LightReach(const Light& light, Vector3 centre, float radius, Vector3 lightPos,
                 Vector3 forward) {
    const float range = Usable(light.range, 0);
    if (!(range > 0) || !(light.intensity > 0)) return 0;
    const float d = glm::length(centre - lightPos);
    if (!(d - radius < range)) return 0;
    const float near = std::max(d - radius, 0.0f);
    const float x = near * near / (range * range);
    const float window = std::clamp(1 - x * x, 0.0f, 1.0f);
    float reach = window * window / (1 + near * near);
    if (light.type == LightType::Spot && d > radius) {
        // Behind the cone (with the sphere's own angular size as slack) it cannot light.
        const float half = glm::radians(std::clamp(Usable(light.spotAngle, 30), 1e-3f, 179.0f)) / 2;
        const float toCentre =
            std::acos(std::clamp(glm::dot((centre - lightPos) / d, forward), -1.0f, 1.0f));
        if (toCentre - std::asin(std::min(radius / d, 1.0f)) > half) return 0;
    }
    const Engine::Color& c = light.color;
    return reach * light.intensity * (0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b + 1e-3f);
}

// The point and spot lights for an object at `centre` of `radius`: the
// `Light::kMaxLightsPerObject` brightest there.
void ChooseLights(Renderer::Impl& m, Vector3 centre, float radius, LightSet& set) {
    auto& scored = m.lightScratch;
    scored.clear();
    for (Light* light : Light::all()) {
        if (light->type == LightType::Directional) continue;
        Transform* t = light->transform();
        if (!t) continue;
        const float reach = LightReach(*light, centre, radius, t->position(), t->forward());
        if (reach > 0) scored.push_back({reach, light});
    }
    const std::size_t keep =
        std::min(scored.size(), static_cast<std::size_t>(Light::kMaxLightsPerObject));
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                      scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    set.count = static_cast<int>(keep);
    for (std::size_t i = 0; i < keep; ++i) {
        const Light& light = *scored[i].second;
        Transform* t = light.transform();
        const Vector3 p = t->position(), f = t->forward();
        const Vector3 c = Linear(light.color) * light.intensity;
        float cosOuter = -2, cosInner = -1;
        if (light.type == LightType::Spot) {
            const float half =
                glm::radians(std::clamp(Usable(light.spotAngle, 30), 1e-3f, 179.0f)) / 2;
            cosOuter = std::cos(half);
            cosInner = std::cos(half * 0.8f);
        }
        float* pos = &set.pos[i * 4];
        float* tint = &set.tint[i * 4];
        float* spot = &set.spot[i * 4];
        pos[0] = p.x, pos[1] = p.y, pos[2] = p.z, pos[3] = Usable(light.range, 0);
        tint[0] = c.r, tint[1] = c.g, tint[2] = c.b, tint[3] = cosInner;
        spot[0] = f.x, spot[1] = f.y, spot[2] = f.z, spot[3] = cosOuter;
    }
}

// The ambient light at `position`: the nearest light probe's, or the ambient colour.
Engine::Color AmbientAt(Vector3 position) {
    auto probes = LightmapSettings::lightProbes();
    if (probes && !probes->positions.empty() && !probes->colors.empty())
        return probes->Sample(position);
    return Light::ambientLight;
}

// The multisample count the quality level asks for: none, 2 or 4 from the lowest level up,
// bounded by what the context offers. A software rasterizer pays for every sample as for a
// pixel (4 samples cost about five times the frame), so there only screens up to 640 x 480
// pixels are multisampled.
int SamplesForQuality(const Renderer::Impl& m) {
    const int level = QualitySettings::GetQualityLevel();
    const int wanted = level <= 0 ? 0 : level == 1 ? 2 : 4;
    if (m.software && static_cast<long long>(m.screen.width) * m.screen.height > 640 * 480)
        return 0;
    return std::min(wanted, m.maxSamples >= 2 ? m.maxSamples : 0);
}

// Copies `from` (a colour texture) over the bound framebuffer.
void CopyPicture(Renderer::Impl& m, GLuint from) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, from);
    glUseProgram(m.post);
    glUniform1i(m.postSrc, 0);
    glUniform1f(m.postSaturation, 1);
    glUniform4f(m.postFilter, 1, 1, 1, 1);
    glBindVertexArray(m.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
}

// --- the camera's stages --------------------------------------------------------------------

// Collect: the meshes the camera shows, opaque (and cut-out) ones in their order of enabling,
// blended ones sorted back to front.
void CollectMeshes(Renderer::Impl& m, const Camera& camera) {
    m.opaqueDraws.clear();
    m.blendDraws.clear();
    Transform* ct = camera.transform();
    const Vector3 eye = ct ? ct->position() : Vector3{0, 0, 0};
    for (MeshRenderer* r : MeshRenderer::all()) {
        if (!Shows(m, camera, r->gameObject())) continue;
        Mesh* mesh = MeshOf(*r);
        GpuMesh* gpu = mesh ? UploadMesh(m, *mesh) : nullptr;
        if (!gpu) continue;
        MeshDraw d;
        d.renderer = r;
        d.gpu = gpu;
        d.material = MaterialOf(*r);
        d.lit = !d.material || !IsUnlit(d.material->shader);
        d.model = r->transform()->localToWorldMatrix();
        d.centre = Vector3(d.model * Vector4(mesh->bounds.center, 1));
        const Vector3 half = mesh->bounds.size * 0.5f;
        const float scale =
            std::max({glm::length(Vector3(d.model[0])), glm::length(Vector3(d.model[1])),
                      glm::length(Vector3(d.model[2]))});
        d.radius = glm::length(half) * scale;
        if (!std::isfinite(d.radius)) d.radius = 0;
        d.depth = glm::length(d.centre - eye);
        if (d.material && d.material->alphaMode == AlphaMode::Blend)
            m.blendDraws.push_back(d);
        else
            m.opaqueDraws.push_back(d);
    }
    std::stable_sort(m.blendDraws.begin(), m.blendDraws.end(),
                     [](const MeshDraw& a, const MeshDraw& b) { return a.depth > b.depth; });
}

// Shadow pass: every mesh of the world casts into the main light's map, whether this camera
// shows it or not (cut-out meshes where their main texture keeps them, blended ones as solid).
void ShadowPass(Renderer::Impl& m, const Matrix4x4& lightVP) {
    glBindFramebuffer(GL_FRAMEBUFFER, m.shadowFbo);
    glViewport(0, 0, kShadowSize, kShadowSize);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glUseProgram(m.depthProgram);
    glUniform1i(m.depthTex, 0);
    glActiveTexture(GL_TEXTURE0);
    for (MeshRenderer* r : MeshRenderer::all()) {
        if (m.wrapped.contains(r->gameObject())) continue;
        Mesh* mesh = MeshOf(*r);
        GpuMesh* gpu = mesh ? UploadMesh(m, *mesh) : nullptr;
        if (!gpu) continue;
        const Material* material = MaterialOf(*r);
        Texture2D* texture =
            material && !material->mainImage ? material->mainTexture.get() : nullptr;
        const bool cutOut = material && material->alphaMode == AlphaMode::Mask;
        glUniform1i(m.depthCutOut, cutOut ? 1 : 0);
        if (cutOut) {
            glUniform1f(m.depthAlpha, material->color.a);
            glUniform1f(m.depthCutoff, Usable(material->alphaCutoff, 0.5f));
            glBindTexture(GL_TEXTURE_2D, texture && !texture->IsDestroyed()
                                             ? Upload(m, *texture, TextureUse::Color)
                                             : m.white);
        }
        Matrix4x4 mvp = lightVP * r->transform()->localToWorldMatrix();
        glUniformMatrix4fv(m.depthMVP, 1, GL_FALSE, &mvp[0][0]);
        glBindVertexArray(gpu->vao);
        glDrawElements(GL_TRIANGLES, gpu->count, GL_UNSIGNED_INT, nullptr);
        ++m.stats->drawCalls;
        m.stats->triangles += static_cast<int>(gpu->count / 3);
    }
}

// What a frame's mesh stages share: the camera's matrices and the main light.
struct MeshPass {
    Matrix4x4 vp{1}, lightVP{1};
    Vector3 eye{0, 0, 0};
    bool shadows = false;
};

// The mesh programs: unlit, lit, and lit with per-instance model matrices.
constexpr int kUnlit = 0, kLit = 1, kLitInstanced = 2, kMeshProgramCount = 3;
// Runs of at least this many consecutive opaque draws of one mesh and material, lit alike, are
// drawn instanced.
constexpr std::size_t kMinInstances = 2;

// The state set for the last mesh drawn, per program, so that only changes are sent.
struct DrawState {
    MeshProgram* program = nullptr;
    GLuint texture = 0, vao = 0;
    const Material* material[kMeshProgramCount] = {};
    bool materialSet[kMeshProgramCount] = {};
    Engine::Color color[kMeshProgramCount] = {Engine::Color::White(), Engine::Color::White(),
                                              Engine::Color::White()};
    int bottomUp[kMeshProgramCount] = {};
    int lightmapped[kMeshProgramCount] = {};
    LightSet lights[kMeshProgramCount];
    bool lightsSet[kMeshProgramCount] = {};
    Engine::Color ambient[kMeshProgramCount];
    bool ambientSet[kMeshProgramCount] = {};
};

void SetUpMeshPrograms(Renderer::Impl& m, const MeshPass& pass) {
    Light* light = Light::main();
    Vector3 lightDir{0, -1, 0};
    Vector3 lightColor{0, 0, 0};
    if (light) {
        if (Transform* lt = light->transform()) lightDir = lt->forward();
        lightColor = Linear(light->color) * Usable(light->intensity, 0);
    }
    for (int i = 0; i < kMeshProgramCount; ++i) {
        MeshProgram& p = m.meshPrograms[i];
        glUseProgram(p.id);
        glUniform1i(p.tex, 0);
        glUniform1i(p.shadowMap, 1);
        glUniform1i(p.lightmap, 2);
        glUniform1i(p.normalMap, 3);
        glUniform1i(p.metalRough, 4);
        glUniform1i(p.occlusion, 5);
        glUniform1i(p.emissiveMap, 6);
        glUniform1i(p.lightmapped, 0);
        glUniform1i(p.shadows, pass.shadows ? 1 : 0);
        glUniformMatrix4fv(p.lightVP, 1, GL_FALSE, &pass.lightVP[0][0]);
        glUniform3f(p.lightDir, lightDir.x, lightDir.y, lightDir.z);
        glUniform3f(p.lightColor, lightColor.x, lightColor.y, lightColor.z);
        glUniform3f(p.cameraPos, pass.eye.x, pass.eye.y, pass.eye.z);
        glUniformMatrix4fv(p.vp, 1, GL_FALSE, &pass.vp[0][0]);
        glUniform1i(p.lightCount, 0);
        glUniform4f(p.color, 1, 1, 1, 1);
        glUniform1i(p.bottomUp, 0);
        glUniform1i(p.alphaMode, 0);
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m.shadowTex);
    glActiveTexture(GL_TEXTURE0);
}

// A material's data texture on `unit`, or white.
void BindData(Renderer::Impl& m, GLenum unit, const Ref<Texture2D>& texture) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture && !texture->IsDestroyed()
                                     ? Upload(m, *texture, TextureUse::Data)
                                     : m.white);
}

// The lit material inputs beyond the main texture and colour.
void SetMaterial(Renderer::Impl& m, MeshProgram& p, const Material* material) {
    const Material& mat = material ? *material : *m.plainMaterial;
    const bool normalMapped = mat.normalTexture && !mat.normalTexture->IsDestroyed();
    glUniform1i(p.normalMapped, normalMapped ? 1 : 0);
    glUniform1i(p.doubleSided, mat.doubleSided ? 1 : 0);
    glUniform1f(p.normalScale, Usable(mat.normalScale, 1));
    glUniform1f(p.metallic, std::clamp(Usable(mat.metallic, 0), 0.0f, 1.0f));
    glUniform1f(p.roughness, std::clamp(Usable(mat.roughness, 1), 0.0f, 1.0f));
    glUniform1f(p.occlusionStrength, std::clamp(Usable(mat.occlusionStrength, 1), 0.0f, 1.0f));
    const Vector3 e = Linear(mat.emissive);
    glUniform3f(p.emissive, e.x, e.y, e.z);
    BindData(m, GL_TEXTURE3, mat.normalTexture);
    BindData(m, GL_TEXTURE4, mat.metallicRoughnessTexture);
    BindData(m, GL_TEXTURE5, mat.occlusionTexture);
    glActiveTexture(GL_TEXTURE6);
    glBindTexture(GL_TEXTURE_2D, mat.emissiveTexture && !mat.emissiveTexture->IsDestroyed()
                                     ? Upload(m, *mat.emissiveTexture, TextureUse::Color)
                                     : m.white);
    glActiveTexture(GL_TEXTURE0);
}

// Sets the state for drawing `d` with program `which` (texture, colour, material, lights).
// Returns the lightmap it is drawn with, or null.
const LightmapData* Prepare(Renderer::Impl& m, Renderer& renderer, const MeshDraw& d, int which,
                            const LightSet& lights, DrawState& state) {
    Material* material = d.material;
    const bool lit = which != kUnlit;
    MeshProgram& p = m.meshPrograms[which];
    Sampled tex{m.white, false};
    Engine::Color color = Engine::Color::White();
    if (material) {
        // Lit meshes sample their colour as sRGB (render textures hold sRGB bytes already and
        // are decoded by the program); unlit ones as stored.
        Engine::Object* image =
            material->mainImage ? material->mainImage.get() : material->mainTexture.get();
        auto* texture = dynamic_cast<Texture2D*>(image);
        if (auto* sprite = dynamic_cast<Sprite*>(image)) texture = sprite->texture().get();
        if (lit && texture && !texture->IsDestroyed())
            tex = {Upload(m, *texture, TextureUse::Color), false};
        else if (image)
            tex = Resolve(m, renderer, image);
        color = material->color;
    }
    // The lightmap is resolved (and uploaded on first use, which binds it on unit 0) before the
    // mesh's own texture is bound.
    const LightmapData* baked = LightmapSettings::Get(d.renderer->lightmapIndex);
    if (baked && !baked->lightmapColor) baked = nullptr;
    Sampled lightmap{m.white, false};
    if (baked) {
        lightmap = Resolve(m, renderer, baked->lightmapColor.get());
        state.texture = 0;  // unit 0 may hold the lightmap now
    }
    if (state.program != &p) {
        glUseProgram(p.id);
        state.program = &p;
    }
    if (lit) {
        const Vector3 c = Linear(color);
        color = {c.x, c.y, c.z, color.a};
    }
    if (!(state.color[which] == color)) {
        glUniform4f(p.color, color.r, color.g, color.b, color.a);
        state.color[which] = color;
    }
    if (state.bottomUp[which] != (tex.bottomUp ? 1 : 0)) {
        state.bottomUp[which] = tex.bottomUp ? 1 : 0;
        glUniform1i(p.bottomUp, state.bottomUp[which]);
        if (lit) glUniform1i(p.decodeTex, state.bottomUp[which]);
    }
    if (!state.materialSet[which] || state.material[which] != material) {
        const AlphaMode mode = material ? material->alphaMode : AlphaMode::Opaque;
        glUniform1i(p.alphaMode, static_cast<int>(mode));
        glUniform1f(p.alphaCutoff, material ? Usable(material->alphaCutoff, 0.5f) : 0.5f);
        if (lit) SetMaterial(m, p, material);
        state.material[which] = material;
        state.materialSet[which] = true;
    }
    if (state.texture != tex.id) {
        glBindTexture(GL_TEXTURE_2D, tex.id);
        state.texture = tex.id;
    }
    if (lit) {
        const Engine::Color ambient = AmbientAt(d.centre);
        if (!state.ambientSet[which] || !(state.ambient[which] == ambient)) {
            const Vector3 a = Linear(ambient);
            glUniform3f(p.ambient, a.x, a.y, a.z);
            state.ambient[which] = ambient;
            state.ambientSet[which] = true;
        }
        if (!state.lightsSet[which] || !(state.lights[which] == lights)) {
            glUniform1i(p.lightCount, lights.count);
            if (lights.count > 0) {
                glUniform4fv(p.lightPos, lights.count, lights.pos);
                glUniform4fv(p.lightTint, lights.count, lights.tint);
                glUniform4fv(p.lightSpot, lights.count, lights.spot);
            }
            state.lights[which] = lights;
            state.lightsSet[which] = true;
        }
    }
    if (baked) {
        const Vector4 st = d.renderer->lightmapScaleOffset;
        glUniform4f(p.lightmapST, st.x, st.y, st.z, st.w);
        glUniform1i(p.lightmapBottomUp, lightmap.bottomUp ? 1 : 0);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, lightmap.id);
        glActiveTexture(GL_TEXTURE0);
    }
    if (state.lightmapped[which] != (baked ? 1 : 0)) {
        state.lightmapped[which] = baked ? 1 : 0;
        glUniform1i(p.lightmapped, state.lightmapped[which]);
    }
    if (state.vao != d.gpu->vao) {
        glBindVertexArray(d.gpu->vao);
        state.vao = d.gpu->vao;
    }
    return baked;
}

// Whether `d` can join an instanced run: lit, without a lightmap.
bool Instanceable(const MeshDraw& d) {
    if (!d.lit) return false;
    const LightmapData* baked = LightmapSettings::Get(d.renderer->lightmapIndex);
    return !(baked && baked->lightmapColor);
}

// Draws `draws` with the mesh programs (opaque and transparent stages alike). With `instanced`,
// consecutive draws of one mesh and material with the same lights and ambient go in one
// instanced call.
void DrawMeshes(Renderer::Impl& m, Renderer& renderer, const std::vector<MeshDraw>& draws,
                const MeshPass& pass, DrawState& state, bool instanced) {
    LightSet lights, next;
    for (std::size_t i = 0; i < draws.size();) {
        const MeshDraw& d = draws[i];
        if (d.lit) ChooseLights(m, d.centre, d.radius, lights);
        // The run of draws like this one.
        std::size_t end = i + 1;
        if (instanced && Instanceable(d)) {
            const Engine::Color ambient = AmbientAt(d.centre);
            while (end < draws.size()) {
                const MeshDraw& e = draws[end];
                if (e.gpu != d.gpu || e.material != d.material || !Instanceable(e)) break;
                ChooseLights(m, e.centre, e.radius, next);
                if (!(next == lights) || !(AmbientAt(e.centre) == ambient)) break;
                ++end;
            }
        }
        const std::size_t run = end - i;
        if (run >= kMinInstances) {
            Prepare(m, renderer, d, kLitInstanced, lights, state);
            auto& data = m.instanceData;
            data.resize(run * 16);
            for (std::size_t k = 0; k < run; ++k)
                std::memcpy(&data[k * 16], &draws[i + k].model[0][0], 16 * sizeof(float));
            glBindBuffer(GL_ARRAY_BUFFER, m.instanceVbo);
            const auto bytes = static_cast<GLsizeiptr>(data.size() * sizeof(float));
            if (bytes > m.instanceCapacity)
                m.instanceCapacity = std::max(bytes, m.instanceCapacity * 2);
            // A fresh store each time, so the driver need not wait for the last draw.
            glBufferData(GL_ARRAY_BUFFER, m.instanceCapacity, nullptr, GL_STREAM_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, data.data());
            glDrawElementsInstanced(GL_TRIANGLES, d.gpu->count, GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(run));
            ++m.stats->drawCalls;
            m.stats->triangles += static_cast<int>(d.gpu->count / 3 * static_cast<GLsizei>(run));
            m.stats->meshes += static_cast<int>(run);
            i = end;
            continue;
        }
        const int which = d.lit ? kLit : kUnlit;
        Prepare(m, renderer, d, which, lights, state);
        MeshProgram& p = m.meshPrograms[which];
        const Matrix4x4 mvp = pass.vp * d.model;
        glUniformMatrix4fv(p.mvp, 1, GL_FALSE, &mvp[0][0]);
        if (d.lit) {
            const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(d.model)));
            glUniformMatrix4fv(p.model, 1, GL_FALSE, &d.model[0][0]);
            glUniformMatrix3fv(p.normal, 1, GL_FALSE, &normal[0][0]);
        }
        glDrawElements(GL_TRIANGLES, d.gpu->count, GL_UNSIGNED_INT, nullptr);
        ++m.stats->drawCalls;
        m.stats->triangles += static_cast<int>(d.gpu->count / 3);
        ++m.stats->meshes;
        ++i;
    }
    glBindVertexArray(0);
    state.vao = 0;
}

// Sprites, then skeletons, over the meshes.
void DrawSprites(Renderer::Impl& m, Renderer& renderer, const Camera& camera, const Matrix4x4& vp) {
    // Sprites, by sorting order, over the meshes (depth tested, not written).
    m.spriteOrder.clear();
    for (SpriteRenderer* s : SpriteRenderer::all())
        if (s->sprite && Shows(m, camera, s->gameObject()))
            m.spriteOrder.push_back({{s->sortingOrder, m.spriteOrder.size()}, s});
    if (!m.spriteOrder.empty()) {
        // The keys are unique, so an in-place sort keeps equal orders as enabled.
        std::sort(m.spriteOrder.begin(), m.spriteOrder.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        glDepthMask(GL_FALSE);
        BeginBatch(m, vp);
        for (const auto& [key, s] : m.spriteOrder) {
            Sprite& sprite = *s->sprite;
            auto texture = sprite.texture();
            // A texture sprite, or one showing a render texture live.
            auto* live = texture ? nullptr : dynamic_cast<RenderTexture*>(sprite.image().get());
            if (!texture && (!live || live->IsDestroyed())) continue;
            const float tw = static_cast<float>(texture ? texture->width() : live->width());
            const float th = static_cast<float>(texture ? texture->height() : live->height());
            const Rect r = sprite.rect();
            const float ppu = sprite.pixelsPerUnit > 0 ? sprite.pixelsPerUnit : 100;
            // Corners in the sprite's local units: the pivot (from the rect's top left) at 0.
            float left = -sprite.pivot().x / ppu, right = (r.width - sprite.pivot().x) / ppu;
            float top = sprite.pivot().y / ppu, bottom = -(r.height - sprite.pivot().y) / ppu;
            const Matrix4x4 model = s->transform()->localToWorldMatrix();
            auto at = [&](float x, float y) { return Vector3(model * Vector4(x, y, 0, 1)); };
            float u0 = r.x / tw, u1 = (r.x + r.width) / tw;
            float v0 = r.y / th, v1 = (r.y + r.height) / th;
            GLuint id = 0;
            if (texture) {
                id = Upload(m, *texture);
            } else {
                id = Resolve(m, renderer, live).id;
                v0 = 1 - v0;  // render targets keep their rows bottom up
                v1 = 1 - v1;
            }
            if (s->flipX) std::swap(u0, u1);
            if (s->flipY) std::swap(v0, v1);
            Quad(m, id, 0, at(left, top), at(right, top), at(right, bottom), at(left, bottom), u0,
                 v0, u1, v1, s->color);
            ++m.stats->sprites;
        }
        EndBatch(m);
        glDepthMask(GL_TRUE);
    }

    // Skeletons, over the sprites: their data's pixels at 1/100 of a world unit.
    bool skeletons = false;
    for (Skeleton::SkeletonAnimation* k : Skeleton::SkeletonAnimation::all()) {
        if (!k->pose() || !Shows(m, camera, k->gameObject())) continue;
        if (!skeletons) {
            glDepthMask(GL_FALSE);
            BeginBatch(m, vp);
            skeletons = true;
        }
        m.skeletonScratch.Clear();
        m.skeletonScratch.Append(*k->pose());
        const Matrix4x4 model = k->transform()->localToWorldMatrix();
        const float unit = 1 / Skeleton::SkeletonAnimation::kPixelsPerUnit;
        Triangles(m, m.skeletonScratch, [&](Vector2 p) {
            return Vector3(model * Vector4(p.x * unit, p.y * unit, 0, 1));
        });
        ++m.stats->skeletons;
    }
    if (skeletons) {
        EndBatch(m);
        glDepthMask(GL_TRUE);
    }
    glDisable(GL_DEPTH_TEST);
}

// Post: one colour-grading pass over the camera's picture in `target`'s framebuffer.
void PostPass(Renderer::Impl& m, const CameraRenderSettings* settings, GpuTarget* target) {
    // Post-processing: one colour-grading pass over the picture.
    if (settings && settings->renderPostProcessing &&
        (settings->saturation != 1 || !(settings->colorFilter == Engine::Color::White()))) {
        if (!m.postTex || m.postW != target->width || m.postH != target->height) {
            if (!m.postTex) glGenTextures(1, &m.postTex);
            glBindTexture(GL_TEXTURE_2D, m.postTex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, target->width, target->height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            m.postW = target->width;
            m.postH = target->height;
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m.postTex);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, target->width, target->height);
        glUseProgram(m.post);
        glUniform1i(m.postSrc, 0);
        glUniform1f(m.postSaturation, settings->saturation);
        glUniform4f(m.postFilter, settings->colorFilter.r, settings->colorFilter.g,
                    settings->colorFilter.b, settings->colorFilter.a);
        glBindVertexArray(m.emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++m.stats->triangles;
        glBindVertexArray(0);
        ++m.stats->drawCalls;
    }
}

// Binds the framebuffer the camera draws into and clears it as the camera asks. The screen is
// drawn multisampled when the quality level asks for it, the samples starting from the
// screen's picture unless the camera clears it. Returns the framebuffer.
GLuint BeginTarget(Renderer::Impl& m, const Camera& camera, GpuTarget& target) {
    GLuint drawFbo = target.fbo;
    if (&target == &m.screen) {
        if (m.screen.SetSamples(SamplesForQuality(m))) m.samplesCurrent = false;
        if (m.screen.msaaFbo) {
            drawFbo = m.screen.msaaFbo;
            glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
            glViewport(0, 0, target.width, target.height);
            if (!m.samplesCurrent && camera.clearFlags != CameraClearFlags::SolidColor)
                CopyPicture(m, m.screen.color);
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
    glViewport(0, 0, target.width, target.height);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    switch (camera.clearFlags) {
        case CameraClearFlags::SolidColor:
            glClearColor(camera.backgroundColor.r, camera.backgroundColor.g,
                         camera.backgroundColor.b, camera.backgroundColor.a);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::Depth:
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::Nothing:
            break;
    }
    return drawFbo;
}

// Resolves the multisampled framebuffer `drawFbo` into `target` (nothing when `drawFbo` is the
// target's own) and leaves `target` bound.
void ResolveTarget(Renderer::Impl& m, GLuint drawFbo, GpuTarget& target) {
    if (drawFbo == target.fbo) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo);
    glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, target.width, target.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    m.samplesCurrent = true;
}

}  // namespace

void Renderer::RenderCamera(Camera& camera) {
    Impl& m = *_impl;
    ++_stats.cameras;
    GpuTarget* target = camera.targetTexture ? TargetOf(*camera.targetTexture, *this) : nullptr;
    if (!target) {
        if (m.screen.width != Screen::width() || m.screen.height != Screen::height()) {
            m.screen = GpuTarget{};
            m.screen.Make(Screen::width(), Screen::height(), true);
            m.samplesCurrent = false;
        }
        target = &m.screen;
    }
    MeshPass pass;
    pass.vp = camera.projectionMatrix() * camera.worldToCameraMatrix();
    if (Transform* ct = camera.transform()) pass.eye = ct->position();
    CollectWrapped(m);

    Light* light = Light::main();
    auto settings = camera.gameObject() ? camera.gameObject()->GetComponent<CameraRenderSettings>()
                                        : Ref<CameraRenderSettings>();
    pass.shadows = light && light->shadows && QualitySettings::GetQualityLevel() > 0 &&
                   (!settings || settings->renderShadows);
    if (pass.shadows) {
        pass.lightVP = LightViewProjection(*light, camera);
        ShadowPass(m, pass.lightVP);
    }

    const GLuint drawFbo = BeginTarget(m, camera, *target);

    // Opaque and cut-out meshes, then blended ones back to front over them (depth tested, not
    // written).
    CollectMeshes(m, camera);
    glEnable(GL_DEPTH_TEST);
    SetUpMeshPrograms(m, pass);
    DrawState state;
    DrawMeshes(m, *this, m.opaqueDraws, pass, state, /*instanced=*/true);
    if (!m.blendDraws.empty()) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        DrawMeshes(m, *this, m.blendDraws, pass, state, /*instanced=*/false);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    DrawSprites(m, *this, camera, pass.vp);
    glDisable(GL_DEPTH_TEST);

    ResolveTarget(m, drawFbo, *target);
    const bool graded =
        settings && settings->renderPostProcessing &&
        (settings->saturation != 1 || !(settings->colorFilter == Engine::Color::White()));
    if (graded) {
        PostPass(m, settings.get(), target);
        if (target == &m.screen) m.samplesCurrent = false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// --- the UI ------------------------------------------------------------------------------------

namespace {

// The skeletons of the object a graph's wrapper shows, inside the UI: the object's own
// position is the graph's top left corner, its y axis points up the screen, and one world unit
// is one UI unit (so an object scaled by 100 shows its skeletons' pixels as UI units).
void DrawWrapped(Renderer::Impl& m, const UI::Graph& graph, Vector2 topLeft, float scale) {
    auto wrapper = graph.nativeObject();
    auto target = wrapper ? wrapper->target() : Ref<GameObject>();
    if (!target || !target->activeInHierarchy()) return;
    const Vector3 origin = target->transform()->position();
    const float unit = 1 / Skeleton::SkeletonAnimation::kPixelsPerUnit;
    // A generic lambda cannot name itself, so it is passed to itself as `self`. It walks the
    // object and its children; an inactive node hides its whole branch.
    auto draw = [&](auto& self, Transform& node) -> void {
        if (!node.gameObject()->activeInHierarchy()) return;
        for (const auto& k : node.gameObject()->GetComponents<Skeleton::SkeletonAnimation>()) {
            if (!k || !k->isActiveAndEnabled() || !k->pose()) continue;
            m.skeletonScratch.Clear();
            m.skeletonScratch.Append(*k->pose());
            const Matrix4x4 model = k->transform()->localToWorldMatrix();
            Triangles(m, m.skeletonScratch, [&](Vector2 p) {
                // With the graph at (100, 200), scale 2 and a point (10, 5) from the object's
                // origin, the result is (120, 190): x grows to the right, y is turned over because
                // the UI counts downwards.
                const Vector3 world =
                    Vector3(model * Vector4(p.x * unit, p.y * unit, 0, 1)) - origin;
                return Vector3(topLeft.x + world.x * scale, topLeft.y - world.y * scale, 0);
            });
            ++m.stats->skeletons;
        }
        for (int i = 0; i < node.childCount(); ++i)
            self(self, *node.GetChild(i));
    };
    draw(draw, *target->transform());
}

// A loader that could not show its address: a translucent red box with a red frame.
void DrawErrorState(Renderer::Impl& m, Vector2 a, Vector2 b) {
    const Engine::Color fill{1, 0, 0, 0.35f}, frame{1, 0, 0, 0.9f};
    auto box = [&](float x0, float y0, float x1, float y1, const Engine::Color& c) {
        Quad(m, m.white, 0, {x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, 0, 0, 1, 1, c);
    };
    // The frame is a sixteenth of the shorter side but at least one pixel: a 320 × 160 box gets
    // 10, an 8 × 8 box gets 1.
    const float t = std::max(1.0f, std::min(b.x - a.x, b.y - a.y) / 16);
    box(a.x, a.y, b.x, b.y, fill);
    box(a.x, a.y, b.x, a.y + t, frame);
    box(a.x, b.y - t, b.x, b.y, frame);
    // The side bars stop short of the top and bottom ones; overlapping translucent red would make
    // the corners denser.
    box(a.x, a.y + t, a.x + t, b.y - t, frame);
    box(b.x - t, a.y + t, b.x, b.y - t, frame);
}

// The picture of an image or a loader over its box, from `a` to `b` (screen pixels). Returns
// whether the object has one.
bool DrawUIPicture(Renderer::Impl& m, Renderer& renderer, UI::Object& object, Vector2 a,
                   Vector2 b) {
    Engine::Object* picture = nullptr;
    if (auto* image = dynamic_cast<UI::Image*>(&object))
        picture = image->texture().get();
    else if (auto* loader = dynamic_cast<UI::Loader*>(&object))
        picture = loader->texture().get();
    if (!picture || picture->IsDestroyed()) return false;
    Sampled s = Resolve(m, renderer, picture);
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (auto* sprite = dynamic_cast<Sprite*>(picture); sprite && !sprite->texture()) {
        if (auto* live = dynamic_cast<RenderTexture*>(sprite->image().get())) {
            s = Resolve(m, renderer, live);
            Rect r = sprite->rect();
            u0 = r.x / live->width();
            u1 = (r.x + r.width) / live->width();
            v0 = r.y / live->height();
            v1 = (r.y + r.height) / live->height();
        }
    } else if (sprite) {
        if (auto t = sprite->texture(); t && t->width() > 0 && t->height() > 0) {
            Rect r = sprite->rect();
            u0 = r.x / t->width();
            u1 = (r.x + r.width) / t->width();
            v0 = r.y / t->height();
            v1 = (r.y + r.height) / t->height();
        }
    }
    if (s.bottomUp) {
        v0 = 1 - v0;
        v1 = 1 - v1;
    }
    Quad(m, s.id, 0, {a.x, a.y, 0}, {b.x, a.y, 0}, {b.x, b.y, 0}, {a.x, b.y, 0}, u0, v0, u1, v1,
         Engine::Color::White());
    return true;
}

// The glyphs of a text field laid out in its box from `a` to `b` (screen pixels).
void DrawUIText(Renderer::Impl& m, Renderer& renderer, const UI::TextField& field, Vector2 a,
                Vector2 b) {
    const UI::Object& object = field;
    const std::string& text = field.textView();
    if (text.empty()) return;
    Font& font = renderer.font();
    const float scale = object.width() > 0 ? (b.x - a.x) / object.width() : 1;
    const int size = std::max(4, static_cast<int>(std::lround(field.fontSize * scale)));
    const float boxWidth = b.x - a.x;
    const float wrapWidth = field.wordWrap && boxWidth > 0 ? boxWidth : 0;
    Renderer::Impl::CachedText& cached = m.texts[&field];
    if (cached.size != size || cached.width != wrapWidth || cached.text != text) {
        cached.text = text;
        cached.size = size;
        cached.width = wrapWidth;
        cached.layout = font.Layout(text, size, wrapWidth);
    }
    cached.frame = m.frames;
    const TextLayout& layout = cached.layout;
    const unsigned atlas = font.AtlasTexture(size);
    float baseline = a.y + font.Ascender(size);
    for (const TextLine& line : layout.lines) {
        // Right-to-left paragraphs stand at the right edge of the field.
        const float left = line.rightToLeft && boxWidth > 0 ? a.x + boxWidth - line.width : a.x;
        for (const PlacedGlyph& placed : line.glyphs) {
            const Glyph& g = *placed.glyph;
            if (g.width <= 0) continue;
            float x0 = left + placed.x + g.left, y0 = baseline - placed.y - g.top;
            float x1 = x0 + g.width, y1 = y0 + g.height;
            Quad(m, atlas, 1, {x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, g.u0, g.v0, g.u1,
                 g.v1, field.color);
            ++m.stats->glyphs;
        }
        baseline += font.LineHeight(size);
    }
}

// One object of the UI and its children, in stages: its picture or its text, a failed loader's
// error state, the skeletons a graph shows, then the children in order.
void DrawUIObject(Renderer::Impl& m, Renderer& renderer, UI::Object& object) {
    if (!object.IsShown()) return;
    const Vector2 a = object.LocalToGlobal({0, 0});
    const Vector2 b = object.LocalToGlobal({object.width(), object.height()});
    if (!DrawUIPicture(m, renderer, object, a, b))
        if (auto* field = dynamic_cast<UI::TextField*>(&object))
            DrawUIText(m, renderer, *field, a, b);
    if (auto* loader = dynamic_cast<UI::Loader*>(&object);
        loader && loader->status() == UI::LoaderStatus::Failed)
        DrawErrorState(m, a, b);
    if (auto* graph = dynamic_cast<UI::Graph*>(&object))
        DrawWrapped(m, *graph, a, object.width() > 0 ? (b.x - a.x) / object.width() : 1);
    if (auto* component = dynamic_cast<UI::Component*>(&object)) {
        const int n = component->numChildren();
        for (int i = 0; i < n; ++i)
            if (auto child = component->GetChildAt(i)) DrawUIObject(m, renderer, *child);
    }
}

}  // namespace

void Renderer::DrawFrame() {
    Engine::Trace::Scope scope("render", "draw the frame");
    Impl& m = *_impl;
    _stats = {};
    if (++m.frames % 120 == 0) Collect(m);
    if (m.screen.width != Screen::width() || m.screen.height != Screen::height()) {
        m.screen = GpuTarget{};
        m.screen.Make(Screen::width(), Screen::height(), true);
    }
    // The screen's multisampled buffer is refilled from the screen by the first camera that
    // does not clear it (the UI of the last frame went to the screen only).
    m.samplesCurrent = false;
    // The screen starts black unless the first camera into it clears it anyway.
    const auto& cameras = Camera::allCameras();
    Camera* firstOnScreen = nullptr;
    for (Camera* camera : cameras)
        if (!camera->targetTexture) {
            firstOnScreen = camera;
            break;
        }
    if (!firstOnScreen || firstOnScreen->clearFlags != CameraClearFlags::SolidColor) {
        glBindFramebuffer(GL_FRAMEBUFFER, m.screen.fbo);
        glViewport(0, 0, m.screen.width, m.screen.height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    for (Camera* camera : cameras)
        RenderCamera(*camera);

    // The UI over the screen: screen pixels, origin top left.
    auto root = UI::Root::Instance();
    if (root && root->numChildren() > 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, m.screen.fbo);
        glViewport(0, 0, m.screen.width, m.screen.height);
        glDisable(GL_DEPTH_TEST);
        const Matrix4x4 ortho = glm::ortho(0.0f, static_cast<float>(m.screen.width),
                                           static_cast<float>(m.screen.height), 0.0f, -1.0f, 1.0f);
        BeginBatch(m, ortho);
        DrawUIObject(m, *this, *root);
        EndBatch(m);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::size_t Renderer::textureMemory() const {
    std::size_t bytes = 0;
    for (const auto& [id, texture] : _impl->textures)
        bytes += texture.bytes;
    return bytes;
}

void Renderer::Present() {
    Engine::Trace::Scope scope("render", "present the frame");
    Impl& m = *_impl;
    const bool awake = Screen::sleepTimeout() == SleepTimeout::NeverSleep;
    if (awake != m.awake) {
        _context->KeepAwake(awake);
        m.awake = awake;
    }
    if (m.screen.color) _context->Present(m.screen.color, m.screen.width, m.screen.height);
}

// Copies pixels between conventions: `rect` and `destY` count from the bottom, like GL, while
// `dest` stores its top row first. A null source means the screen.
void Renderer::ReadPixels(RenderTexture* source, Rect rect, Texture2D& dest, int destX, int destY) {
    Impl& m = *_impl;
    GpuTarget* target = source ? TargetOf(*source, *this) : &m.screen;
    if (!target || !target->fbo) return;
    // Only the part inside both the source and the destination is read.
    int x0 = static_cast<int>(rect.x), y0 = static_cast<int>(rect.y);
    int w = static_cast<int>(rect.width), h = static_cast<int>(rect.height);
    int sx = std::max(x0, 0), sy = std::max(y0, 0);
    // Take a rect from x = -10, 100 wide, read from a 200 wide source into a 64 wide texture at 0:
    // sx = 0 and ex = min(90, 200, 54) = 54. The 54 columns land at 0 + (0 + 10) = 10 up to 63, so
    // skipped columns leave a gap rather than shift the picture.
    int ex = std::min({x0 + w, target->width, x0 + (dest.width() - destX)});
    int ey = std::min({y0 + h, target->height, y0 + (dest.height() - destY)});
    if (ex <= sx || ey <= sy || destX < 0 || destY < 0) return;
    const int rw = ex - sx, rh = ey - sy;
    m.readScratch.resize(static_cast<std::size_t>(rw) * rh * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(sx, sy, rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, m.readScratch.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    auto pixels = dest.pixelsForWriting();
    for (int j = 0; j < rh; ++j) {
        const int destRowFromBottom = destY + (sy - y0) + j;
        // In a texture 64 high, row 0 from the bottom is row 63 in memory.
        const int row = dest.height() - 1 - destRowFromBottom;
        if (row < 0) continue;
        std::copy_n(
            &m.readScratch[static_cast<std::size_t>(j) * rw * 4], rw * 4,
            &pixels[(static_cast<std::size_t>(row) * dest.width() + destX + (sx - x0)) * 4]);
    }
}

void Renderer::CopyScreen(RenderTexture& dest) {
    Impl& m = *_impl;
    GpuTarget* target = TargetOf(dest, *this);
    if (!target || !m.screen.fbo) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.screen.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->fbo);
    // Stretched to the destination's size without keeping the aspect. Both pictures are stored
    // bottom up, so no flip is needed.
    glBlitFramebuffer(0, 0, m.screen.width, m.screen.height, 0, 0, target->width, target->height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::shared_ptr<Texture2D> Renderer::ReadScreen() {
    return ScreenCapture::CaptureScreenshotAsTexture();
}

}  // namespace Render
