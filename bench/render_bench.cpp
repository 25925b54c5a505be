// The renderer's frame next to a raw OpenGL loop doing the same drawing in the same headless
// context, and the cost of starting the headless context.
//
// Scene: N textured, normal-mapped cubes (100, 1,000, 10,000) on a grid seen by one perspective
// camera, lit by one directional light without shadows and four point lights that reach every
// cube; no UI; the lowest quality level (no multisampling). 720 x 1280 pixels on Mesa's software
// rasterizer. The raw loop runs the host's own lit mesh shader (the same source, compiled the
// same way) with the same textures (sRGB colour and linear normal map, mipmapped), the same
// material and light uniforms set once, and per cube the model-view-projection, model and
// normal matrices, computed from each cube's position as the host computes them from its
// transform. Both sides end with glFinish, so the figures include the GPU work.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/engine.h"
#include "platform/render/mesh_shaders.h"
#include "platform/render/renderer.h"
#include "support/pair.h"

namespace {

using namespace Engine;

// Both sides draw this many pixels: the host through Screen::SetSize, the raw loop through its own
// target and viewport. The ratio compares like with like only while both use these constants.
constexpr int kWidth = 720, kHeight = 1280;

// Builds a unit cube with 24 vertices and 36 indices. Corners are not shared between faces,
// because each face needs its own normal, tangent and texture coordinates.
std::shared_ptr<Mesh> Cube() {
    auto mesh = std::make_shared<Mesh>("cube");
    // Each row holds a face's outward normal, its tangent (the direction u grows) and the
    // direction v grows.
    const Vector3 faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& f : faces) {
        int base = static_cast<int>(mesh->vertices.size());
        for (auto [sx, sy] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
            // A corner is half the normal plus or minus half of each in-plane axis. For the first
            // face with sx and sy both -1 that is (-0.5, -0.5, -0.5), at uv (0, 0).
            mesh->vertices.push_back(0.5f * f[0] + 0.5f * sx * f[1] + 0.5f * sy * f[2]);
            mesh->normals.push_back(f[0]);
            mesh->tangents.push_back(Vector4(f[1], 1));
            mesh->uv.push_back({sx > 0 ? 1.0f : 0.0f, sy > 0 ? 1.0f : 0.0f});
        }
        // Two triangles share the diagonal from corner 0 to corner 2. `base` moves them to this
        // face's vertices: the third face has base 8 and adds 8, 9, 10, 8, 10, 11.
        for (int i : {0, 1, 2, 0, 2, 3})
            mesh->triangles.push_back(base + i);
    }
    mesh->RecalculateBounds();
    return mesh;
}

// 25 x 40 cubes a layer, one layer behind the other.
Vector3 GridPosition(int i) {
    // x runs from -18 to 18 and y from -30 to 28.5, and a new layer starts every 1,000 cubes, 2
    // units further back. Cube 1234 is column 9, row 9, layer 1, so it stands at (-4.5, -16.5,
    // 42).
    return {static_cast<float>(i % 25) * 1.5f - 18, static_cast<float>(i / 25 % 40) * 1.5f - 30,
            40.0f + static_cast<float>(i / 1000) * 2};
}

// The player and renderer, made once: a process has one headless context.
struct Host {
    // Members are destroyed in reverse order, so the scene references and assets go first, then
    // the renderer, and last the player it was attached to.
    std::unique_ptr<Player> player;
    // Null when no renderer could be created; the members below are then empty too.
    std::unique_ptr<Render::Renderer> renderer;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Texture2D> texture, normalMap;
    std::shared_ptr<Material> material;
    Ref<Camera> camera;
    Ref<Light> light;
    std::vector<Ref<Light>> lamps;
};

// The four point lights: in front of the grid, each reaching all of it.
constexpr Vector3 kLampPositions[4] = {{-15, 20, 10}, {15, 20, 10}, {-15, -25, 10}, {15, -25, 10}};
// These are sRGB values, as a Light takes them; the raw side converts them with Linear before use.
constexpr Color kLampColors[4] = {
    {1, 0.6f, 0.4f, 1}, {0.4f, 0.7f, 1, 1}, {0.6f, 1, 0.5f, 1}, {1, 1, 1, 1}};

