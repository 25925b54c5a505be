#pragma once
// The navigation system: build settings of the agent types, registered navigation data, and the
// queries that scripts use (`CalculatePath`, `SamplePosition`).
//
//   auto data = NavMeshBuilder::BuildNavMeshData(NavMesh::GetSettingsByIndex(0), sources,
//                                                bounds);
//   NavMeshDataInstance instance = NavMesh::AddNavMeshData(data);
//   NavMeshPath path;
//   NavMesh::CalculatePath(from, to, NavMesh::AllAreas, path);   // path.corners
//   instance.Remove();
//
// Areas: every build source has an area index. Index 1 is "not walkable" (nothing is built on
// it and it cuts away what lies below it); every other index up to 15 is walkable, and bit
// `index` of an area mask selects it in queries. Main thread only.

#include <memory>
#include <vector>

#include "platform/engine/assets/navigation_data.h"
#include "platform/engine/math.h"

namespace Engine {

/// How navigation data is built for one agent type.
struct NavMeshBuildSettings {
    int agentTypeID = 0;
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    /// Steepest walkable slope in degrees.
    float agentSlope = 45.0f;
    /// Highest step the agent climbs.
    float agentClimb = 0.75f;
    /// Edge length of one voxel of the build (smaller: finer and slower).
    float voxelSize = 1.0f / 6.0f;
    /// Walkable islands smaller than this many square world units are dropped.
    float minRegionArea = 2.0f;
};

/// Handle of registered navigation data.
class NavMeshDataInstance {
public:
    NavMeshDataInstance() = default;
    explicit NavMeshDataInstance(int id) : _id(id) {}
    /// Whether the handle names data that is still registered.
    bool valid() const;
    /// Unregisters the data (nothing when the handle is not valid).
    void Remove();
    int id() const { return _id; }

private:
    int _id = 0;
};

enum class NavMeshPathStatus { PathComplete, PathPartial, PathInvalid };

/// A path: its corner points from start to end, and whether it reaches the end.
struct NavMeshPath {
    std::vector<Vector3> corners;
    NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;
    void ClearCorners() {
        corners.clear();
        status = NavMeshPathStatus::PathInvalid;
    }
};

/// Result of `SamplePosition`.
struct NavMeshHit {
    Vector3 position{0, 0, 0};
    float distance = 0;
    /// Area mask of the area hit (bit of its index).
    int mask = 0;
    bool hit = false;
};

class NavMesh {
public:
    static constexpr int AllAreas = -1;

    /// Registers `data` (queries see it at once); it stays registered until removed.
    static NavMeshDataInstance AddNavMeshData(const Ref<NavMeshData>& data);
    static void RemoveNavMeshData(NavMeshDataInstance instance);
    /// Unregisters everything (tests, a new game).
    static void RemoveAllNavMeshData();
    /// Number of registered data objects.
    static int dataCount();
    /// The registered data of a handle, or none.
    static Ref<NavMeshData> GetData(NavMeshDataInstance instance);

    /// The build settings of agent type number `index` (index 0 always exists: the defaults).
    static NavMeshBuildSettings GetSettingsByIndex(int index);
    static int GetSettingsCount();
    /// Adds an agent type with the default settings and returns it.
    static NavMeshBuildSettings CreateSettings();

    /// Finds a path over the registered data from `from` to `to` through the areas of
    /// `areaMask`. True when a path (complete or partial) was found; `path` holds its corners.
    static bool CalculatePath(Vector3 from, Vector3 to, int areaMask, NavMeshPath& path);
    /// The nearest point on the registered data within `maxDistance` of `position`.
    static bool SamplePosition(Vector3 position, NavMeshHit& hit, float maxDistance, int areaMask);
};

}  // namespace Engine
