// Skeletal animation per frame: N skeletons (50, 200, 800) of 30 bones, each bone keyed in a
// looping animation and carrying one region, advanced, posed and turned into the textured triangles
// a renderer draws, through the frame loop; next to a bare loop doing the same arithmetic on flat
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
#include "support/pair.h"

namespace {

// Bone 0 is the root and the chains are bones 1 to 10, 11 to 20 and 21 to 29. Both sides of the
// pose figure take this count, so changing it keeps their work equal.
constexpr int kBones = 30;

// Three chains of ten bones under the first bone; every bone swings 0° → 30° → 0°.
int ParentOf(int i) {
    // Bones 1, 11 and 21 hang from the root and every other bone from the one before it, so 12 has
    // parent 11. A parent's index is always below its child's, which the single forward pass in
    // BareChain::Frame depends on.
    return i == 0 ? -1 : (i % 10 == 1 ? 0 : i - 1);
}

float SetupRotation(int i) {
    // Only chain starts are turned: bones 1, 11 and 21 get 12, 132 and 252 degrees, which spreads
    // the chains 120 degrees apart.
    return static_cast<float>(i % 10 == 1 ? i * 12 : 0);
}

// One loop fills four lists, so bone, slot, attachment and key entries with the same number belong
// together; they are joined into one document at the end.
std::string SkeletonJson() {
    std::ostringstream bones, slots, atts, keys;
    for (int i = 0; i < kBones; ++i) {
        const char* sep = i ? "," : "";
        bones << sep << "{\"name\":\"b" << i << '"';
        if (ParentOf(i) >= 0) bones << ",\"parent\":\"b" << ParentOf(i) << '"';
        bones << ",\"length\":20,\"x\":" << (i ? 20 : 0) << ",\"rotation\":" << SetupRotation(i)
              << '}';
        slots << sep << "{\"name\":\"s" << i << "\",\"bone\":\"b" << i
              << "\",\"attachment\":\"r\"}";
        // Centred at x 10 with size 20 x 6, the region covers x 0 to 20 and y -3 to 3 of its bone,
        // the same corners BareChain writes.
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

struct Posing {
    Engine::Player player;
    std::vector<Engine::Ref<Skeleton::SkeletonAnimation>> skeletons;
    Skeleton::SkeletonMesh mesh;

    // The JSON is parsed once and the resulting data is handed to each skeleton, so parsing is no
    // part of a measured frame.
    explicit Posing(int count) {
        auto data = Skeleton::SkeletonData::FromJson(SkeletonJson());
        for (int i = 0; i < count; ++i) {
            auto a =
                Engine::GameObject::Create("Skeleton")->AddComponent<Skeleton::SkeletonAnimation>();
            a->SetSkeletonData(data);
            // Start times 0.01 s apart put neighbouring skeletons in different poses; BareChain
            // starts its times the same way.
            a->SetAnimation(0, "swing", true)->trackTime = 0.01f * static_cast<float>(i);
            skeletons.push_back(a);
        }
    }
    // The destructor body runs before the members are destroyed, so the player still exists while
    // the objects go.
    ~Posing() {
        for (auto& a : skeletons)
            Engine::Object::DestroyImmediate(a->gameObject()->shared_from_this());
    }
    void Frame() {
        player.Step(1.0f / 60);
        // Append adds to what the mesh holds, so without this the triangles of earlier frames
        // would pile up.
        mesh.Clear();
        for (const auto& a : skeletons)
            mesh.Append(*a->pose());
        benchmark::DoNotOptimize(mesh.positions.data());
    }
};

struct BareChain {
    int kSkeletons;
    explicit BareChain(int count) : kSkeletons(count) {
        for (int i = 0; i < kBones; ++i) {
            parent[i] = ParentOf(i);
            setup[i] = SetupRotation(i);
        }
        times.resize(static_cast<std::size_t>(kSkeletons));
        for (int i = 0; i < kSkeletons; ++i)
            times[i] = 0.01f * static_cast<float>(i);
    }
    static constexpr float kRad = std::numbers::pi_v<float> / 180;
    struct Affine {
        float a, b, c, d, x, y;
    };
    std::vector<int> parent = std::vector<int>(kBones);
    std::vector<float> setup = std::vector<float>(kBones);
    std::vector<float> times;
    std::vector<Affine> world = std::vector<Affine>(kBones);
    std::vector<Engine::Vector2> vertices, uvs;
    std::vector<Engine::Color> colors;
    std::vector<std::uint32_t> indices;
    void Frame() {
        // Clearing keeps the vectors' capacity, so after the first frame the loop refills them
        // without allocating.
        vertices.clear();
        uvs.clear();
        colors.clear();
        indices.clear();
        for (int k = 0; k < kSkeletons; ++k) {
            times[k] += 1.0f / 60;
            float t = std::fmod(times[k], 1.0f);
            // Closed form of the three keys: t = 0.25 gives 15 degrees, 0.5 gives 30 and 0.75
            // gives 15 again.
            float angle = t < 0.5f ? 60 * t : 60 * (1 - t);
            for (int i = 0; i < kBones; ++i) {
                float r = (setup[i] + angle) * kRad;
                float cs = std::cos(r), sn = std::sin(r);
                // The local transform is a rotation with rows (a, b) and (c, d), then an offset of
                // 20 along the parent's x axis, as in the JSON; the root has no offset.
                Affine l{cs, -sn, sn, cs, i == 0 ? 0.0f : 20.0f, 0};
                if (parent[i] < 0) {
                    world[i] = l;
                } else {
                    // The parent's entry already holds this skeleton's transform for this frame,
                    // because parents come first. The array is reused, so each skeleton overwrites
                    // the one before.
                    const Affine& p = world[parent[i]];
                    world[i] = {p.a * l.a + p.b * l.c,       p.a * l.b + p.b * l.d,
                                p.c * l.a + p.d * l.c,       p.c * l.b + p.d * l.d,
                                p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
                }
                const Affine& w = world[i];
                // Taken before the four corners are pushed, so it is the index of the first. The
                // second bone of the first skeleton has base 4 and indices 4, 5, 6, 6, 7, 4.
                const auto base = static_cast<std::uint32_t>(vertices.size());
                for (auto [cx, cy] :
                     {std::pair{0.f, -3.f}, {20.f, -3.f}, {20.f, 3.f}, {0.f, 3.f}}) {
                    vertices.push_back({w.a * cx + w.b * cy + w.x, w.c * cx + w.d * cy + w.y});
                    // Maps the corner range to 0..1: x 20 gives u = 1, y -3 gives v = 0 and y 3
                    // gives v = 1.
                    uvs.push_back({cx / 20, cy / 6 + 0.5f});
                    colors.push_back(Engine::Color::White());
                }
                for (std::uint32_t k : {0u, 1u, 2u, 2u, 3u, 0u})
                    indices.push_back(base + k);
            }
        }
        benchmark::DoNotOptimize(vertices.data());
    }
};

// The drawn figure: the same skeletons, their parts textured from one page, seen by an
// orthographic camera on the headless renderer (720 x 1280, Mesa's software rasterizer), next
// to that renderer drawing the same triangles as one static mesh. Both end with glFinish. Each
// repetition shows its own set (the other hidden) and draws one untimed frame first.
struct Drawing {
    // Members are destroyed in reverse order, so the renderer goes before the player it is
    // attached to.
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Render::Renderer> renderer;
    std::shared_ptr<Engine::Sprite> part;
    std::shared_ptr<Engine::Texture2D> page;
};

Drawing& SharedDrawing() {
    // Built on the first call and kept until the program ends, so all sizes draw with one player,
    // renderer and camera.
    static Drawing d = [] {
        Drawing out;
        Engine::Screen::SetSize(720, 1280);
        out.player = std::make_unique<Engine::Player>();
        out.renderer = Render::Renderer::Create();
        // A null renderer is left for Register to test; it then returns empty sides and the
        // benchmark is reported as an error instead of run.
        if (!out.renderer) return out;
        out.renderer->Attach(*out.player);
        out.page = std::make_shared<Engine::Texture2D>(32, 8, "page");
        // The red value stays within a byte: the last column gives 31 * 8 = 248.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x)
                out.page->SetPixel(x, y, {static_cast<std::uint8_t>(x * 8), 120, 200, 255});
        out.page->Apply();
        out.part = std::make_shared<Engine::Sprite>("r", out.page, Engine::Rect{0, 0, 20, 6},
                                                    Engine::Vector2{10, 3});
        auto camera = Engine::GameObject::Create("Camera")->AddComponent<Engine::Camera>();
        camera->orthographic = true;
        camera->orthographicSize = 10;
        camera->transform()->SetPosition({0, 0, -10});
        return out;
    }();
    return d;
}

struct DrawScene {
    Drawing& d = SharedDrawing();
    std::vector<Engine::Ref<Engine::GameObject>> skeletons;
    Engine::Ref<Engine::GameObject> still;

    explicit DrawScene(int count) {
        // The resolver ignores the names it is given and returns the one shared sprite, so a
        // single material with that page can texture the whole static mesh.
        auto data = Skeleton::SkeletonData::FromJson(SkeletonJson(),
                                                     [&](const std::string&, const std::string&) {
                                                         return Engine::Ref<Engine::Sprite>(d.part);
                                                     });
        Skeleton::SkeletonMesh all;
        for (int i = 0; i < count; ++i) {
            auto go = Engine::GameObject::Create("Skeleton");
            // Ten columns 1.1 apart and twenty rows 1 apart. Skeleton 237 is in column 7, row 23 %
            // 20 = 3, at (2.7, -7). From 200 on, positions repeat and skeletons overlap.
            go->transform()->SetPosition(
                {static_cast<float>(i % 10) * 1.1f - 5, static_cast<float>(i / 10 % 20) - 10, 0});
            auto a = go->AddComponent<Skeleton::SkeletonAnimation>();
            a->SetSkeletonData(data);
            a->SetAnimation(0, "swing", true)->trackTime = 0.01f * static_cast<float>(i);
            // Advancing by zero before the pose is read leaves the start time set above unchanged,
            // so the static copy is taken at that time.
            a->Advance(0);
            // One object carries all the static triangles, so each skeleton's scale of 0.01 and
            // its position are baked into the vertices here.
            all.Append(*a->pose(), {0.01f, 0, 0, 0.01f, go->transform()->position().x,
                                    go->transform()->position().y});
            skeletons.push_back(go);
        }
        // The reference: the same triangles, posed once, as one mesh of an unlit material.
        auto mesh = std::make_shared<Engine::Mesh>("still");
        for (std::size_t v = 0; v < all.positions.size(); ++v) {
            mesh->vertices.push_back({all.positions[v].x, all.positions[v].y, 0});
            // The v coordinate is turned over for the mesh: 0.25 becomes 0.75.
            mesh->uv.push_back({all.uvs[v].x, 1 - all.uvs[v].y});
        }
        for (std::uint32_t i : all.indices)
            mesh->triangles.push_back(static_cast<int>(i));
        // Normals and bounds are derived from the vertices and triangles, so both must be filled
        // by now.
        mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        still = Engine::GameObject::Create("Still");
        still->AddComponent<Engine::MeshFilter>()->mesh = mesh;
        auto material = std::make_shared<Engine::Material>("unlit");
        material->shader = "Unlit/Texture";
        material->mainTexture = d.page;
        still->AddComponent<Engine::MeshRenderer>()->material = material;
        still->SetActive(false);
    }
    // The shared player outlives this scene, so objects left behind would still be there when the
    // next size is measured.
    ~DrawScene() {
        for (auto& go : skeletons)
            Engine::Object::DestroyImmediate(go->shared_from_this());
        Engine::Object::DestroyImmediate(still->shared_from_this());
    }

    // Shows one set and returns the time per frame of `frames` frames of it.
    double Frames(bool showSkeletons, int frames) {
        // Exactly one set is active from here on, whichever side ran before, so the alternated
        // repetitions do not draw each other's triangles.
        still->SetActive(!showSkeletons);
        for (auto& go : skeletons)
            go->SetActive(showSkeletons);
        d.player->Step(1.0f / 60);
        // Waits until the untimed frame is fully drawn, so none of its work falls into the
        // measured time.
        glFinish();
        return BenchSupport::Seconds([&] {
                   for (int i = 0; i < frames; ++i) {
                       d.player->Step(1.0f / 60);
                       // Inside the timed loop, this makes each frame's time include the drawing
                       // itself and not just the issuing of commands.
                       glFinish();
                   }
               }) /
               frames;
    }
};

void Register() {
    BenchSupport::RegisterPair("PoseSkeletons", {50, 200, 800}, [](std::int64_t n) {
        // The sides hold these by shared pointer, so both live until the pair is dropped. PerCall
        // may give the sides different numbers of calls, but the work of a BareChain frame does
        // not depend on the time reached.
        auto posing = std::make_shared<Posing>(static_cast<int>(n));
        auto bare = std::make_shared<BareChain>(static_cast<int>(n));
        return BenchSupport::Sides{BenchSupport::PerCall([posing] { posing->Frame(); }),
                                   BenchSupport::PerCall([bare] { bare->Frame(); })};
    });
    BenchSupport::RegisterPair("DrawSkeletons", {50, 200, 800},
                               [](std::int64_t n) -> BenchSupport::Sides {
                                   if (!SharedDrawing().renderer) return {};
                                   auto scene = std::make_shared<DrawScene>(static_cast<int>(n));
                                   // Frames already averages over its 20 frames, so PerCall is not
                                   // needed. The options below ask for one warm-up and five
                                   // repetitions, unless the environment overrides the latter.
                                   return {[scene] { return scene->Frames(true, 20); },
                                           [scene] { return scene->Frames(false, 20); }};
                               },
                               {1, 5});
}

}  // namespace

int main(int argc, char** argv) {
    // Register only records the pairs; skeletons and the renderer are created when a benchmark
    // runs, so a pair that is filtered out costs no setup.
    return BenchSupport::Main(argc, argv, Register);
}
