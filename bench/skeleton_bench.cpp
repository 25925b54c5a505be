// Skeletal animation per frame: 200 skeletons of 30 bones, each bone keyed in a looping
// animation and carrying one region, advanced, posed and turned into the textured triangles a
// renderer draws, through the frame loop; next to a bare loop doing the same arithmetic on flat
// arrays (interpolate one angle per bone, compose the affine transforms parent first, write four
// corners with texture coordinates and colours and six indices per bone).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/skeleton/skeleton.h"

namespace {

constexpr int kSkeletons = 200;
constexpr int kBones = 30;

// Three chains of ten bones under the first bone; every bone swings 0° → 30° → 0°.
int ParentOf(int i) {
    return i == 0 ? -1 : (i % 10 == 1 ? 0 : i - 1);
}

float SetupRotation(int i) {
    return static_cast<float>(i % 10 == 1 ? i * 12 : 0);
}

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
        a->SetAnimation(0, "swing", true)->trackTime = 0.01f * static_cast<float>(i);
        skeletons.push_back(a);
    }
    Skeleton::SkeletonMesh mesh;
    for (auto _ : state) {
        player.Step(1.0f / 60);
        mesh.Clear();
        for (const auto& a : skeletons)
            mesh.Append(*a->pose());
        benchmark::DoNotOptimize(mesh.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(PoseTwoHundredSkeletons)->Unit(benchmark::kMicrosecond);

void BareAffineChain(benchmark::State& state) {
    constexpr float kRad = std::numbers::pi_v<float> / 180;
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
        vertices.clear();
        uvs.clear();
        colors.clear();
        indices.clear();
        for (int k = 0; k < kSkeletons; ++k) {
            times[k] += 1.0f / 60;
            float t = std::fmod(times[k], 1.0f);
            float angle = t < 0.5f ? 60 * t : 60 * (1 - t);
            for (int i = 0; i < kBones; ++i) {
                float r = (setup[i] + angle) * kRad;
                float cs = std::cos(r), sn = std::sin(r);
                Affine l{cs, -sn, sn, cs, i == 0 ? 0.0f : 20.0f, 0};
                if (parent[i] < 0) {
                    world[i] = l;
                } else {
                    const Affine& p = world[parent[i]];
                    world[i] = {p.a * l.a + p.b * l.c,       p.a * l.b + p.b * l.d,
                                p.c * l.a + p.d * l.c,       p.c * l.b + p.d * l.d,
                                p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
                }
                const Affine& w = world[i];
                const auto base = static_cast<std::uint32_t>(vertices.size());
                for (auto [cx, cy] :
                     {std::pair{0.f, -3.f}, {20.f, -3.f}, {20.f, 3.f}, {0.f, 3.f}}) {
                    vertices.push_back({w.a * cx + w.b * cy + w.x, w.c * cx + w.d * cy + w.y});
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

}  // namespace

BENCHMARK_MAIN();
