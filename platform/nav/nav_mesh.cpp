/*
 * Keeps the registered navigation data and the agent build settings, and answers path and
 * nearest-point queries through Detour. Registering checks the tile's bytes and files the data
 * under a new id. A query walks the registered data in id order, takes each one's Detour mesh and
 * query object (built on first use and cached on the data until its version changes), moves the
 * points into the data's own space, asks Detour, and moves the answer back to world space. The
 * registry is one shared object without a lock, so calls must stay on the main thread.
 */
#include "platform/nav/nav_mesh.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "platform/engine/log.h"

namespace Engine {

namespace {

// Upper bound on the polygon corridor of one path. A longer corridor is cut here, so its last
// polygon is not the goal's and the path counts as partial.
constexpr int kMaxPathPolys = 2048;
constexpr int kMaxCorners = 512;
// How far from a query point the nearest polygon is looked for, per axis.
const float kQueryExtents[3] = {2.0f, 4.0f, 2.0f};

// Owns both Detour objects. The query points into the mesh, so it is freed first; both free
// functions accept null, which lets a half-built runtime be dropped at any point in `RuntimeOf`.
struct Runtime {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    ~Runtime() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

// Ids start at 1, so a default handle (id 0) matches nothing. The map's key order is also the
// order of registration, because ids only grow. The settings start with one default entry, so
// `front()` is valid.
struct Registry {
    int nextId = 1;
    std::map<int, Ref<NavMeshData>> data;
    std::vector<NavMeshBuildSettings> settings{NavMeshBuildSettings{}};
};

// A function-local static is built on first call, so code running during the start-up of other
// source files can use it.
Registry& State() {
    static Registry registry;
    return registry;
}

// Rounds up to a multiple of 4: 12 stays 12, 13 becomes 16. The sum is made in 64 bits; the cast
// back to int holds because `ImpossibleCounts` limits the counts first.
int Align4(long long n) {
    return static_cast<int>((n + 3) & ~3LL);
}

// Where each part of a tile lies, from its header's counts (in the navigation library's order).
struct TileLayout {
    // Byte offsets from the start of the tile; `size` is the total length the counts ask for.
    long long verts, polys, links, details, detailVerts, detailTris, nodes, size;
};

// Each part starts where the padded part before it ends: with 10 vertices of three floats, the
// polygons start 120 bytes after the vertices. Call it only on counts that passed
// `ImpossibleCounts`.
TileLayout LayoutOf(const dtMeshHeader& h) {
    TileLayout l{};
    l.verts = Align4(sizeof(dtMeshHeader));
    l.polys = l.verts + Align4(12LL * h.vertCount);
    l.links = l.polys + Align4(static_cast<long long>(sizeof(dtPoly)) * h.polyCount);
    l.details = l.links + Align4(static_cast<long long>(sizeof(dtLink)) * h.maxLinkCount);
    l.detailVerts = l.details + Align4(static_cast<long long>(sizeof(dtPolyDetail)) * h.polyCount);
    l.detailTris = l.detailVerts + Align4(12LL * h.detailVertCount);
    l.nodes = l.detailTris + Align4(4LL * h.detailTriCount);
    l.size = l.nodes + Align4(static_cast<long long>(sizeof(dtBVNode)) * h.bvNodeCount);
    return l;
}

// Polygons store vertex indices in 16 bits, hence the 0xffff limit. The 1 << 24 caps keep the
// sizes in `LayoutOf` within an int: 12 bytes times 16777216 is 201326592. Off-mesh connections
// are refused because neither the layout nor the polygon check covers them.
bool ImpossibleCounts(const dtMeshHeader& h) {
    return h.vertCount < 0 || h.polyCount < 0 || h.maxLinkCount < 0 || h.detailMeshCount < 0 ||
           h.detailVertCount < 0 || h.detailTriCount < 0 || h.bvNodeCount < 0 ||
           h.offMeshConCount != 0 || h.vertCount > 0xffff || h.polyCount > 0xffff ||
           h.detailMeshCount != h.polyCount || h.detailTriCount > (1 << 24) ||
           h.detailVertCount > (1 << 24) || h.bvNodeCount > 2 * h.polyCount + 1 ||
           h.maxLinkCount > (1 << 24);
}

// Queries measure against these coordinates and keep the nearest edge found: with a NaN or an
// infinity none is ever nearer, and the edge read afterwards is a null pointer.
bool AllFinite(const std::uint8_t* at, long long count) {
    for (long long i = 0; i < count; ++i) {
        float f;
        std::memcpy(&f, at + 4 * i, sizeof f);
        // The size limit matters as well as finiteness: 1e30 is finite, but its square overflows a
        // float to infinity, while 1e9 squared is 1e18 and fits.
        if (!std::isfinite(f) || std::fabs(f) > 1e9f) return false;
    }
    return true;
}

// Returns the first fault as a literal, or null when there is none; the other fault checks on tile
// parts do the same.
const char* PolygonFault(const std::vector<dtPoly>& polys, const dtMeshHeader& h) {
    for (const dtPoly& poly : polys) {
        // Must come before the loop below, which reads arrays of DT_VERTS_PER_POLYGON entries.
        if (poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON ||
            poly.getType() != DT_POLYTYPE_GROUND)
            return "a malformed polygon";
        for (int j = 0; j < poly.vertCount; ++j) {
            if (poly.verts[j] >= h.vertCount) return "a polygon vertex out of range";
            const unsigned short nei = poly.neis[j];
            // A neighbour is stored as its index plus one, with 0 for none, so a value equal to
            // the polygon count is valid: of 10 polygons, 10 names the last. An edge with the
            // DT_EXT_LINK bit leads out of the tile and holds no such index.
            if (!(nei & DT_EXT_LINK) && nei > h.polyCount) return "a neighbour out of range";
        }
    }
    return nullptr;
}

const char* DetailFault(const std::vector<dtPolyDetail>& details, const dtMeshHeader& h) {
    for (const dtPolyDetail& d : details) {
        // Added in 64 bits, because a 32-bit base near its maximum would wrap round to a small
        // number and pass.
        if (static_cast<long long>(d.vertBase) + d.vertCount > h.detailVertCount ||
            static_cast<long long>(d.triBase) + d.triCount > h.detailTriCount)
            return "a detail mesh out of range";
        // Height queries walk a polygon's detail triangles and read through the nearest one's
        // edge: a polygon without any is read through a null edge.
        if (d.triCount == 0) return "a polygon without detail triangles";
    }
    return nullptr;
}

// Relies on `DetailFault` having passed: the triangle ranges it walks are not checked again here.
const char* DetailTriangleFault(const std::vector<dtPoly>& polys,
                                const std::vector<dtPolyDetail>& details,
                                const std::uint8_t* tris) {
    for (std::size_t i = 0; i < details.size(); ++i) {
        const dtPolyDetail& d = details[i];
        // Corner indices count the polygon's own vertices first, then its extra detail vertices: 4
        // and 2 of them allow 0 to 5.
        const int limit = polys[i].vertCount + d.vertCount;
        // A point beside a polygon is moved onto the nearest edge its detail triangles mark as
        // the polygon's boundary: a polygon with no such edge is read through a null edge.
        bool boundary = false;
        for (unsigned int t = d.triBase; t < d.triBase + d.triCount; ++t) {
            // Four bytes per triangle: three corner indices, then the flags of its three edges.
            const std::uint8_t* tri = tris + t * 4;
            for (int edge = 0; edge < 3; ++edge)
                boundary = boundary ||
                           (dtGetDetailTriEdgeFlags(tri[3], edge) & DT_DETAIL_EDGE_BOUNDARY) != 0;
            for (int k = 0; k < 3; ++k)
                if (tri[k] >= limit) return "a detail triangle out of range";
            // A triangle on one corner has no edge a query could measure against.
            if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2])
                return "a degenerate detail triangle";
        }
        if (!boundary) return "a polygon whose detail mesh marks no boundary edge";
    }
    return nullptr;
}

// An index of zero or more names the polygon of a leaf. A negative one may land exactly one past
// the last node, which ends the walk: in a tree of 7, node 3 may hold -4 (3 + 4 = 7) but not -5.
const char* SearchTreeFault(const std::uint8_t* nodes, const dtMeshHeader& h) {
    for (int i = 0; i < h.bvNodeCount; ++i) {
        dtBVNode node;
        std::memcpy(&node, nodes + sizeof(dtBVNode) * static_cast<std::size_t>(i), sizeof node);
        // A negative index is the distance to the next node to look at, kept within the tree
        // (computed wide: the most negative index has no positive counterpart).
        if (node.i >= h.polyCount ||
            (node.i < 0 && static_cast<long long>(i) - node.i > h.bvNodeCount))
            return "a search tree node out of range";
    }
    return nullptr;
}

// Detour trusts the counts in a tile's header; a tile read from a bundle is checked against
// its own length and indices before Detour sees it. Empty when the tile is sound, else what is
// wrong with it.
std::string TileFault(const std::vector<std::uint8_t>& tile) {
    // The order of the checks matters: each one makes the reads of the next stay in bounds, from
    // the header's size through its counts to the total length and the indices.
    if (tile.size() < sizeof(dtMeshHeader)) return "shorter than its header";
    dtMeshHeader h;
    std::memcpy(&h, tile.data(), sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC) return "no tile header";
    if (h.version != DT_NAVMESH_VERSION) return "a tile of another version";
    if (ImpossibleCounts(h)) return "impossible counts in its header";
    const TileLayout at = LayoutOf(h);
    // An exact match, so from here on every part computed by `LayoutOf` lies inside the buffer.
    if (at.size != static_cast<long long>(tile.size()))
        return "its length does not match its counts";
    const std::uint8_t* base = tile.data();
    if (!AllFinite(base + at.verts, 3LL * h.vertCount))
        return "a vertex that is not a finite number";
    std::vector<dtPoly> polys(static_cast<std::size_t>(h.polyCount));
    // Copied out rather than cast, since the bytes carry no promise of the alignment these types
    // need.
    std::memcpy(polys.data(), base + at.polys, sizeof(dtPoly) * polys.size());
    if (const char* fault = PolygonFault(polys, h)) return fault;
    std::vector<dtPolyDetail> details(static_cast<std::size_t>(h.polyCount));
    std::memcpy(details.data(), base + at.details, sizeof(dtPolyDetail) * details.size());
    if (const char* fault = DetailFault(details, h)) return fault;
    if (!AllFinite(base + at.detailVerts, 3LL * h.detailVertCount))
        return "a detail vertex that is not a finite number";
    if (const char* fault = DetailTriangleFault(polys, details, base + at.detailTris)) return fault;
    if (const char* fault = SearchTreeFault(base + at.nodes, h)) return fault;
    return {};
}

// The asset reader checks every tile it reads with the navigation library's own layout.
const bool kTileCheckSet = (NavMeshData::tileCheck = &TileFault, true);

// Returns the cached runtime while the data's version is unchanged, else builds a new one. Null
// means the data cannot be queried now; the cache then stays empty, so the next query tries again.
Runtime* RuntimeOf(NavMeshData& data) {
    if (data.runtime && data.runtimeVersion == data.version())
        return static_cast<Runtime*>(data.runtime.get());
    data.runtime.reset();
    data.runtimeVersion = data.version();
    const auto& tile = data.tile();
    // Checked again although registration did so, because a rebuild can replace the tile of data
    // that is already registered.
    if (tile.empty() || !TileFault(tile).empty()) return nullptr;
    auto runtime = std::make_shared<Runtime>();
    runtime->mesh = dtAllocNavMesh();
    runtime->query = dtAllocNavMeshQuery();
    if (!runtime->mesh || !runtime->query) return nullptr;
    // Detour gets its own copy: it writes links into the tile and, with DT_TILE_FREE_DATA,
    // releases it with its own allocator.
    auto* copy = static_cast<unsigned char*>(dtAlloc(static_cast<int>(tile.size()), DT_ALLOC_PERM));
    if (!copy) return nullptr;
    std::memcpy(copy, tile.data(), tile.size());
    if (dtStatusFailed(
            runtime->mesh->init(copy, static_cast<int>(tile.size()), DT_TILE_FREE_DATA))) {
        // The mesh takes ownership only when `init` succeeds, so the copy is still ours to free
        // here.
        dtFree(copy);
        return nullptr;
    }
    // 4096 is the size of the search's node pool. On failure the local `runtime` frees the mesh,
    // its tile and the query.
    if (dtStatusFailed(runtime->query->init(runtime->mesh, 4096))) return nullptr;
    data.runtime = runtime;
    return runtime.get();
}

// Undoes `ToWorld` in reverse order, offset first and then rotation. For unrotated data at (10, 0,
// 0), world (12, 0, 3) becomes (2, 0, 3).
Vector3 ToLocal(const NavMeshData& data, Vector3 world) {
    return glm::inverse(data.rotation) * (world - data.position);
}

Vector3 ToWorld(const NavMeshData& data, Vector3 local) {
    return data.rotation * local + data.position;
}

// A polygon passes when it shares at least one flag with the mask. `AllAreas` (-1) becomes 0xffff;
// a mask of 0 lets nothing through.
dtQueryFilter FilterOf(int areaMask) {
    dtQueryFilter filter;
    filter.setIncludeFlags(static_cast<unsigned short>(areaMask & 0xffff));
    filter.setExcludeFlags(0);
    return filter;
}

// Every registered data with query structures, in order of registration.
template <class F>
void ForEachRuntime(F&& visit) {
    // Walks a copy of the references, so a change to the registry during a visit neither breaks
    // the loop nor frees the data in use. A visit that returns true ends the walk.
    std::vector<Ref<NavMeshData>> all;
    for (auto& [id, data] : State().data)
        if (data) all.push_back(data);
    for (auto& data : all)
        if (Runtime* runtime = RuntimeOf(*data))
            if (visit(*data, *runtime)) return;
}

}  // namespace