// Builds the scene on the first call and returns the same object afterwards. Check `renderer`
// before using anything else in it: when creation fails, the function returns early with the mesh,
// material, camera and lights unset.
Host& SharedHost() {
    static Host h = [] {
        Host s;
        Screen::SetSize(kWidth, kHeight);
        s.player = std::make_unique<Player>();
        s.renderer = Render::Renderer::Create();
        if (!s.renderer) return s;
        s.renderer->Attach(*s.player);
        s.mesh = Cube();
        s.texture = std::make_shared<Texture2D>(64, 64, "checker");
        // Squares of 8 texels, 8 to a side, whose colour follows the parity of the square's column
        // plus row. Texel (10, 3) is in column 1, row 0, so the sum is odd and it gets the yellow
        // colour.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                s.texture->SetPixel(
                    x, y,
                    ((x / 8 + y / 8) & 1) ? Color32{230, 200, 80, 255} : Color32{40, 60, 120, 255});
        s.texture->Apply();
        // Ridges across each checker square.
        s.normalMap = std::make_shared<Texture2D>(64, 64, "ridges");
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // 0.785 is about a quarter of pi, so the sine repeats every 8 texels, the width of
                // one checker square.
                const float slope = std::sin(static_cast<float>(x) * 0.785f) * 0.5f;
                const Vector3 n = glm::normalize(Vector3{slope, 0, 1});
                // Maps a component from -1..1 to 0..255, the usual encoding of a normal map. At x
                // = 2 the slope is 0.5 and the normal about (0.447, 0, 0.894), stored as 184, 127,
                // 241.
                auto byte = [](float v) {
                    return static_cast<std::uint8_t>((v * 0.5f + 0.5f) * 255);
                };
                s.normalMap->SetPixel(x, y, {byte(n.x), byte(n.y), byte(n.z), 255});
            }
        s.normalMap->Apply();
        s.material = std::make_shared<Material>("lit");
        s.material->shader = "Standard";
        s.material->mainTexture = s.texture;
        s.material->normalTexture = s.normalMap;
        // Raw::Frame sends the same 0.6 as a literal, so the two must be changed together.
        s.material->roughness = 0.6f;
        QualitySettings::SetQualityLevel(0);
        s.camera = GameObject::Create("Camera")->AddComponent<Camera>();
        // With 10,000 cubes the last layer is centred at z = 58, well inside this distance.
        s.camera->farClipPlane = 200;
        s.light = GameObject::Create("Sun")->AddComponent<Light>();
        // Raw::Frame draws no shadow pass and sets uShadows to 0, so the host must not do that
        // work either.
        s.light->shadows = false;
        s.light->transform()->SetRotation(Math::Euler(50, -30, 0));
        for (int i = 0; i < 4; ++i) {
            auto lamp = GameObject::Create("Lamp")->AddComponent<Light>();
            lamp->type = LightType::Point;
            // The longest distance from a lamp to a cube's centre, with 10,000 cubes, is about 79
            // units, so a range of 100 takes in the whole grid.
            lamp->range = 100;
            lamp->intensity = 40;
            lamp->color = kLampColors[i];
            lamp->transform()->SetPosition(kLampPositions[i]);
            s.lamps.push_back(lamp);
        }
        return s;
    }();
    return h;
}

// Returns a shader object that the caller must delete. OpenGL copies the source during
// glShaderSource, so `src` need not outlive the call; the null length means the text ends at its
// terminating zero.
GLuint Compile(GLenum kind, const std::string& src) {
    GLuint sh = glCreateShader(kind);
    const char* text = src.c_str();
    glShaderSource(sh, 1, &text, nullptr);
    glCompileShader(sh);
    return sh;
}

