#pragma once
// Building navigation data from build sources: at once, or on the player's worker pool as an
// asynchronous operation that routines wait for while the frames go on.

#include <memory>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/async_operation.h"
#include "platform/nav/nav_mesh.h"

namespace Engine {

enum class NavMeshBuildSourceShape { Mesh, Box };

/// One piece of geometry of a build: a mesh, or a box of `size` centred on the transform's
/// origin, placed in the world by `transform`, with an area index (see nav_mesh.h).
struct NavMeshBuildSource {
    NavMeshBuildSourceShape shape = NavMeshBuildSourceShape::Mesh;
    Matrix4x4 transform{1.0f};
    Ref<Mesh> sourceObject;
    Vector3 size{1, 1, 1};
    int area = 0;
};

class NavMeshBuilder {
public:
    /// Builds new data from `sources` within `localBounds` (data-local space; an empty box
    /// means "around every source"). The data lies at `position` / `rotation`.
    static std::shared_ptr<NavMeshData> BuildNavMeshData(
        const NavMeshBuildSettings& settings, const std::vector<NavMeshBuildSource>& sources,
        const Bounds& localBounds, Vector3 position = {0, 0, 0},
        Quaternion rotation = Math::Identity);
    /// Rebuilds `data` in place, now. False when the build failed (the data is unchanged).
    static bool UpdateNavMeshData(const Ref<NavMeshData>& data,
                                  const NavMeshBuildSettings& settings,
                                  const std::vector<NavMeshBuildSource>& sources,
                                  const Bounds& localBounds);
    /// Rebuilds `data` on one of the player's worker threads. The sources are read now; the new
    /// tile is put into the data on the main thread, in the completion phase of the frame the
    /// build finishes in, and the operation completes there. A stepped player waits for the
    /// build, so it completes in the frame it was started in. Needs a running player
    /// (`InvalidOperationError`).
    static std::shared_ptr<AsyncOperation> UpdateNavMeshDataAsync(
        const Ref<NavMeshData>& data, const NavMeshBuildSettings& settings,
        const std::vector<NavMeshBuildSource>& sources, const Bounds& localBounds);

    /// While held, asynchronous builds wait before they start; releasing hands them to the
    /// worker pool (tests and tools that need to see the frames go on during a build). Main
    /// thread only.
    static void HoldBuilds(bool hold);
};

}  // namespace Engine
