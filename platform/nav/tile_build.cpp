/*
 * Turns build sources into the bytes of one Detour tile, in two steps. AppendSources flattens
 * meshes and boxes into a single triangle list in data-local space, with an area code for each
 * triangle. BuildTile then takes that list through the Recast stages, from voxels over regions and
 * contours to polygons, and packs the result for Detour. BuildTile needs only the collected
 * geometry and not the sources, and neither step keeps state between calls. A true result with an
 * empty tile means there was nothing to walk on; false comes with an error text.
 */
#include "platform/nav/detail/tile_build.h"

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Engine::detail {

namespace {

// These deleters hand each Recast object back to Recast's own free function, so every early return
// in BuildTile releases what was made so far.
struct HeightfieldFree {
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactFree {
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourFree {
    void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyFree {
    void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailFree {
    void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

// The twelve triangles of a unit cube's faces, on corners numbered by their x, y, z bits.
constexpr int kBoxTriangles[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                   2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};

// The first point replaces the box instead of extending it, so the default box does not leak into
// the result. After that the box is rebuilt from its two corners: points at x = 2 and x = 6 give
// centre 4 and size 4.
void Grow(Bounds& bounds, bool& first, Vector3 p) {
    if (first) {
        bounds = Bounds{p, {0, 0, 0}};
        first = false;
        return;
    }
    Vector3 lo = glm::min(bounds.min(), p), hi = glm::max(bounds.max(), p);
    bounds = Bounds{(lo + hi) * 0.5f, hi - lo};
}

}  // namespace

// Recast uses 0 for unwalkable, so indices are shifted up by one: 0 becomes 1 and 15 becomes 16.
// Index 1 and anything out of range become unwalkable. BuildTile and the hit mask of
// SamplePosition rely on this shift.
unsigned char RecastArea(int areaIndex) {
    if (areaIndex == 1 || areaIndex < 0 || areaIndex > 15) return RC_NULL_AREA;
    return static_cast<unsigned char>(areaIndex + 1);
}

// Adds to what the geometry already holds. The arrays must stay in step, with three floats per
// vertex, three indices per triangle and one area per triangle, because BuildTile derives its
// counts from them.
void AppendSources(const std::vector<NavMeshBuildSource>& sources, const Matrix4x4& worldToLocal,
                   float slope, NavGeometry& geometry) {
    // The least upward part of a unit normal that still counts as walkable: about 0.707 for 45
    // degrees.
    const float minUp = std::cos(slope / 180.0f * 3.14159265f);
    bool first = geometry.triangles.empty();
    for (const NavMeshBuildSource& source : sources) {
        // Applied from right to left: source to world, then world to data-local space.
        const Matrix4x4 toLocal = worldToLocal * source.transform;
        // Indices of a source count from its own first vertex, so they are moved by the number of
        // vertices already stored: 24 floats give a base of 8.
        const int base = static_cast<int>(geometry.vertices.size() / 3);
        auto put = [&](Vector3 local) {
            Vector3 p = Vector3(toLocal * Vector4(local, 1));
            geometry.vertices.insert(geometry.vertices.end(), {p.x, p.y, p.z});
            Grow(geometry.bounds, first, p);
        };
        const unsigned char area = RecastArea(source.area);
        std::size_t firstTriangle = geometry.triangles.size();
        if (source.shape == NavMeshBuildSourceShape::Box) {
            // Bit 4 of the corner number picks the x side, 2 the y side and 1 the z side, matching
            // kBoxTriangles: corner 5 of a unit box is (0.5, -0.5, 0.5).
            for (int c = 0; c < 8; ++c)
                put(Vector3((c & 4) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f,
                            (c & 1) ? 0.5f : -0.5f) *
                    source.size);
            for (int i : kBoxTriangles)
                geometry.triangles.push_back(base + i);
        } else {
            if (!source.sourceObject) continue;
            const Mesh& mesh = *source.sourceObject;
            for (const Vector3& v : mesh.vertices)
                put(v);
            const int count = static_cast<int>(mesh.vertices.size());
            // One or two leftover indices at the end are ignored.
            for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
                const int a = mesh.triangles[t], b = mesh.triangles[t + 1],
                          c = mesh.triangles[t + 2];
                // A bad index drops just this triangle; tested before the base is added, while it
                // can still be compared with this mesh's own count.
                if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) continue;
                geometry.triangles.insert(geometry.triangles.end(), {base + a, base + b, base + c});
            }
        }
        // Each triangle faces up for Recast (either winding counts) and is walkable only when
        // its area is and it is not too steep.
        for (std::size_t t = firstTriangle; t < geometry.triangles.size(); t += 3) {
            auto at = [&](std::size_t k) {
                const float* v =
                    &geometry.vertices[static_cast<std::size_t>(geometry.triangles[k]) * 3];
                return Vector3(v[0], v[1], v[2]);
            };
            Vector3 n = glm::cross(at(t + 1) - at(t), at(t + 2) - at(t));
            if (n.y < 0) {
                // Swapping two corners reverses the winding, and the normal is negated to match.
                std::swap(geometry.triangles[t + 1], geometry.triangles[t + 2]);
                n = -n;
            }
            const float length = glm::length(n);
            // A triangle without area has no direction; testing the length first also avoids
            // dividing by zero. Steep triangles stay in the list as unwalkable, so they still
            // block the way.
            const bool steep = length <= 0 || n.y / length < minUp;
            geometry.areas.push_back(steep ? RC_NULL_AREA : area);
        }
    }
}

bool BuildTile(const NavGeometry& geometry, const NavMeshBuildSettings& settings, Bounds bounds,
               std::vector<std::uint8_t>& tile, std::string& error) {
    tile.clear();
    if (geometry.triangles.empty()) return true;
    // The negated comparisons also reject NaN.
    if (!(settings.voxelSize > 0) || !(settings.agentHeight > 0) || settings.agentRadius < 0 ||
        settings.agentClimb < 0) {
        error = "navigation build settings out of range";
        return false;
    }
    if (bounds.size == Vector3(0, 0, 0)) bounds = geometry.bounds;

    rcConfig cfg{};
    cfg.cs = settings.voxelSize;
    cfg.ch = settings.voxelSize * 0.5f;
    cfg.walkableSlopeAngle = settings.agentSlope;
    // Height and radius round up and climb rounds down, so voxel rounding does not let the agent
    // through tighter gaps or up higher steps. With voxelSize 0.25, ch is 0.125 and the defaults
    // give height 16, climb 6 and radius 2.
    cfg.walkableHeight = static_cast<int>(std::ceil(settings.agentHeight / cfg.ch));
    cfg.walkableClimb = static_cast<int>(std::floor(settings.agentClimb / cfg.ch));
    cfg.walkableRadius = static_cast<int>(std::ceil(settings.agentRadius / cfg.cs));
    cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // Recast counts region areas in cells: 2 square units at voxelSize 0.25 are 32 cells. The
    // merge area below is in cells already, so its world size changes with the voxel size.
    cfg.minRegionArea = static_cast<int>(settings.minRegionArea / (cfg.cs * cfg.cs));
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    // The vertical range reaches an agent's height above the bounds, so obstacles standing on
    // the highest ground still rise above it.
    const Vector3 lo = bounds.min() - Vector3(0, cfg.ch, 0);
    const Vector3 hi = bounds.max() + Vector3(0, settings.agentHeight, 0);
    for (int i = 0; i < 3; ++i) {
        cfg.bmin[i] = lo[i];
        cfg.bmax[i] = hi[i];
    }
    // Here width and height are the cell counts along x and z; height is not vertical.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    if (cfg.width <= 0 || cfg.height <= 0) return true;
    // Multiplied in 64 bits so the test itself cannot overflow. At voxelSize 0.25 the limit is an
    // area of 1024 by 1024 units.
    if (static_cast<long long>(cfg.width) * cfg.height > 4096LL * 4096LL) {
        error = "navigation bounds too large for the voxel size";
        return false;
    }

    rcContext ctx(false);
    std::unique_ptr<rcHeightfield, HeightfieldFree> solid(rcAllocHeightfield());
    if (!solid || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax,
                                       cfg.cs, cfg.ch)) {
        error = "out of memory for the navigation heightfield";
        return false;
    }
    const int vertexCount = static_cast<int>(geometry.vertices.size() / 3);
    const int triangleCount = static_cast<int>(geometry.triangles.size() / 3);
    if (!rcRasterizeTriangles(&ctx, geometry.vertices.data(), vertexCount,
                              geometry.triangles.data(), geometry.areas.data(), triangleCount,
                              *solid, cfg.walkableClimb)) {
        error = "navigation rasterisation failed";
        return false;
    }
    // The order matters: the first filter can make low obstacles walkable again, and the next two
    // then remove ledges and places with too little headroom from that result.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, CompactFree> chf(rcAllocCompactHeightfield());
    if (!chf ||
        !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) {
        error = "navigation compaction failed";
        return false;
    }
    // The compact field replaces the solid one, so its memory is released before the later stages
    // allocate theirs.
    solid.reset();
    // Eroding by the radius keeps the agent's centre away from walls, so later stages can treat it
    // as a point. The distance field must exist before the regions, which are grown from it.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        error = "navigation regions failed";
        return false;
    }
    std::unique_ptr<rcContourSet, ContourFree> contours(rcAllocContourSet());
    if (!contours ||
        !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours)) {
        error = "navigation contours failed";
        return false;
    }
    std::unique_ptr<rcPolyMesh, PolyFree> polys(rcAllocPolyMesh());
    if (!polys || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *polys)) {
        error = "navigation polygons failed";
        return false;
    }
    std::unique_ptr<rcPolyMeshDetail, DetailFree> detailMesh(rcAllocPolyMeshDetail());
    // Heights are sampled from the compact field, which is why it is kept until here.
    if (!detailMesh || !rcBuildPolyMeshDetail(&ctx, *polys, *chf, cfg.detailSampleDist,
                                              cfg.detailSampleMaxError, *detailMesh)) {
        error = "navigation detail mesh failed";
        return false;
    }
    // Must come before packing, because Detour refuses a tile without polygons.
    if (polys->npolys == 0) return true;
    // Polygon indices are 16 bits wide, and 0xffff marks an unused corner.
    if (polys->nverts >= 0xffff) {
        error = "navigation mesh has too many vertices; use a larger voxel size";
        return false;
    }
    // Area code k + 1 is area index k: its polygons carry flag bit k for the query filters.
    for (int i = 0; i < polys->npolys; ++i)
        polys->flags[i] = static_cast<unsigned short>(1u << ((polys->areas[i] - 1) & 15));

    dtNavMeshCreateParams params{};
    // The parameters only point into polys and detailMesh, so both must live until the tile has
    // been made.
    params.verts = polys->verts;
    params.vertCount = polys->nverts;
    params.polys = polys->polys;
    params.polyAreas = polys->areas;
    params.polyFlags = polys->flags;
    params.polyCount = polys->npolys;
    params.nvp = polys->nvp;
    params.detailMeshes = detailMesh->meshes;
    params.detailVerts = detailMesh->verts;
    params.detailVertsCount = detailMesh->nverts;
    params.detailTris = detailMesh->tris;
    params.detailTriCount = detailMesh->ntris;
    // These three are in world units, unlike the voxel counts in cfg.
    params.walkableHeight = settings.agentHeight;
    params.walkableRadius = settings.agentRadius;
    params.walkableClimb = settings.agentClimb;
    std::copy_n(polys->bmin, 3, params.bmin);
    std::copy_n(polys->bmax, 3, params.bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) {
        error = "navigation tile could not be made";
        return false;
    }
    // The bytes are copied so the caller gets an ordinary vector, and Detour's buffer goes back to
    // Detour's allocator.
    tile.assign(data, data + size);
    dtFree(data);
    return true;
}

}  // namespace Engine::detail