// sRGB to linear, as the host converts engine colours for the lit program.
float Linear(float c) {
    // The curve is a straight line near black and a power above it. A channel of 0.6 becomes about
    // 0.319.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// A mipmapped copy of `t` as the host samples a material's texture.
GLuint MaterialTexture(const Texture2D& t, GLint format) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, format, t.width(), t.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t.pixels().data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Anisotropic filtering is an extension, so its enums are used only where it is present. The
    // level is 8, or the driver's maximum if that is lower.
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat most = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(most, 8.0f));
    }
    return id;
}

// The raw side's own program, buffers, textures and target.
struct Raw {
    GLuint program = 0, vao = 0, vbo = 0, ebo = 0, tex = 0, normalTex = 0, white = 0, shadow = 0,
           fbo = 0, color = 0, depth = 0;
    GLint mvp, model, normal;
    GLsizei count = 0;
    std::vector<Vector3> positions;
    // Camera and light values are copied once in the constructor, so moving the camera or a light
    // afterwards would change the host's picture but not this one.
    Matrix4x4 vp;
    Vector3 eye;
    Vector3 lightDir;
    Color lightColor;
    // Four vec4 values each, laid end to end for glUniform4fv; lamp 2 occupies floats 8 to 11.
    float lampPos[16], lampTint[16], lampSpot[16];

