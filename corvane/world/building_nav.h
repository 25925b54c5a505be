#pragma once
// Building navigation: the navigation data of one building area, rebuilt on a worker thread from
// the area's ground meshes plus one obstacle box per building while the game goes on, and
// swapped into the navigation system when done.

#include <optional>
#include <vector>

#include "platform/engine/box_collider.h"
#include "platform/engine/component.h"
#include "platform/engine/routine.h"
#include "platform/nav/nav_builder.h"

namespace Corvane::Render {

class BuildingNav : public Engine::Behaviour {
public:
    /// The base data of the area (made empty, named after the object, when enabled without
    /// one); a rebuild never changes it.
    Engine::Ref<Engine::NavMeshData> data;
    /// Local bounds of every rebuild; replaced by `data`'s source bounds when enabled.
    Engine::Bounds bounds;
    /// Agent settings of the rebuilds.
    float agentRadius = 0.2f;
    float agentHeight = 2.0f;
    float agentSlope = 45.0f;
    float agentClimb = 0.4f;

    /// Rebuilds from the ground meshes plus one not-walkable box per collider (none: the ground
    /// alone). Starts at once while the object is active, else when the component is next
    /// enabled.
    void UpdateDataAsync(const std::optional<std::vector<Engine::Ref<Engine::BoxCollider>>>& boxes);
    /// Collects the ground meshes once: every direct child with a mesh filter.
    void InitSources();
    /// The rebuild routine.
    Engine::Routine UpdateNavMeshDataAsync();

    /// The data now registered, and its registration.
    const Engine::Ref<Engine::NavMeshData>& copyData() const { return _copyData; }
    Engine::NavMeshDataInstance dataInstance() const { return _dataInstance; }
    /// Whether a rebuild is pending or in progress.
    bool rebuildPending() const { return _sources.has_value(); }
    /// Sources of the ground meshes (empty before `InitSources`).
    const std::vector<Engine::NavMeshBuildSource>& baseSources() const;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    Engine::Ref<Engine::NavMeshData> _copyData;
    Engine::NavMeshDataInstance _dataInstance;
    std::optional<std::vector<Engine::NavMeshBuildSource>> _baseSources;
    std::optional<std::vector<Engine::NavMeshBuildSource>> _sources;
};

/// Marks a building; hides its placement box outside edit mode.
class BuildingUnit : public Engine::Behaviour {
public:
    bool isSubUnit = false;
    bool isLand = false;
    bool isEdit = false;
    Engine::Ref<Engine::BoxCollider> box;
    Engine::Ref<Engine::BoxCollider> nav;
    std::vector<Engine::Ref<Engine::Transform>> lands;
    std::vector<Engine::Ref<Engine::Transform>> desks;
    std::vector<Engine::Ref<Engine::Transform>> actions;

protected:
    void Start() override;
};

}  // namespace Corvane::Render
