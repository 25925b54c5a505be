// The renderer's frame next to a minimal raw OpenGL loop drawing the same meshes in the same
// headless context, and the cost of starting the headless context.
//
// Scene: 1,000 textured cubes on a grid seen by one perspective camera, plus a UI of a panel
// image and a label; 720 × 1280 pixels on Mesa's software rasterizer. Both loops end with
// glFinish, so the figures include the GPU work.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/engine.h"
#include "platform/render/renderer.h"
#include "platform/ui/loader.h"
#include "platform/ui/root.h"
#include "platform/ui/text_field.h"

// Heap allocations of the process, counted to show what a frame of a settled scene allocates.
static std::atomic<long long> g_allocations{0};

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Counts every plain new of the process, and new[] too, whose default form calls this one; memory
// taken straight from malloc is not counted. Relaxed order is enough because the counter guards no
// other data.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass here for running out of memory, so an empty
    // request takes one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The blocks come from malloc, so they have to go back through free, which ignores a null pointer.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace Engine;

constexpr int kMeshes = 1000;

// A cube of side 1 around the origin with 24 vertices and 36 indices. Faces share no corners,
// because each needs its own normal and its own full texture square.
std::shared_ptr<Mesh> Cube() {
    auto mesh = std::make_shared<Mesh>("cube");
    // Per face: the outward normal, then the two axes its corners spread along. The third vector
    // crossed with the second gives the normal in all six rows, so one index pattern winds every
    // face the same way; a new row must keep that.
    const Vector3 faces[6][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& f : faces) {
        int base = static_cast<int>(mesh->vertices.size());
        for (auto [sx, sy] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
            // Half a unit out along the normal and half a unit either way along both axes: the
            // first face with sx = sy = -1 gives (-0.5, -0.5, -0.5).
            mesh->vertices.push_back(0.5f * f[0] + 0.5f * sx * f[1] + 0.5f * sy * f[2]);
            mesh->normals.push_back(f[0]);
            mesh->uv.push_back({sx > 0 ? 1.0f : 0.0f, sy > 0 ? 1.0f : 0.0f});
        }
        for (int i : {0, 1, 2, 0, 2, 3})
            mesh->triangles.push_back(base + i);
    }
    mesh->RecalculateBounds();
    return mesh;
}

// Layers of 25 columns by 40 rows, 1.5 apart, each layer 2 further away. Cube 26 lands at (-16.5,
// -28.5, 40); the 1,000 cubes used here fill just the first layer. Both loops place their cubes
// with it.
Vector3 GridPosition(int i) {
    return {static_cast<float>(i % 25) * 1.5f - 18, static_cast<float>(i / 25 % 40) * 1.5f - 30,
            40.0f + static_cast<float>(i / 1000) * 2};
}

// Members are destroyed in reverse order, so the renderer goes before the player it is attached
// to.
struct Scene {
    std::unique_ptr<Player> player;
    std::unique_ptr<Render::Renderer> renderer;
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Texture2D> texture;
};

Scene& SharedScene() {
    // Built once, on the first call, and shared by the benchmarks that follow; the building stays
    // outside their timed loops.
    static Scene scene = [] {
        Scene s;
        Screen::SetSize(720, 1280);
        s.player = std::make_unique<Player>();
        s.renderer = Render::Renderer::Create();
        // Without a renderer the mesh and texture stay null, so callers must test renderer before
        // touching the rest.
        if (!s.renderer) return s;
        s.renderer->Attach(*s.player);
        s.mesh = Cube();
        s.texture = std::make_shared<Texture2D>(64, 64, "checker");
        // Squares of 8 pixels: (8, 0) gives 1 and the light colour, (8, 8) gives 2 and the dark
        // one.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                s.texture->SetPixel(
                    x, y,
                    ((x / 8 + y / 8) & 1) ? Color32{230, 200, 80, 255} : Color32{40, 60, 120, 255});
        s.texture->Apply();
        auto material = std::make_shared<Material>("unlit");
        material->shader = "Unlit/Texture";
        material->mainTexture = s.texture;
        auto camera = GameObject::Create("Camera")->AddComponent<Camera>();
        // The same far plane as the projection of the raw loop, well behind the cubes at depth 40.
        camera->farClipPlane = 200;
        for (int i = 0; i < kMeshes; ++i) {
            auto go = GameObject::Create("cube");
            go->transform()->SetPosition(GridPosition(i));
            go->AddComponent<MeshFilter>()->mesh = s.mesh;
            go->AddComponent<MeshRenderer>()->material = material;
        }
        auto panel = UI::Create<UI::Loader>();
        panel->SetSize(720, 120);
        panel->SetTexture(s.texture);
        UI::Root::Instance()->AddChild(panel);
        auto label = UI::Create<UI::TextField>();
        label->SetPosition(20, 30);
        label->SetSize(600, 60);
        label->SetText("Score 12345  Coins 678");
        label->fontSize = 40;
        UI::Root::Instance()->AddChild(label);
        return s;
    }();
    return scene;
}

