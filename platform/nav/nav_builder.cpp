#include "platform/nav/nav_builder.h"

#include <utility>

#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/player_local.h"
#include "platform/nav/detail/tile_build.h"

namespace Engine {

namespace {

Matrix4x4 WorldToLocal(Vector3 position, Quaternion rotation) {
    return glm::inverse(glm::translate(Matrix4x4(1.0f), position) * glm::mat4_cast(rotation));
}

detail::NavGeometry Gather(const std::vector<NavMeshBuildSource>& sources,
                           const NavMeshBuildSettings& settings, Vector3 position,
                           Quaternion rotation) {
    detail::NavGeometry geometry;
    detail::AppendSources(sources, WorldToLocal(position, rotation), settings.agentSlope, geometry);
    return geometry;
}

// One build: its input, read on the main thread, and its result, made on a worker.
struct Job {
    detail::NavGeometry geometry;
    NavMeshBuildSettings settings;
    Bounds bounds;
    Ref<NavMeshData> data;
    std::shared_ptr<AsyncOperation> operation;
    std::vector<std::uint8_t> tile;
    std::string error;
    bool ok = false;
};

// Builds run on the player's worker pool, so a stepped player waits for them in the frame they
// were started in and completes them in that frame's completion phase: stepped runs are
// deterministic. Held builds wait on the main thread (not on a worker, which would stall the
// stepped frame) until `HoldBuilds(false)` hands them to their player; the builds a player held
// go with it when it ends. Main thread only.
bool g_hold = false;

struct HeldBuilds {
    std::vector<std::shared_ptr<Job>> jobs;
    void Frame() {}
};
using Held = PlayerLocal<HeldBuilds, FramePhase::AsyncCompletion>;

void Start(Player& player, std::shared_ptr<Job> job) {
    player.RunOnWorker(
        [job] {
            try {
                job->ok = detail::BuildTile(job->geometry, job->settings, job->bounds, job->tile,
                                            job->error);
            } catch (const std::exception& e) {
                job->ok = false;
                job->error = e.what();
            }
        },
        [job] {
            if (job->ok && job->data)
                job->data->SetTile(std::move(job->tile), job->geometry.bounds);
            else if (!job->ok)
                Log::Error("[NavMeshBuilder] build failed: {0}", job->error);
            job->operation->Complete();
        });
}

}  // namespace

std::shared_ptr<NavMeshData> NavMeshBuilder::BuildNavMeshData(
    const NavMeshBuildSettings& settings, const std::vector<NavMeshBuildSource>& sources,
    const Bounds& localBounds, Vector3 position, Quaternion rotation) {
    auto data = std::make_shared<NavMeshData>();
    data->position = position;
    data->rotation = rotation;
    UpdateNavMeshData(data, settings, sources, localBounds);
    return data;
}

bool NavMeshBuilder::UpdateNavMeshData(const Ref<NavMeshData>& data,
                                       const NavMeshBuildSettings& settings,
                                       const std::vector<NavMeshBuildSource>& sources,
                                       const Bounds& localBounds) {
    if (!data) throw ArgumentError("navigation data is none");
    detail::NavGeometry geometry = Gather(sources, settings, data->position, data->rotation);
    std::vector<std::uint8_t> tile;
    std::string error;
    if (!detail::BuildTile(geometry, settings, localBounds, tile, error)) {
        Log::Error("[NavMeshBuilder] build failed: {0}", error);
        return false;
    }
    data->SetTile(std::move(tile), geometry.bounds);
    return true;
}

std::shared_ptr<AsyncOperation> NavMeshBuilder::UpdateNavMeshDataAsync(
    const Ref<NavMeshData>& data, const NavMeshBuildSettings& settings,
    const std::vector<NavMeshBuildSource>& sources, const Bounds& localBounds) {
    if (!data) throw ArgumentError("navigation data is none");
    Player* player = Player::Current();
    if (!player) throw InvalidOperationError("a navigation build needs a running player");
    auto job = std::make_shared<Job>();
    job->geometry = Gather(sources, settings, data->position, data->rotation);
    job->settings = settings;
    job->bounds = localBounds;
    job->data = data;
    job->operation = std::make_shared<AsyncOperation>();
    auto operation = job->operation;
    if (g_hold)
        Held::Get(true)->jobs.push_back(std::move(job));
    else
        Start(*player, std::move(job));
    return operation;
}

void NavMeshBuilder::HoldBuilds(bool hold) {
    g_hold = hold;
    if (hold) return;
    HeldBuilds* held = Held::Get(false);
    if (!held) return;
    auto jobs = std::move(held->jobs);
    held->jobs.clear();
    for (auto& job : jobs)
        Start(*Player::Current(), std::move(job));
}

}  // namespace Engine
