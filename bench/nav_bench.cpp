// Navigation: a rebuild of a 100 m × 100 m area with 50 building boxes through `BuildingNav`
// (sources, worker thread, routine, registration) next to the same Recast build called directly
// on the same input and settings, and a path query across the rebuilt area. The figure to watch
// is the ratio of the two build times.

#include <benchmark/benchmark.h>

#include <thread>

#include "corvane/render/building_nav.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "platform/nav/detail/tile_build.h"

namespace {

using namespace Engine;

std::shared_ptr<Mesh> Ground() {
    auto mesh = std::make_shared<Mesh>("ground");
    mesh->vertices = {{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}};
    mesh->triangles = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// The area: ground child, 50 boxes of 4 m × 3 m × 4 m on a 10 × 5 lattice.
struct Area {
    Player player;
    Ref<Corvane::Render::BuildingNav> nav;
    std::vector<Ref<BoxCollider>> boxes;

    Area() {
        auto area = GameObject::Create("area");
        auto ground = GameObject::Create("ground");
        ground->transform()->SetParent(area->transform(), false);
        ground->AddComponent<MeshFilter>()->mesh = Ground();
        nav = area->AddComponent<Corvane::Render::BuildingNav>();
        nav->bounds = Bounds{{0, 0, 0}, {100, 0, 100}};
        for (int i = 0; i < 50; ++i) {
            auto building = GameObject::Create("building");
            building->transform()->SetPosition({-45.0f + 10.0f * static_cast<float>(i % 10), 1.5f,
                                                -40.0f + 20.0f * static_cast<float>(i / 10)});
            auto box = building->AddComponent<BoxCollider>();
            box->size = {4, 3, 4};
            boxes.push_back(box);
        }
    }
    ~Area() { NavMesh::RemoveAllNavMeshData(); }

    void Rebuild() {
        nav->UpdateDataAsync(boxes);
        while (nav->rebuildPending()) {
            player.Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    NavMeshBuildSettings Settings() const {
        NavMeshBuildSettings settings = NavMesh::GetSettingsByIndex(0);
        settings.agentRadius = nav->agentRadius;
        settings.agentHeight = nav->agentHeight;
        settings.agentSlope = nav->agentSlope;
        settings.agentClimb = nav->agentClimb;
        return settings;
    }
};

void BM_BuildingNavRebuild(benchmark::State& state) {
    Area area;
    for (auto _ : state)
        area.Rebuild();
}
BENCHMARK(BM_BuildingNavRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sources the component builds from (collected by one rebuild), and the same build on them
// as the component's worker runs it.
struct DirectBuild {
    Area area;
    std::vector<NavMeshBuildSource> sources;
    NavMeshBuildSettings settings;

    DirectBuild() {
        area.Rebuild();
        sources = area.nav->baseSources();
        for (const auto& box : area.boxes) {
            NavMeshBuildSource s;
            s.shape = NavMeshBuildSourceShape::Box;
            s.transform = box->transform()->localToWorldMatrix();
            s.size = box->size;
            s.area = 1;
            sources.push_back(s);
        }
        settings = area.Settings();
    }

    void Run() const {
        detail::NavGeometry geometry;
        detail::AppendSources(sources, Matrix4x4(1.0f), settings.agentSlope, geometry);
        std::vector<std::uint8_t> tile;
        std::string error;
        detail::BuildTile(geometry, settings, area.nav->bounds, tile, error);
        benchmark::DoNotOptimize(tile.data());
    }
};

void BM_RecastDirectBuild(benchmark::State& state) {
    DirectBuild build;
    for (auto _ : state)
        build.Run();
}
BENCHMARK(BM_RecastDirectBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The direct build on a thread of its own: separates what running off the main thread costs
// from what the component adds.
void BM_RecastDirectBuildOnThread(benchmark::State& state) {
    DirectBuild build;
    for (auto _ : state)
        std::thread([&] { build.Run(); }).join();
}
BENCHMARK(BM_RecastDirectBuildOnThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PathAcrossArea(benchmark::State& state) {
    Area area;
    area.Rebuild();
    NavMeshPath path;
    for (auto _ : state) {
        NavMesh::CalculatePath({-48, 0, -48}, {48, 0, 48}, NavMesh::AllAreas, path);
        benchmark::DoNotOptimize(path.corners.data());
    }
    state.counters["corners"] = static_cast<double>(path.corners.size());
}
BENCHMARK(BM_PathAcrossArea)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