bool NavMeshDataInstance::valid() const {
    return State().data.count(_id) != 0;
}

// Erasing an unknown id does nothing, so removing twice is harmless. The handle keeps its id, and
// `valid` turns false.
void NavMeshDataInstance::Remove() {
    State().data.erase(_id);
}

NavMeshDataInstance NavMesh::AddNavMeshData(const Ref<NavMeshData>& data) {
    if (!data) return NavMeshDataInstance();
    (void)kTileCheckSet;
    // Data with an empty tile is registered too; queries pass over it until a build gives it a
    // tile.
    if (!data->tile().empty()) {
        if (const std::string fault = TileFault(data->tile()); !fault.empty()) {
            Log::Error("[NavMesh] navigation data {0}: tile 0 is damaged ({1}); it is not added",
                       data->name(), fault);
            return NavMeshDataInstance();
        }
    }
    // Adding the same data twice gives two independent ids. The counter is not reset by
    // `RemoveAllNavMeshData`, so an old handle cannot come to name newer data.
    int id = State().nextId++;
    State().data.emplace(id, data);
    return NavMeshDataInstance(id);
}

void NavMesh::RemoveNavMeshData(NavMeshDataInstance instance) {
    instance.Remove();
}

void NavMesh::RemoveAllNavMeshData() {
    State().data.clear();
}

