/*
 * Keeps the navigation data of one area registered while the component is enabled and replaces it
 * after each rebuild. `UpdateDataAsync` gathers ground and obstacle sources into `_sources`, which
 * the routine consumes and then clears. A set `_sources` therefore marks unfinished work, which
 * `OnEnable` picks up. The base data is only cloned, so each rebuild starts from the same state.
 */
#include "corvane/world/building_nav.h"

#include "platform/engine/assets/graphics.h"
#include "platform/engine/game_object.h"
#include "platform/engine/transform.h"

namespace Corvane::Render {

namespace {

constexpr int kWalkable = 0;
constexpr int kNotWalkable = 1;

}  // namespace

void BuildingNav::OnEnable() {
    if (!data) {
        Engine::GameObject* go = gameObject();
        data = std::make_shared<Engine::NavMeshData>(go ? go->name() : "BuildingNav");
    } else {
        bounds = data->sourceBounds;
    }
    // Before the first rebuild the copy is the base data itself. Later the last copy is kept, so
    // enabling the component again registers that result, not the base.
    if (!_copyData) _copyData = data;
    // With a rebuild outstanding nothing is registered here; the routine does it once the build is
    // done.
    if (_sources)
        StartRoutine(UpdateNavMeshDataAsync());
    else
        _dataInstance = Engine::NavMesh::AddNavMeshData(_copyData);
}

void BuildingNav::OnDisable() {
    // Only the registration goes; `_copyData` stays for the next `OnEnable`.
    _dataInstance.Remove();
}

void BuildingNav::InitSources() {
    if (_baseSources) return;
    // Set even if there turns out to be no transform or mesh, so the children are scanned just
    // once. Their matrices are also taken at this moment, and children moved or added later are
    // not picked up.
    _baseSources.emplace();
    Engine::Transform* root = transform();
    if (!root) return;
    for (int i = 0; i < root->childCount(); ++i) {
        Engine::Transform* child = root->GetChild(i);
        auto filter = child->gameObject()->GetComponent<Engine::MeshFilter>();
        if (!filter) continue;
        Engine::NavMeshBuildSource source;
        source.shape = Engine::NavMeshBuildSourceShape::Mesh;
        source.sourceObject = filter->mesh;
        source.transform = child->localToWorldMatrix();
        source.area = kWalkable;
        _baseSources->push_back(source);
    }
}

const std::vector<Engine::NavMeshBuildSource>& BuildingNav::baseSources() const {
    static const std::vector<Engine::NavMeshBuildSource> none;
    return _baseSources ? *_baseSources : none;
}

void BuildingNav::UpdateDataAsync(
    const std::optional<std::vector<Engine::Ref<Engine::BoxCollider>>>& boxes) {
    InitSources();
    // Starts from a fresh copy of the ground sources, so the boxes of an earlier request do not
    // pile up.
    _sources = *_baseSources;
    if (boxes) {
        for (const auto& box : *boxes) {
            if (!box || !box->transform()) continue;
            Engine::NavMeshBuildSource source;
            source.shape = Engine::NavMeshBuildSourceShape::Box;
            // The box is centred on the collider's centre, in the collider's local space.
            source.transform = box->transform()->localToWorldMatrix() *
                               glm::translate(Engine::Matrix4x4(1.0f), box->center);
            source.size = box->size;
            source.area = kNotWalkable;
            _sources->push_back(source);
        }
    }
    Engine::GameObject* go = gameObject();
    // On an inactive object the sources simply wait in `_sources` until `OnEnable`.
    if (go && go->activeInHierarchy()) StartRoutine(UpdateNavMeshDataAsync());
}

Engine::Routine BuildingNav::UpdateNavMeshDataAsync() {
    Engine::NavMeshBuildSettings settings = Engine::NavMesh::GetSettingsByIndex(0);
    settings.agentRadius = agentRadius;
    settings.agentHeight = agentHeight;
    settings.agentSlope = agentSlope;
    settings.agentClimb = agentClimb;
    // The build writes into a clone, which leaves `data` unchanged. `data` must be set by now, as
    // it is dereferenced without a test.
    _copyData = data->Clone();
    std::shared_ptr<Engine::AsyncOperation> build = Engine::NavMeshBuilder::UpdateNavMeshDataAsync(
        _copyData, settings, _sources ? *_sources : std::vector<Engine::NavMeshBuildSource>{},
        bounds);
    co_await Engine::WaitFor(build);
    // Cleared only after the build, so `rebuildPending` stays true during it. The old registration
    // is also kept until here, and the area remains navigable while the build runs.
    _sources.reset();
    _dataInstance.Remove();
    _dataInstance = Engine::NavMesh::AddNavMeshData(_copyData);
}

void BuildingUnit::Start() {
    if (isEdit || !box) return;
    // Deactivates the whole object that carries the collider, not just the collider.
    if (Engine::GameObject* go = box->gameObject()) go->SetActive(false);
}

}  // namespace Corvane::Render
