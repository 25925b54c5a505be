#pragma once
// Internal state of the player, shared by the engine's own implementation files.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/engine/component.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/scene.h"

namespace Engine::detail {

/// Runs a life-cycle call of `object`; an exception is logged and does not escape, so one
/// failing component cannot break the frame.
template <class F>
void GuardedCall(const Object* object, const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        Log::Error("[Engine] {0} of {1} failed: {2}", what, object ? object->ToString() : "?",
                   e.what());
    } catch (...) {
        Log::Error("[Engine] {0} of {1} failed", what, object ? object->ToString() : "?");
    }
}

/// Contiguous list of behaviours visited in one phase. Removal leaves a hole that is compacted
/// after the phase, so the order of the remaining entries never changes.
struct BehaviourList {
    std::vector<Behaviour*> items;
    int holes = 0;

    int Add(Behaviour* b) {
        items.push_back(b);
        return static_cast<int>(items.size()) - 1;
    }
    void Remove(int slot) {
        if (slot >= 0 && slot < static_cast<int>(items.size()) && items[slot]) {
            items[slot] = nullptr;
            ++holes;
        }
    }
    template <class SetSlot>
    void Compact(SetSlot setSlot) {
        if (holes == 0) return;
        size_t out = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (Behaviour* b = items[i]) {
                items[out] = b;
                setSlot(b, static_cast<int>(out));
                ++out;
            }
        }
        items.resize(out);
        holes = 0;
    }
};

struct RoutineWait {
    std::shared_ptr<RoutineState> state;
    std::int64_t frame;  // frame of registration; resumes only in a later frame
    double until;        // game time to reach; negative for "next frame"
};

struct Hook {
    int id;
    FramePhase phase;
    std::function<void()> call;
};

struct SceneRegistry {
    std::map<std::string, SceneBuilder> builtIns;
    std::vector<std::pair<int, SceneSource>> sources;
    int nextSourceId = 1;
};

SceneRegistry& Scenes();

}  // namespace Engine::detail

namespace Engine {

struct Player::Impl {
    detail::BehaviourList updates;
    detail::BehaviourList lateUpdates;
    std::vector<std::shared_ptr<Object>> pendingStarts;
    std::vector<detail::RoutineWait> waits;
    std::vector<std::shared_ptr<detail::RoutineState>> endOfFrame;
    std::vector<std::function<void()>> endOfFrameWork;
    // Routines whose awaited operation is done; resumed in the completion phase.
    std::vector<std::shared_ptr<detail::RoutineState>> completed;
    std::vector<std::shared_ptr<TimedCall>> timedCalls;
    std::vector<std::shared_ptr<Object>> destroyQueue;
    std::vector<detail::Hook> hooks;
    int nextHookId = 1;
    bool quitSent = false;

    // Scenes. Scene objects are kept for the life of the player so that pointers stay valid.
    std::vector<std::unique_ptr<Scene>> allScenes;
    std::vector<Scene*> loaded;
    Scene* active = nullptr;
    Scene* building = nullptr;
    Scene* persistent = nullptr;
    int nextSceneHandle = 1;

    // Main-thread queue and workers.
    std::mutex postMutex;
    std::vector<std::function<void()>> posted;
    std::mutex workMutex;
    std::condition_variable workReady;
    std::condition_variable workIdle;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs;
    int busyJobs = 0;
    bool stopping = false;
    std::vector<std::thread> workers;

    Scene* NewScene(const std::string& name);
    Scene* TargetScene();
};

}  // namespace Engine