int NavMesh::dataCount() {
    return static_cast<int>(State().data.size());
}

Ref<NavMeshData> NavMesh::GetData(NavMeshDataInstance instance) {
    auto it = State().data.find(instance.id());
    return it == State().data.end() ? Ref<NavMeshData>() : it->second;
}

NavMeshBuildSettings NavMesh::GetSettingsByIndex(int index) {
    auto& all = State().settings;
    // An index out of range gets the default settings instead of an error.
    if (index < 0 || index >= static_cast<int>(all.size())) return all.front();
    return all[static_cast<std::size_t>(index)];
}

int NavMesh::GetSettingsCount() {
    return static_cast<int>(State().settings.size());
}

NavMeshBuildSettings NavMesh::CreateSettings() {
    NavMeshBuildSettings settings;
    // Read before the push, so the id equals the index the entry will have: the first created type
    // gets 1.
    settings.agentTypeID = GetSettingsCount();
    State().settings.push_back(settings);
    return settings;
}

bool NavMesh::CalculatePath(Vector3 from, Vector3 to, int areaMask, NavMeshPath& path) {
    path.ClearCorners();
    bool found = false;
    ForEachRuntime([&](NavMeshData& data, Runtime& rt) {
        const dtQueryFilter filter = FilterOf(areaMask);
        const Vector3 start = ToLocal(data, from), end = ToLocal(data, to);
        dtPolyRef startRef = 0, endRef = 0;
        float startPt[3], endPt[3];
        rt.query->findNearestPoly(&start.x, kQueryExtents, &filter, &startRef, startPt);
        rt.query->findNearestPoly(&end.x, kQueryExtents, &filter, &endRef, endPt);
        // Either point may be too far from this data, or have only polygons the mask excludes; the
        // walk then goes on to the next data.
        if (!startRef || !endRef) return false;
        std::vector<dtPolyRef> polys(kMaxPathPolys);
        int count = 0;
        rt.query->findPath(startRef, endRef, startPt, endPt, &filter, polys.data(), &count,
                           kMaxPathPolys);
        if (count == 0) return false;
        // When the goal cannot be reached, Detour still returns a corridor to the closest polygon
        // it found, so only the last polygon tells the two cases apart.
        const bool complete = polys[static_cast<std::size_t>(count - 1)] == endRef;
        // Moves the end onto the last polygon reached, so that the corners stop there and not at
        // the unreachable goal.
        if (!complete)
            rt.query->closestPointOnPoly(polys[static_cast<std::size_t>(count - 1)], endPt, endPt,
                                         nullptr);
        std::vector<float> corners(kMaxCorners * 3);
        int cornerCount = 0;
        // Pulls the corridor tight into corner points, three floats each, in data-local space.
        rt.query->findStraightPath(startPt, endPt, polys.data(), count, corners.data(), nullptr,
                                   nullptr, &cornerCount, kMaxCorners);
        for (int i = 0; i < cornerCount; ++i)
            path.corners.push_back(
                ToWorld(data, Vector3(corners[3 * i], corners[3 * i + 1], corners[3 * i + 2])));
        path.status = complete ? NavMeshPathStatus::PathComplete : NavMeshPathStatus::PathPartial;
        found = cornerCount > 0;
        return complete;
    });
    return found;
}

