// Skeletal animation per frame: 200 skeletons of 30 bones, each bone keyed in a looping
// animation and carrying one region, advanced, posed and turned into the textured triangles a
// renderer draws, through the frame loop; next to a bare loop doing the same arithmetic on flat
// arrays (interpolate one angle per bone, compose the affine transforms parent first, write four
// corners with texture coordinates and colours and six indices per bone). The same skeletons
// drawn by the headless renderer, next to it drawing their triangles as one static mesh.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/assets/renderers.h"
#include "platform/engine/engine.h"
#include "platform/render/renderer.h"
#include "platform/skeleton/skeleton.h"

namespace {

constexpr int kSkeletons = 200;
constexpr int kBones = 30;

// Three chains of ten bones under the first bone; every bone swings 0° → 30° → 0°.
int ParentOf(int i) {
    // Bones 1 to 10, 11 to 20 and 21 to 29 form the chains: 1, 11 and 21 hang on bone 0, the
    // others on the bone before. A parent's index is always lower than its child's, which is what
    // lets the bare loop compose everything in one forward pass.
    return i == 0 ? -1 : (i % 10 == 1 ? 0 : i - 1);
}

float SetupRotation(int i) {
    // Turns the first bone of each chain to 12°, 132° and 252°, a third of a circle apart; the
    // other bones start in line with their parent.
    return static_cast<float>(i % 10 == 1 ? i * 12 : 0);
}

// Writes the skeleton both benchmarks with real skeletons load. Its numbers are repeated by hand
// in BareAffineChain, so a change to lengths, sizes or keys has to be made in both places.
std::string SkeletonJson() {
    std::ostringstream bones, slots, atts, keys;
    for (int i = 0; i < kBones; ++i) {
        const char* sep = i ? "," : "";
        bones << sep << "{\"name\":\"b" << i << '"';
        // The root gets no parent entry, as ParentOf gives -1 for it.
        if (ParentOf(i) >= 0) bones << ",\"parent\":\"b" << ParentOf(i) << '"';
        bones << ",\"length\":20,\"x\":" << (i ? 20 : 0) << ",\"rotation\":" << SetupRotation(i)
              << '}';
        slots << sep << "{\"name\":\"s" << i << "\",\"bone\":\"b" << i
              << "\",\"attachment\":\"r\"}";
        // Centred at x = 10 and 20 wide, 6 high, the region covers 0 to 20 along the bone and -3
        // to 3 across it, the corners the bare loop uses.
        atts << sep << "\"s" << i << "\":{\"r\":{\"x\":10,\"width\":20,\"height\":6}}";
        keys << sep << "\"b" << i
             << "\":{\"rotate\":[{\"time\":0,\"angle\":0},{\"time\":0.5,\"angle\":30},"
                "{\"time\":1,\"angle\":0}]}";
    }
    std::ostringstream json;
    json << "{\"bones\":[" << bones.str() << "],\"slots\":[" << slots.str() << "],\"attachments\":{"
         << atts.str() << "},\"animations\":{\"swing\":{\"bones\":{" << keys.str() << "}}}}";
    return json.str();
}

void PoseTwoHundredSkeletons(benchmark::State& state) {
    Engine::Player player;
    auto data = Skeleton::SkeletonData::FromJson(SkeletonJson());
    std::vector<Engine::Ref<Skeleton::SkeletonAnimation>> skeletons;
    for (int i = 0; i < kSkeletons; ++i) {
        auto a =
            Engine::GameObject::Create("Skeleton")->AddComponent<Skeleton::SkeletonAnimation>();
        a->SetSkeletonData(data);
        // Each skeleton starts 0.01 s after the one before, so they are not all in the same pose.
        a->SetAnimation(0, "swing", true)->trackTime = 0.01f * static_cast<float>(i);
        skeletons.push_back(a);
    }
    Skeleton::SkeletonMesh mesh;
    for (auto _ : state) {
        player.Step(1.0f / 60);
        // One mesh is refilled in each frame with the triangles of all 200 skeletons.
        mesh.Clear();
        for (const auto& a : skeletons)
            mesh.Append(*a->pose());
        benchmark::DoNotOptimize(mesh.positions.data());
    }
    // Items are bones, 6,000 per frame, counted alike in the bare loop.
    state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(PoseTwoHundredSkeletons)->Unit(benchmark::kMicrosecond);

void BareAffineChain(benchmark::State& state) {
    constexpr float kRad = std::numbers::pi_v<float> / 180;
    // Maps (x, y) to (a·x + b·y + x0, c·x + d·y + y0), where the offset x0, y0 is held in the
    // fields x and y.
    struct Affine {
        float a, b, c, d, x, y;
    };
    std::vector<int> parent(kBones);
    std::vector<float> setup(kBones);
    for (int i = 0; i < kBones; ++i) {
        parent[i] = ParentOf(i);
        setup[i] = SetupRotation(i);
    }
    std::vector<float> times(kSkeletons);
    for (int i = 0; i < kSkeletons; ++i)
        times[i] = 0.01f * static_cast<float>(i);
    std::vector<Affine> world(kBones);
    std::vector<Engine::Vector2> vertices, uvs;
    std::vector<Engine::Color> colors;
    std::vector<std::uint32_t> indices;
    for (auto _ : state) {
        // Clearing keeps the capacity, so once the first frame has grown the arrays to 24,000
        // vertices and 36,000 indices, later frames do not allocate.
        vertices.clear();
        uvs.clear();
        colors.clear();
        indices.clear();
        for (int k = 0; k < kSkeletons; ++k) {
            times[k] += 1.0f / 60;
            float t = std::fmod(times[k], 1.0f);
            // The three keys as a formula, rising for half a second and falling for the other
            // half: t = 0.25 gives 15°, 0.5 gives 30°, 0.75 gives 15° again.
            float angle = t < 0.5f ? 60 * t : 60 * (1 - t);
            for (int i = 0; i < kBones; ++i) {
                float r = (setup[i] + angle) * kRad;
                float cs = std::cos(r), sn = std::sin(r);
                // A rotation by the setup angle plus the swing, placed 20 along the parent's x
                // axis, at the end of the parent bone; the root sits at the origin.
                Affine l{cs, -sn, sn, cs, i == 0 ? 0.0f : 20.0f, 0};
                if (parent[i] < 0) {
                    world[i] = l;
                } else {
                    const Affine& p = world[parent[i]];
                    // Parent times local. The parent's entry already belongs to this skeleton and
                    // frame because lower indices were done first; world is reused for the next
                    // skeleton.
                    world[i] = {p.a * l.a + p.b * l.c,       p.a * l.b + p.b * l.d,
                                p.c * l.a + p.d * l.c,       p.c * l.b + p.d * l.d,
                                p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
                }
                const Affine& w = world[i];
                // Taken before the corners are added, so the indices point at this bone's own
                // four.
                const auto base = static_cast<std::uint32_t>(vertices.size());
                for (auto [cx, cy] :
                     {std::pair{0.f, -3.f}, {20.f, -3.f}, {20.f, 3.f}, {0.f, 3.f}}) {
                    vertices.push_back({w.a * cx + w.b * cy + w.x, w.c * cx + w.d * cy + w.y});
                    // Maps the corners to the full texture range: x from 0 to 20 becomes 0 to 1,
                    // and y from -3 to 3 becomes 0 to 1.
                    uvs.push_back({cx / 20, cy / 6 + 0.5f});
                    colors.push_back(Engine::Color::White());
                }
                for (std::uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u})
                    indices.push_back(base + k);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BareAffineChain)->Unit(benchmark::kMicrosecond);

// The drawn figure: the same 200 skeletons, their parts textured from one page, seen by an
// orthographic camera on the headless renderer (720 × 1280, Mesa's software rasterizer), next
// to that renderer drawing the same triangles as one static mesh. Both end with glFinish.
struct DrawScene {
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Render::Renderer> renderer;
    std::vector<Engine::Ref<Engine::GameObject>> skeletons;
    Engine::Ref<Engine::GameObject> still;
};

DrawScene& SharedDrawScene() {
    static DrawScene scene = [] {
        DrawScene d;
        Engine::Screen::SetSize(720, 1280);
        d.player = std::make_unique<Engine::Player>();
        d.renderer = Render::Renderer::Create();
        // The object references stay empty in this case, so renderer has to be tested first.
        if (!d.renderer) return d;
        d.renderer->Attach(*d.player);
        auto page = std::make_shared<Engine::Texture2D>(32, 8, "page");
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x)
                page->SetPixel(x, y, {static_cast<std::uint8_t>(x * 8), 120, 200, 255});
        page->Apply();
        auto part = std::make_shared<Engine::Sprite>("r", page, Engine::Rect{0, 0, 20, 6},
                                                     Engine::Vector2{10, 3});
        // The callback hands out the same sprite whichever region is asked for, so all bones draw
        // from one page.
        auto data = Skeleton::SkeletonData::FromJson(SkeletonJson(),
                                                     [&](const std::string&, const std::string&) {
                                                         return Engine::Ref<Engine::Sprite>(part);
                                                     });
        auto camera = Engine::GameObject::Create("Camera")->AddComponent<Engine::Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 10;
        camera->transform()->SetPosition({0, 0, -10});
        Skeleton::SkeletonMesh all;
        for (int i = 0; i < kSkeletons; ++i) {
            auto go = Engine::GameObject::Create("Skeleton");
            // Ten columns 1.1 apart and twenty rows 1 apart: skeleton 199 stands at (4.9, 9).
            go->transform()->SetPosition(
                {static_cast<float>(i % 10) * 1.1f - 5, static_cast<float>(i / 10) - 10, 0});
            auto a = go->AddComponent<Skeleton::SkeletonAnimation>();
            a->SetSkeletonData(data);
            a->SetAnimation(0, "swing", true)->trackTime = 0.01f * static_cast<float>(i);
            // A step of zero time, so that a pose is there to append before any frame has run.
            a->Advance(0);
            // Scales by 0.01 and moves to the object's place, so a bone 20 long becomes 0.2 in the
            // scene.
            all.Append(*a->pose(), {0.01f, 0, 0, 0.01f, go->transform()->position().x,
                                    go->transform()->position().y});
            d.skeletons.push_back(go);
        }
        // The reference: the same triangles, posed once, as one mesh of an unlit material.
        auto mesh = std::make_shared<Engine::Mesh>("still");
        for (std::size_t v = 0; v < all.positions.size(); ++v) {
            mesh->vertices.push_back({all.positions[v].x, all.positions[v].y, 0});
            // Turns v over, 0.25 to 0.75, for the mesh's material; u stays as it is.
            mesh->uv.push_back({all.uvs[v].x, 1 - all.uvs[v].y});
        }
        // The vertices were copied in order, so the indices hold unchanged.
        for (std::uint32_t i : all.indices)
            mesh->triangles.push_back(static_cast<int>(i));
        mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        d.still = Engine::GameObject::Create("Still");
        d.still->AddComponent<Engine::MeshFilter>()->mesh = mesh;
        auto material = std::make_shared<Engine::Material>("unlit");
        material->shader = "Unlit/Texture";
        material->mainTexture = page;
        d.still->AddComponent<Engine::MeshRenderer>()->material = material;
        // Hidden until DrawFrames asks for it, or both versions would be drawn at once.
        d.still->SetActive(false);
        return d;
    }();
    return scene;
}

// Frames of the shared scene with either the skeletons or their still mesh shown.
void DrawFrames(benchmark::State& state, bool skeletons) {
    DrawScene& d = SharedDrawScene();
    if (!d.renderer) {
        state.SkipWithError("no headless OpenGL");
        return;
    }
    // Both benchmarks use the one scene, so each run sets both sides and does not rely on what the
    // run before left active.
    d.still->SetActive(!skeletons);
    for (auto& go : d.skeletons)
        go->SetActive(skeletons);
    // An untimed frame after the switch, so that first-time work for the newly shown objects stays
    // out of the figure.
    d.player->Step(1.0f / 60);
    for (auto _ : state) {
        d.player->Step(1.0f / 60);
        glFinish();
    }
    // Read after the loop, these show which side was drawn and in how many calls.
    state.counters["skeletons"] = d.renderer->stats().skeletons;
    state.counters["draw_calls"] = d.renderer->stats().drawCalls;
}

void DrawTwoHundredSkeletons(benchmark::State& state) {
    DrawFrames(state, true);
}
BENCHMARK(DrawTwoHundredSkeletons)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void StaticMeshOfTheSameTriangles(benchmark::State& state) {
    DrawFrames(state, false);
}
BENCHMARK(StaticMeshOfTheSameTriangles)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
