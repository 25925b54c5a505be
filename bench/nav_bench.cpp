// Navigation: a rebuild of a 100 m x 100 m area with N building boxes (12, 50, 200) through
// `BuildingNav` (sources, worker thread, routine, registration), next to the same build made by
// calling Recast and Detour directly on the calling thread: the ground and the boxes turned into
// triangles, the walkable triangles marked, the heightfield, its filters, the compact
// heightfield, erosion, distance field, regions, contours, polygons and detail mesh with the
// same configuration, the tile data, and a Detour navigation mesh holding the tile (what the
// host's registration makes). And a path query across the rebuilt area, alone.

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <thread>

#include "corvane/world/building_nav.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "support/pair.h"

namespace {

using namespace Engine;

std::shared_ptr<Mesh> Ground() {
    auto mesh = std::make_shared<Mesh>("ground");
    mesh->vertices = {{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}, {50, 0, -50}};
    mesh->triangles = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// Box i of n, 4 m x 3 m x 4 m, on a lattice over the area.
Vector3 BoxPosition(int i, int n) {
    const int columns = static_cast<int>(std::ceil(std::sqrt(2.0 * n)));
    const int rows = (n + columns - 1) / columns;
    const float dx = 100.0f / static_cast<float>(columns), dz = 100.0f / static_cast<float>(rows);
    return {-50 + dx * (static_cast<float>(i % columns) + 0.5f), 1.5f,
            -50 + dz * (static_cast<float>(i / columns) + 0.5f)};
}

// The area: ground child and n boxes.
struct Area {
    Player player;
    Ref<GameObject> root;
    Ref<Corvane::Render::BuildingNav> nav;
    std::vector<Ref<BoxCollider>> boxes;

    explicit Area(int n) {
        root = GameObject::Create("area");
        auto ground = GameObject::Create("ground");
        ground->transform()->SetParent(root->transform(), false);
        ground->AddComponent<MeshFilter>()->mesh = Ground();
        nav = root->AddComponent<Corvane::Render::BuildingNav>();
        nav->bounds = Bounds{{0, 0, 0}, {100, 0, 100}};
        for (int i = 0; i < n; ++i) {
            auto building = GameObject::Create("building");
            building->transform()->SetPosition(BoxPosition(i, n));
            auto box = building->AddComponent<BoxCollider>();
            box->size = {4, 3, 4};
            boxes.push_back(box);
        }
    }
    ~Area() {
        NavMesh::RemoveAllNavMeshData();
        for (auto& b : boxes)
            Object::DestroyImmediate(b->gameObject()->shared_from_this());
        Object::DestroyImmediate(root->shared_from_this());
    }

    void Rebuild() {
        nav->UpdateDataAsync(boxes);
        while (nav->rebuildPending()) {
            player.Step(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

// The twelve triangles of a unit cube, on corners numbered by their x, y, z bits.
constexpr int kBoxTriangles[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                   2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};

// The direct build: the same input and settings, Recast and Detour called here.
struct DirectBuild {
    std::vector<Vector3> boxCentres;
    NavMeshBuildSettings settings = NavMesh::GetSettingsByIndex(0);
    float radius, height, slope, climb;

    explicit DirectBuild(const Area& area) {
        for (const auto& box : area.boxes)
            boxCentres.push_back(box->transform()->position());
        radius = area.nav->agentRadius;
        height = area.nav->agentHeight;
        slope = area.nav->agentSlope;
        climb = area.nav->agentClimb;
    }

    bool Run() const {
        // Triangles: the ground quad and each box's twelve.
        std::vector<float> v = {-50, 0, -50, -50, 0, 50, 50, 0, 50, 50, 0, -50};
        std::vector<int> t = {0, 1, 2, 0, 2, 3};
        for (const Vector3& c : boxCentres) {
            const int base = static_cast<int>(v.size() / 3);
            for (int k = 0; k < 8; ++k)
                v.insert(v.end(), {c.x + ((k & 4) ? 2.0f : -2.0f), c.y + ((k & 2) ? 1.5f : -1.5f),
                                   c.z + ((k & 1) ? 2.0f : -2.0f)});
            for (int i : kBoxTriangles)
                t.push_back(base + i);
        }
        const int nv = static_cast<int>(v.size() / 3), nt = static_cast<int>(t.size() / 3);
        std::vector<unsigned char> areas(static_cast<std::size_t>(nt), 0);

        rcConfig cfg{};
        cfg.cs = settings.voxelSize;
        cfg.ch = settings.voxelSize * 0.5f;
        cfg.walkableSlopeAngle = slope;
        cfg.walkableHeight = static_cast<int>(std::ceil(height / cfg.ch));
        cfg.walkableClimb = static_cast<int>(std::floor(climb / cfg.ch));
        cfg.walkableRadius = static_cast<int>(std::ceil(radius / cfg.cs));
        cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
        cfg.maxSimplificationError = 1.3f;
        cfg.minRegionArea = static_cast<int>(settings.minRegionArea / (cfg.cs * cfg.cs));
        cfg.mergeRegionArea = 20 * 20;
        cfg.maxVertsPerPoly = 6;
        cfg.detailSampleDist = cfg.cs * 6;
        cfg.detailSampleMaxError = cfg.ch;
        const float bmin[3] = {-50, -cfg.ch, -50}, bmax[3] = {50, height, 50};
        rcVcopy(cfg.bmin, bmin);
        rcVcopy(cfg.bmax, bmax);
        rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

        rcContext ctx(false);
        // The ground's two triangles may be walkable; the boxes are obstacles (area 0).
        rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, v.data(), nv, t.data(), 2,
                                areas.data());
        for (auto& a : areas)
            if (a == RC_WALKABLE_AREA) a = 1;  // the host's area code of the walkable area
        rcHeightfield* solid = rcAllocHeightfield();
        rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs,
                            cfg.ch);
        rcRasterizeTriangles(&ctx, v.data(), nv, t.data(), areas.data(), nt, *solid,
                             cfg.walkableClimb);
        rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
        rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf);
        rcFreeHeightField(solid);
        rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
        rcBuildDistanceField(&ctx, *chf);
        rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
        rcContourSet* contours = rcAllocContourSet();
        rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours);
        rcPolyMesh* polys = rcAllocPolyMesh();
        rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *polys);
        rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
        rcBuildPolyMeshDetail(&ctx, *polys, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError,
                              *detail);
        for (int i = 0; i < polys->npolys; ++i)
            polys->flags[i] = 1;

        dtNavMeshCreateParams params{};
        params.verts = polys->verts;
        params.vertCount = polys->nverts;
        params.polys = polys->polys;
        params.polyAreas = polys->areas;
        params.polyFlags = polys->flags;
        params.polyCount = polys->npolys;
        params.nvp = polys->nvp;
        params.detailMeshes = detail->meshes;
        params.detailVerts = detail->verts;
        params.detailVertsCount = detail->nverts;
        params.detailTris = detail->tris;
        params.detailTriCount = detail->ntris;
        params.walkableHeight = height;
        params.walkableRadius = radius;
        params.walkableClimb = climb;
        rcVcopy(params.bmin, polys->bmin);
        rcVcopy(params.bmax, polys->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        const bool made = polys->npolys > 0 && dtCreateNavMeshData(&params, &data, &size);
        rcFreePolyMeshDetail(detail);
        rcFreePolyMesh(polys);
        rcFreeContourSet(contours);
        rcFreeCompactHeightfield(chf);
        if (!made) return false;
        // Registration: a navigation mesh that owns the tile.
        dtNavMesh* mesh = dtAllocNavMesh();
        const bool added = dtStatusSucceed(mesh->init(data, size, DT_TILE_FREE_DATA));
        if (!added) dtFree(data);
        dtFreeNavMesh(mesh);
        return added;
    }
};

void Register() {
    BenchSupport::RegisterPair(
        "NavRebuild", {12, 50, 200},
        [](std::int64_t n) {
            auto area = std::make_shared<Area>(static_cast<int>(n));
            area->Rebuild();
            auto direct = std::make_shared<DirectBuild>(*area);
            return BenchSupport::Sides{
                [area] { return BenchSupport::Seconds([&] { area->Rebuild(); }); },
                [direct] {
                    return BenchSupport::Seconds([&] {
                        if (!direct->Run()) std::abort();
                    });
                }};
        },
        {1, 5});
}

void BM_PathAcrossArea(benchmark::State& state) {
    Area area(50);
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

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