bool NavMesh::SamplePosition(Vector3 position, NavMeshHit& hit, float maxDistance, int areaMask) {
    hit = NavMeshHit{};
    hit.distance = std::numeric_limits<float>::infinity();
    // Written as a negation so that NaN is refused along with negative distances; `hit` then
    // reports no hit at an infinite distance.
    if (!(maxDistance >= 0)) return false;
    ForEachRuntime([&](NavMeshData& data, Runtime& rt) {
        const dtQueryFilter filter = FilterOf(areaMask);
        const Vector3 local = ToLocal(data, position);
        const float extents[3] = {maxDistance, maxDistance, maxDistance};
        dtPolyRef ref = 0;
        float nearest[3];
        rt.query->findNearestPoly(&local.x, extents, &filter, &ref, nearest);
        if (!ref) return false;
        const Vector3 world = ToWorld(data, Vector3(nearest[0], nearest[1], nearest[2]));
        const float distance = glm::length(world - position);
        // The search region is a box, whose corners reach about 1.73 times `maxDistance`, so the
        // true distance is tested as well. On a tie the data registered earlier wins.
        if (distance <= maxDistance && distance < hit.distance) {
            const dtMeshTile* tile = nullptr;
            const dtPoly* poly = nullptr;
            // The unchecked lookup is enough, since the reference has just come from this same
            // mesh.
            rt.mesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
            hit.position = world;
            hit.distance = distance;
            // Area codes are one higher than the area index: code 4 gives bit 3, a mask of 8. The
            // `& 15` keeps the shift between 0 and 15.
            hit.mask = 1 << ((poly->getArea() - 1) & 15);
            hit.hit = true;
        }
        // Goes on through all the data, because a later one may lie nearer.
        return false;
    });
    if (!hit.hit) hit.distance = std::numeric_limits<float>::infinity();
    return hit.hit;
}

}  // namespace Engine
