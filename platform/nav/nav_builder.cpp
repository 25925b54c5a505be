#include "platform/nav/nav_builder.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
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

std::mutex g_holdMutex;
std::condition_variable g_holdChanged;
bool g_hold = false;

void WaitWhileHeld(const std::atomic<bool>& stopping) {
    std::unique_lock lock(g_holdMutex);
    g_holdChanged.wait(lock, [&] { return !g_hold || stopping; });
}

// One build waiting for, or running on, the worker.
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

// The worker thread of one player and the builds it has finished. Owned by the player's
// completion hook, so it ends (finishing the build in hand) together with the player.
class BuildRuntime {
public:
    BuildRuntime() : _thread([this] { Work(); }) {}
    ~BuildRuntime() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        { std::lock_guard lock(g_holdMutex); }
        _ready.notify_all();
        g_holdChanged.notify_all();
        _thread.join();
    }

    static std::shared_ptr<BuildRuntime> ForCurrentPlayer() {
        static std::weak_ptr<BuildRuntime> current;
        static Player* owner = nullptr;
        Player* player = Player::Current();
        if (!player) throw InvalidOperationError("a navigation build needs a running player");
        auto runtime = current.lock();
        if (runtime && owner == player) return runtime;
        runtime = std::make_shared<BuildRuntime>();
        player->AddHook(FramePhase::AsyncCompletion, [runtime] { runtime->Finish(); });
        current = runtime;
        owner = player;
        return runtime;
    }

    void Add(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(std::move(job));
        }
        _ready.notify_one();
    }

    /// Main thread: puts finished tiles into their data and completes the operations.
    void Finish() {
        std::vector<std::shared_ptr<Job>> done;
        {
            std::lock_guard lock(_mutex);
            done.swap(_done);
        }
        for (auto& job : done) {
            if (job->ok && job->data)
                job->data->SetTile(std::move(job->tile), job->geometry.bounds);
            else if (!job->ok)
                Log::Error("[NavMeshBuilder] build failed: {0}", job->error);
            job->operation->Complete();
        }
    }

private:
    void Work() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(_mutex);
                _ready.wait(lock, [&] { return _stopping || !_queue.empty(); });
                if (_stopping) return;
                job = std::move(_queue.front());
                _queue.pop_front();
            }
            WaitWhileHeld(_stopping);
            if (_stopping) return;
            job->ok =
                detail::BuildTile(job->geometry, job->settings, job->bounds, job->tile, job->error);
            std::lock_guard lock(_mutex);
            _done.push_back(std::move(job));
        }
    }

    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<std::shared_ptr<Job>> _queue;
    std::vector<std::shared_ptr<Job>> _done;
    std::atomic<bool> _stopping = false;
    std::thread _thread;
};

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
    auto runtime = BuildRuntime::ForCurrentPlayer();
    auto job = std::make_shared<Job>();
    job->geometry = Gather(sources, settings, data->position, data->rotation);
    job->settings = settings;
    job->bounds = localBounds;
    job->data = data;
    job->operation = std::make_shared<AsyncOperation>();
    auto operation = job->operation;
    runtime->Add(std::move(job));
    return operation;
}

void NavMeshBuilder::HoldBuilds(bool hold) {
    {
        std::lock_guard lock(g_holdMutex);
        g_hold = hold;
    }
    g_holdChanged.notify_all();
}

}  // namespace Engine
