#pragma once
// The frame loop. One player runs at a time; it owns the scenes and everything scheduled on the
// engine. Each frame runs these phases in order:
//
//   Input hooks → FixedStep hooks → start pass → Update → routines waiting for the next frame or
//   for seconds → Tween hooks → timed calls → LateUpdate → Render hooks → routines waiting for
//   the end of the frame, then work posted to it → deferred destruction → completion of
//   asynchronous work (posted main-thread work, then AsyncCompletion hooks, then the routines
//   whose operation is done).
//
// A routine waiting on an operation goes on in the completion phase of the frame in which the
// operation is done, also when it was done before the wait began or completes during that
// phase: the phase repeats resuming routines and running the work they caused (for `Step`, after
// waiting for their worker jobs) for up to `kCompletionRounds` rounds. Whatever is still
// waiting after the last round goes on in the next frame's completion phase.
//
// Two drivers: `Step(dt)` runs exactly one frame of `dt` seconds and is deterministic (it waits
// for the worker jobs and the local file reads of the frame before completing asynchronous
// work, so what a frame sees does not depend on how long its drawing took); `Run` runs frames
// in real time until the application quits.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/async_operation.h"
#include "platform/engine/routine.h"

namespace Engine {

class Behaviour;
class Object;
class Scene;
struct TimedCall;

enum class FramePhase { Input, FixedStep, Tween, Render, AsyncCompletion, FrameEnd };

class Player {
public:
    /// Most rounds of resuming routines in one completion phase (see the file comment).
    static constexpr int kCompletionRounds = 16;

    Player();
    /// Destroys every object of every scene (with their `OnDisable`/`OnDestroy`) and stops.
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    /// The running player, or null.
    static Player* Current() { return _current; }

    /// Runs one frame of `dt` unscaled seconds.
    void Step(float dt);
    /// Runs `frames` frames of `dt` seconds each.
    void StepFrames(int frames, float dt) {
        for (int i = 0; i < frames; ++i)
            Step(dt);
    }
    /// Runs frames in real time at up to `targetFps` until `Quit` is requested or `maxSeconds`
    /// (when positive) of real time have passed. Returns the number of frames run.
    std::int64_t Run(float targetFps = 60, double maxSeconds = 0);

    /// Replaces the wall clock behind `Time::realtimeSinceStartup` by `clock` (seconds since
    /// the start), for runs whose real time must be exact (stepped tests); null: the wall clock
    /// again. Game time is not touched.
    void SetRealtimeClock(std::function<double()> clock);

    /// Sends `OnApplicationPause(paused)` to every active and enabled behaviour.
    void SetPaused(bool paused);
    bool paused() const { return _paused; }
    /// Asks the player to end: `OnApplicationQuit` reaches every active and enabled behaviour at
    /// the end of the current frame and `Run` returns.
    void RequestQuit() { _quitRequested = true; }
    bool quitRequested() const { return _quitRequested; }
    /// Whether frames run in real time (`Run`) rather than stepped deterministically (`Step`
    /// called by its driver): stepped, the completion phase waits for the frame's worker jobs
    /// and local file reads.
    bool realTime() const { return _realTime; }

    /// Adds a call to a frame phase; returns an id for `RemoveHook`.
    int AddHook(FramePhase phase, std::function<void()> hook);
    void RemoveHook(int id);

    /// Queues `work` to run on the main thread in the completion phase. Safe from any thread.
    void Post(std::function<void()> work);
    /// Queues `work` to run at the end of the current frame, after the routines waiting for it
    /// (queued during that phase: the next frame's). Main thread only.
    void PostEndOfFrame(std::function<void()> work);
    /// Runs `work` on a worker thread, then `done` on the main thread in a completion phase
    /// (the one of the current frame when stepping deterministically).
    void RunOnWorker(std::function<void()> work, std::function<void()> done);

    // Used by the engine's own classes.
    void ScheduleDestroy(const std::shared_ptr<Object>& object);
    void RegisterUpdate(Behaviour* b);
    void UnregisterUpdate(Behaviour* b);
    /// Stops visiting `b` in one phase only (it does not override that call).
    void DropUpdate(Behaviour* b);
    void DropLateUpdate(Behaviour* b);
    void QueueStart(Behaviour* b);
    void WaitNextFrame(std::shared_ptr<detail::RoutineState> state);
    void WaitEndOfFrame(std::shared_ptr<detail::RoutineState> state);
    /// Resumes a routine whose awaited operation is done, in the completion phase.
    void ResumeAfterCompletion(std::shared_ptr<detail::RoutineState> state);
    void WaitSeconds(std::shared_ptr<detail::RoutineState> state, double until);
    void AddTimedCall(std::shared_ptr<TimedCall> call);
    /// Number of behaviours visited in the Update phase (for diagnostics and tests).
    int updateCount() const;

    /// Internal state, for the engine's own implementation files.
    struct Impl;
    Impl* impl() const { return _impl.get(); }

private:
    std::unique_ptr<Impl> _impl;
    bool _paused = false;
    bool _quitRequested = false;
    bool _realTime = false;
    static inline Player* _current = nullptr;

    friend class SceneManager;
    friend class GameObject;
    void RunPhaseHooks(FramePhase phase);
    // The stages of `Step`, in their order.
    void RunStarts();
    void RunUpdates();
    void ResumeDueWaits(std::int64_t frame, double now);
    void RunTimedCalls(double now);
    void RunLateUpdates();
    void RunEndOfFrame();
    void RunCompletions();
    void SendQuitOnce();
    void DrainCompletions(bool waitForWorkers);
    void ResumeCompleted();
    void ProcessDestroyQueue();
};

/// One repeated timed call of a behaviour (see `Behaviour::InvokeRepeating`).
struct TimedCall {
    std::string name;
    std::function<void()> call;
    double next = 0;
    float period = 0;
    bool cancelled = false;
};

}  // namespace Engine