    // Needs the host's OpenGL context to be current and the host's mesh, textures, camera and
    // lights to exist, since it reads them all here.
    Raw(const Host& h, int n) {
        // GLSL wants #version ahead of everything else, and the define must precede the shared
        // source for its preprocessor to see it.
        const std::string head = "#version 330 core\n#define LIT 1\n";
        program = glCreateProgram();
        const GLuint vs = Compile(GL_VERTEX_SHADER, head + Render::Shaders::kMeshVertex);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, head + Render::Shaders::kMeshFragment);
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // A shader attached to a program is only marked for deletion here; it is freed along with
        // the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        // These three are set for every cube, so their locations are looked up once, not inside
        // the draw loop.
        mvp = glGetUniformLocation(program, "uMVP");
        model = glGetUniformLocation(program, "uModel");
        normal = glGetUniformLocation(program, "uNormal");
        std::vector<float> vertices;
        // Interleaves position, normal, uv and tangent into 12 floats a vertex, 48 bytes, the
        // stride given to glVertexAttribPointer below.
        for (std::size_t i = 0; i < h.mesh->vertices.size(); ++i) {
            const auto& p = h.mesh->vertices[i];
            const auto& nn = h.mesh->normals[i];
            const auto& t = h.mesh->uv[i];
            const auto& g = h.mesh->tangents[i];
            vertices.insert(vertices.end(),
                            {p.x, p.y, p.z, nn.x, nn.y, nn.z, t.x, t.y, g.x, g.y, g.z, g.w});
        }
        std::vector<unsigned> indices(h.mesh->triangles.begin(), h.mesh->triangles.end());
        count = static_cast<GLsizei>(indices.size());
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * 4), vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &ebo);
        // The vertex array object remembers its element buffer, so this bind must happen while
        // `vao` is bound; Frame then needs to bind only the vertex array.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4),
                     indices.data(), GL_STATIC_DRAW);
        const int sizes[4] = {3, 3, 2, 4};
        // Attributes 0 to 3 start at floats 0, 3, 6 and 8, which is bytes 0, 12, 24 and 32. The
        // step adds sizes[a] before it raises `a`; the other order would give wrong offsets.
        for (int a = 0, offset = 0; a < 4; offset += sizes[a], ++a) {
            glEnableVertexAttribArray(static_cast<GLuint>(a));
            glVertexAttribPointer(static_cast<GLuint>(a), sizes[a], GL_FLOAT, GL_FALSE, 48,
                                  reinterpret_cast<void*>(static_cast<std::size_t>(offset) * 4));
        }
        // Unbound so that later buffer bindings in this shared context cannot alter the layout
        // just recorded.
        glBindVertexArray(0);
        // Only the colour texture is sRGB. Normals are directions, not colours, and decoding them
        // would bend them.
        tex = MaterialTexture(*h.texture, GL_SRGB8_ALPHA8);
        normalTex = MaterialTexture(*h.normalMap, GL_RGBA8);
        const std::uint8_t whitePixel[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
        // The default minifying filter expects mipmaps. This texture has a single level and would
        // be incomplete without a filter that ignores them.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenTextures(1, &shadow);  // bound to the shadow unit, as the host binds its map
        glBindTexture(GL_TEXTURE_2D, shadow);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (int i = 0; i < n; ++i)
            positions.push_back(GridPosition(i));
        // Matrices act on column vectors: a point goes through the view first, then the
        // projection. Frame multiplies each cube's model matrix on the right for the same reason.
        vp = h.camera->projectionMatrix() * h.camera->worldToCameraMatrix();
        eye = h.camera->transform()->position();
        lightDir = h.light->transform()->forward();
        lightColor = h.light->color;
        for (int i = 0; i < 4; ++i) {
            const Light& lamp = *h.lamps[static_cast<std::size_t>(i)];
            const Vector3 p = kLampPositions[i], f = lamp.transform()->forward();
            const float k = lamp.intensity;
            const float pos[4] = {p.x, p.y, p.z, lamp.range};
            // Intensity is applied after the conversion to linear. A channel of 0.6 at intensity
            // 40 gives about 12.7, whereas scaling first would push the value through the curve.
            const float tint[4] = {Linear(lamp.color.r) * k, Linear(lamp.color.g) * k,
                                   Linear(lamp.color.b) * k, -1};
            const float spot[4] = {f.x, f.y, f.z, -2};
            std::copy_n(pos, 4, &lampPos[i * 4]);
            std::copy_n(tint, 4, &lampTint[i * 4]);
            std::copy_n(spot, 4, &lampSpot[i * 4]);
        }
    }
    // Must run while the context is still current. Frames guarantees this, as the shared host is a
    // static that outlives it.
    ~Raw() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &color);
        glDeleteRenderbuffers(1, &depth);
        for (GLuint t : {tex, normalTex, white, shadow})
            glDeleteTextures(1, &t);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ebo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }

    // Binds its target, program, uniforms and textures anew on each call, because the host's
    // renderer draws in the same context between calls and may leave other state behind.
    void Frame() const {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.2f, 0.3f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(program);
        auto at = [&](const char* name) { return glGetUniformLocation(program, name); };
        // A name's index is its texture unit and must match the order of `bound` below: uNormalMap
        // is entry 3, and bound[3] is `normalTex`.
        const char* units[] = {"uTex",        "uShadowMap", "uLightmap",   "uNormalMap",
                               "uMetalRough", "uOcclusion", "uEmissiveMap"};
        for (int i = 0; i < 7; ++i)
            glUniform1i(at(units[i]), i);
        for (const char* zero :
             {"uLightmapped", "uShadows", "uBottomUp", "uDecodeTex", "uAlphaMode", "uDoubleSided"})
            glUniform1i(at(zero), 0);
        glUniform1i(at("uNormalMapped"), 1);
        glUniform1f(at("uNormalScale"), 1);
        glUniform1f(at("uMetallic"), 0);
        glUniform1f(at("uRoughness"), 0.6f);
        glUniform1f(at("uOcclusionStrength"), 1);
        glUniform1f(at("uAlphaCutoff"), 0.5f);
        glUniform3f(at("uEmissive"), 0, 0, 0);
        glUniform3f(at("uCameraPos"), eye.x, eye.y, eye.z);
        const Matrix4x4 identity(1);
        // Shadows are off, so no light matrix is worked out and the identity is sent.
        glUniformMatrix4fv(at("uLightVP"), 1, GL_FALSE, &identity[0][0]);
        glUniform3f(at("uLightDir"), lightDir.x, lightDir.y, lightDir.z);
        glUniform3f(at("uLightColor"), Linear(lightColor.r), Linear(lightColor.g),
                    Linear(lightColor.b));
        glUniform3f(at("uAmbient"), Linear(Light::ambientLight.r), Linear(Light::ambientLight.g),
                    Linear(Light::ambientLight.b));
        glUniform4f(at("uColor"), 1, 1, 1, 1);
        glUniform1i(at("uLightCount"), 4);
        glUniform4fv(at("uLightPos"), 4, lampPos);
        glUniform4fv(at("uLightTint"), 4, lampTint);
        glUniform4fv(at("uLightSpot"), 4, lampSpot);
        const GLuint bound[7] = {tex, shadow, white, normalTex, white, white, white};
        // Counting down leaves unit 0 as the active one when the loop ends.
        for (int i = 6; i >= 0; --i) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, bound[i]);
        }
        glBindVertexArray(vao);
        for (const Vector3& p : positions) {
            const Matrix4x4 m = glm::translate(Matrix4x4(1), p);
            const Matrix4x4 full = vp * m;
            // For a pure translation this comes out as the identity, yet it is worked out for each
            // cube because its cost is part of the comparison.
            const glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
            glUniformMatrix4fv(mvp, 1, GL_FALSE, &full[0][0]);
            glUniformMatrix4fv(model, 1, GL_FALSE, &m[0][0]);
            glUniformMatrix3fv(normal, 1, GL_FALSE, &nm[0][0]);
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
        }
        glBindVertexArray(0);
        glFinish();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