void CorvaneFrame(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.renderer) {
        state.SkipWithError("no headless OpenGL");
        return;
    }
    s.player->Step(1.0f / 60);  // first sight of the scene's objects
    // Read after the untimed step, so what that first frame allocates stays out of the per-frame
    // figure.
    const long long before = g_allocations.load();
    long long frames = 0;
    for (auto _ : state) {
        s.player->Step(1.0f / 60);
        // Waits until the drawing is done; without it the loop could time little more than handing
        // over the commands.
        glFinish();
        ++frames;
    }
    state.counters["draw_calls"] = s.renderer->stats().drawCalls;
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames)
               : 0;
}
// The minimum time becomes part of the reported name, as "/min_time:...", which the bench report
// cuts off again.
BENCHMARK(CorvaneFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same cubes, the same texture and the same pixels, drawn by the smallest GL loop that
// does it: one program, one vertex array, a matrix uniform per cube.
void RawGlFrame(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.renderer) {
        state.SkipWithError("no headless OpenGL");
        return;
    }
    s.player->Step(1.0f / 60);  // uploads the shared mesh and texture, makes the screen
    // Locations 0 and 2 must match the attribute pointers set below. The fragment shader reads the
    // texture at 1 - v, so v = 0 samples the end of the last uploaded row.
    const char* vs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec2 aUV;
uniform mat4 uMVP;
out vec2 vUV;
void main() { gl_Position = uMVP * vec4(aPos, 1.0); vUV = aUV; })";
    const char* fs = R"(#version 330 core
in vec2 vUV;
uniform sampler2D uTex;
out vec4 c;
void main() { c = texture(uTex, vec2(vUV.x, 1.0 - vUV.y)); })";
    auto compile = [](GLenum kind, const char* src) {
        GLuint sh = glCreateShader(kind);
        glShaderSource(sh, 1, &src, nullptr);
        glCompileShader(sh);
        return sh;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    const GLint mvpAt = glGetUniformLocation(program, "uMVP");
    // Its own copies of the cube and the texture.
    std::vector<float> vertices;
    // Eight floats per vertex, 32 bytes: position at byte 0, normal at 12, texture coordinates at
    // 24. The normal is stored but no attribute reads it.
    for (std::size_t i = 0; i < s.mesh->vertices.size(); ++i) {
        const auto& p = s.mesh->vertices[i];
        const auto& n = s.mesh->normals[i];
        const auto& t = s.mesh->uv[i];
        vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, t.x, t.y});
    }
    std::vector<unsigned> indices(s.mesh->triangles.begin(), s.mesh->triangles.end());
    GLuint vao, vbo, ebo, tex, fbo, color, depth;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * 4), vertices.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &ebo);
    // The vertex array remembers this element buffer, so binding the array in the loop brings the
    // indices back with it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4),
                 indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 s.texture->pixels().data());
    // The default minifying filter expects mipmaps; with the single level uploaded here the
    // texture would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    // Null data only reserves the pixels; the size has to agree with the depth buffer, the
    // viewport and the aspect ratio below.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 720, 1280, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 720, 1280);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);

    const Matrix4x4 proj = glm::perspective(glm::radians(60.0f), 720.0f / 1280.0f, 0.3f, 200.0f);
    // glm's projection looks down negative z while the cubes stand at positive z, so the view
    // mirrors z: depth 40 becomes -40, in front of the camera.
    const Matrix4x4 view = glm::scale(Matrix4x4(1), Vector3{1, 1, -1});
    for (auto _ : state) {
        // The target and state are set anew in each frame, so their cost is part of the figure.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 720, 1280);
        glClearColor(0.2f, 0.3f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(program);
        glBindVertexArray(vao);
        glActiveTexture(GL_TEXTURE0);
        // Needed because the setup left the colour target bound here, which is the image being
        // drawn into.
        glBindTexture(GL_TEXTURE_2D, tex);
        const Matrix4x4 vp = proj * view;
        // No cube is skipped for being out of view: at depth 40 the view reaches about 13 to each
        // side and 23 up and down, while the grid reaches 18 and 30.
        for (int i = 0; i < kMeshes; ++i) {
            const Matrix4x4 mvp = vp * glm::translate(Matrix4x4(1), GridPosition(i));
            // glm stores matrices by column as GL expects, hence no transposing.
            glUniformMatrix4fv(mvpAt, 1, GL_FALSE, &mvp[0][0]);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT,
                           nullptr);
        }
        glFinish();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &color);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &tex);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ebo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
}
BENCHMARK(RawGlFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Making and ending the headless EGL context, as a test or `corvane run --screenshot` pays it.
void HeadlessContextStartup(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        // Owned by the loop body, so every iteration times both the creation and the teardown.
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

BENCHMARK_MAIN();