// The scene for one size: `n` cubes in the shared player and a Raw drawing the same positions. The
// cubes share one mesh and one material.
struct Frames {
    Host& host;
    std::vector<Ref<GameObject>> cubes;
    std::unique_ptr<Raw> raw;

    explicit Frames(int n) : host(SharedHost()) {
        for (int i = 0; i < n; ++i) {
            auto go = GameObject::Create("cube");
            go->transform()->SetPosition(GridPosition(i));
            go->AddComponent<MeshFilter>()->mesh = host.mesh;
            go->AddComponent<MeshRenderer>()->material = host.material;
            cubes.push_back(go);
        }
        host.player->Step(1.0f / 60);  // first sight: uploads the mesh and the texture
        // Waits for that first frame to finish, so that its uploads do not run on into a measured
        // one.
        glFinish();
        // Every cube is drawn, lit: nothing is culled away from the comparison.
        if (host.renderer->stats().meshes != n) std::abort();
        raw = std::make_unique<Raw>(host, n);
    }
    // The cubes are removed at once because the player is shared between sizes. If 100 cubes
    // stayed behind, a run with 1,000 would draw 1,100 and fail the count check in the
    // constructor.
    ~Frames() {
        raw.reset();
        for (auto& c : cubes)
            Object::DestroyImmediate(c->shared_from_this());
    }
};

void Register() {
    BenchSupport::RegisterPair("LitMeshes", {100, 1000, 10000},
                               [](std::int64_t n) -> BenchSupport::Sides {
                                   // Has to come before Frames is made, since its constructor uses
                                   // the renderer without checking it.
                                   if (!SharedHost().renderer) return {};
                                   auto f = std::make_shared<Frames>(static_cast<int>(n));
                                   // Both closures hold the same shared pointer, so the scene
                                   // lives until the last of them is gone. The host's side is
                                   // listed first, the raw loop second.
                                   return {BenchSupport::PerCall(
                                               [f] {
                                                   f->host.player->Step(1.0f / 60);
                                                   glFinish();
                                               },
                                               0.2),
                                           BenchSupport::PerCall([f] { f->raw->Frame(); }, 0.2)};
                               },
                               {1, 5});
}

// Making and ending the headless EGL context, as a test or `corvane run --screenshot` pays it.
void HeadlessContextStartup(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        // Declared inside the loop so that it is destroyed at the end of each pass, which puts the
        // teardown in the measured time.
        auto context = Render::GraphicsContext::CreateHeadless(error);
        if (!context) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(context.get());
    }
}
BENCHMARK(HeadlessContextStartup)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
