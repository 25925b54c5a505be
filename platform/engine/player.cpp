/*
 * Runs the engine frame by frame on one thread, with a small pool of worker threads beside it.
 * `Step` is the core: it advances game time, then walks the phases in a fixed order, from input
 * through starts, updates, routines and timed calls to late updates, destruction and completions.
 * Work reaches a phase through queues in `_impl`, and most phases move their queue to a local list
 * before running it, so callbacks can queue more work. Workers touch only the job and posted
 * lists, each under its own mutex. `Run` repeats `Step` against the wall clock.
 */
#include "platform/engine/player.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/engine/detail/player_impl.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/time.h"
#include "platform/engine/trace.h"

namespace Engine {

using detail::GuardedCall;

namespace {

// Game time is accumulated from float frame durations; a small tolerance keeps "one second
// after" true after sixty steps of 1/60 s.
constexpr double kTimeEpsilon = 1e-6;

// With more than one worker, jobs can overlap and finish in a different order than they were
// queued.
constexpr int kWorkerThreads = 2;

// Appends the active, enabled behaviours of a scene, walking the hierarchy with an explicit stack
// instead of recursion. An inactive object is skipped with its whole subtree. The list holds
// shared pointers, so a callback that destroys one behaviour can't free another that is still to
// be called.
void CollectBehaviours(Scene* scene, std::vector<std::shared_ptr<Behaviour>>& out) {
    std::vector<GameObject*> stack;
    for (auto& root : scene->GetRootGameObjects())
        stack.push_back(root.get());
    while (!stack.empty()) {
        GameObject* go = stack.back();
        stack.pop_back();
        if (!go->activeInHierarchy()) continue;
        for (auto& c : go->components()) {
            if (auto b = std::dynamic_pointer_cast<Behaviour>(c); b && b->isActiveAndEnabled())
                out.push_back(std::move(b));
        }
        Transform* t = go->transform();
        // Children are pushed last to first because the stack pops the newest entry: with children
        // A, B, C, A is visited first, and its own subtree before B.
        for (int i = t->childCount() - 1; i >= 0; --i)
            stack.push_back(t->GetChild(i)->gameObject());
    }
}

}  // namespace

// Claims the single player slot, resets game time and starts the workers. If the slot is taken the
// constructor throws before changing it, and since the destructor then doesn't run, the existing
// player stays current.
Player::Player() : _impl(std::make_unique<Impl>()) {
    if (_current) throw InvalidOperationError("only one player can run at a time");
    _current = this;
    Time::Reset();
    for (int i = 0; i < kWorkerThreads; ++i) {
        _impl->workers.emplace_back([impl = _impl.get()] {
            for (;;) {
                std::pair<std::function<void()>, std::function<void()>> job;
                {
                    std::unique_lock lock(impl->workMutex);
                    impl->workReady.wait(lock,
                                         [&] { return impl->stopping || !impl->jobs.empty(); });
                    // Waking with no jobs means the player is stopping. Testing the list rather
                    // than `stopping` lets the workers finish every queued job before they exit.
                    if (impl->jobs.empty()) return;
                    job = std::move(impl->jobs.front());
                    impl->jobs.pop_front();
                }
                // The job runs without any lock held, so it may itself call `Post` or
                // `RunOnWorker`.
                try {
                    job.first();
                } catch (const std::exception& e) {
                    Log::Error("[Engine] worker job failed: {0}", e.what());
                }
                {
                    std::lock_guard lock(impl->postMutex);
                    // Reached after a failed job too, so `done` can't take its call as proof that
                    // the work succeeded.
                    if (job.second) impl->posted.push_back(std::move(job.second));
                }
                {
                    std::lock_guard lock(impl->workMutex);
                    // The count drops only after `done` is posted. In the opposite order,
                    // `DrainCompletions` could see zero busy jobs and swap the posted list before
                    // the callback was in it.
                    --impl->busyJobs;
                }
                impl->workIdle.notify_all();
            }
        });
    }
}

// Joins the workers first, so no job runs while objects are being torn down. `_current` is cleared
// only after the objects are destroyed, so their teardown still has a current player.
Player::~Player() {
    {
        std::lock_guard lock(_impl->workMutex);
        _impl->stopping = true;
    }
    _impl->workReady.notify_all();
    for (auto& t : _impl->workers)
        t.join();

    std::vector<Scene*> scenes = _impl->loaded;
    if (_impl->persistent) scenes.push_back(_impl->persistent);
    for (Scene* s : scenes) {
        for (auto& root : s->GetRootGameObjects())
            Object::DestroyImmediate(root.shared());
    }
    // Objects still waiting for the end of a frame that won't come, which may belong to no scene.
    for (auto& obj : _impl->destroyQueue)
        Object::DestroyImmediate(obj);
    _impl->destroyQueue.clear();
    _impl->waits.clear();
    _impl->endOfFrame.clear();
    _impl->endOfFrameWork.clear();
    _impl->completed.clear();
    _current = nullptr;
    Time::Reset();
}

int Player::AddHook(FramePhase phase, std::function<void()> hook) {
    int id = _impl->nextHookId++;
    _impl->hooks.push_back({id, phase, std::move(hook)});
    return id;
}

// Blanks the matching hook, then erases the blanks; an unknown id matches nothing. A phase already
// running works on copies, so a hook removed in the middle of it can still be called once more.
void Player::RemoveHook(int id) {
    for (auto& h : _impl->hooks) {
        if (h.id == id) h.call = nullptr;
    }
    std::erase_if(_impl->hooks, [](const detail::Hook& h) { return !h.call; });
}

void Player::RunPhaseHooks(FramePhase phase) {
    // The calls are copied first (a hook may add or remove hooks). The copy's storage is kept
    // from frame to frame, so a frame allocates nothing here; a nested run of the same phase
    // uses a list of its own.
    static thread_local std::vector<std::function<void()>> kept[6];
    static thread_local bool inUse[6] = {};
    const auto index = static_cast<std::size_t>(phase);
    std::vector<std::function<void()>> own;
    // A phase value outside the kept lists, or a phase already running on this thread, falls back
    // to the local list. Sharing the kept one would let the inner run's `clear` empty the list the
    // outer run is iterating.
    const bool useKept = index < 6 && !inUse[index];
    auto& calls = useKept ? kept[index] : own;
    if (useKept) inUse[index] = true;
    for (auto& h : _impl->hooks) {
        if (h.phase == phase && h.call) calls.push_back(h.call);
    }
    for (auto& call : calls) {
        try {
            call();
        } catch (const std::exception& e) {
            Log::Error("[Engine] frame hook failed: {0}", e.what());
        }
    }
    // Clearing destroys the copied calls but keeps the vector's capacity for the next frame.
    calls.clear();
    if (useKept) inUse[index] = false;
}

// May be called from any thread; the work runs at the next `DrainCompletions`.
void Player::Post(std::function<void()> work) {
    std::lock_guard lock(_impl->postMutex);
    _impl->posted.push_back(std::move(work));
}

// Takes no lock, unlike `Post`, so it must be called on the thread that steps the player.
void Player::PostEndOfFrame(std::function<void()> work) {
    _impl->endOfFrameWork.push_back(std::move(work));
}

// Runs `work` on a worker and later `done` on the thread that drains completions; `done` may be
// empty.
void Player::RunOnWorker(std::function<void()> work, std::function<void()> done) {
    {
        std::lock_guard lock(_impl->workMutex);
        _impl->jobs.emplace_back(std::move(work), std::move(done));
        // Counted under the same lock as the insertion, so `busyJobs` covers queued jobs as well
        // as running ones.
        ++_impl->busyJobs;
    }
    _impl->workReady.notify_one();
}

// Runs the posted work, first waiting for all worker jobs if asked. Waiting makes results arrive
// in the same frame however fast the workers are.
void Player::DrainCompletions(bool waitForWorkers) {
    if (waitForWorkers) {
        std::unique_lock lock(_impl->workMutex);
        _impl->workIdle.wait(lock, [&] { return _impl->busyJobs == 0; });
    }
    std::vector<std::function<void()>> posted;
    {
        std::lock_guard lock(_impl->postMutex);
        // Swapping under the lock and running outside it lets posted work call `Post` without
        // deadlock; what it adds stays for the next drain.
        posted.swap(_impl->posted);
    }
    for (auto& work : posted) {
        try {
            work();
        } catch (const std::exception& e) {
            Log::Error("[Engine] main-thread work failed: {0}", e.what());
        }
    }
}

void Player::ScheduleDestroy(const std::shared_ptr<Object>& object) {
    _impl->destroyQueue.push_back(object);
}

// Repeats until the queue stays empty, because destroying one object may schedule others. An
// object queued twice is destroyed once, as the second entry finds it already destroyed.
void Player::ProcessDestroyQueue() {
    while (!_impl->destroyQueue.empty()) {
        auto queue = std::move(_impl->destroyQueue);
        _impl->destroyQueue.clear();
        for (auto& obj : queue) {
            if (!obj->IsDestroyed()) obj->DestroyNow();
        }
    }
}

// A negative slot means "not in the list", so registering twice adds nothing. Behaviours flagged
// as having no `Update` or `LateUpdate` stay out of that list.
void Player::RegisterUpdate(Behaviour* b) {
    if (!b->_noUpdate && b->_updateSlot < 0) b->_updateSlot = _impl->updates.Add(b);
    if (!b->_noLateUpdate && b->_lateUpdateSlot < 0) b->_lateUpdateSlot = _impl->lateUpdates.Add(b);
}

void Player::UnregisterUpdate(Behaviour* b) {
    DropUpdate(b);
    DropLateUpdate(b);
}

void Player::DropUpdate(Behaviour* b) {
    if (b->_updateSlot >= 0) {
        _impl->updates.Remove(b->_updateSlot);
        b->_updateSlot = -1;
    }
}

void Player::DropLateUpdate(Behaviour* b) {
    if (b->_lateUpdateSlot >= 0) {
        _impl->lateUpdates.Remove(b->_lateUpdateSlot);
        b->_lateUpdateSlot = -1;
    }
}

// The flag keeps a behaviour from being queued twice before the next start pass, and the queue
// shares ownership until then.
void Player::QueueStart(Behaviour* b) {
    if (b->_startQueued) return;
    b->_startQueued = true;
    _impl->pendingStarts.push_back(b->shared_from_this());
}

void Player::WaitNextFrame(std::shared_ptr<detail::RoutineState> state) {
    // -1 marks a wait without a time limit. The recorded frame makes it due in a later one:
    // registered in frame 10, it resumes in frame 11.
    _impl->waits.push_back({std::move(state), Time::frameCount(), -1});
}

void Player::WaitEndOfFrame(std::shared_ptr<detail::RoutineState> state) {
    _impl->endOfFrame.push_back(std::move(state));
}

void Player::ResumeAfterCompletion(std::shared_ptr<detail::RoutineState> state) {
    _impl->completed.push_back(std::move(state));
}

// Resumes routines whose awaited work has completed, in a bounded number of rounds so that
// routines which keep completing each other can't hold the frame forever. Those left over stay
// queued for a later call.
void Player::ResumeCompleted() {
    for (int round = 0; round < kCompletionRounds && !_impl->completed.empty(); ++round) {
        auto ready = std::move(_impl->completed);
        _impl->completed.clear();
        for (auto& state : ready)
            detail::ResumeRoutine(state);
        // What the resumed routines started may complete now and resume routines next round.
        DrainCompletions(!_realTime);
    }
}

// `until` is an absolute game time, not a duration. The frame is recorded too, so even a time
// already past waits for the next frame.
void Player::WaitSeconds(std::shared_ptr<detail::RoutineState> state, double until) {
    _impl->waits.push_back({std::move(state), Time::frameCount(), until});
}

void Player::AddTimedCall(std::shared_ptr<TimedCall> call) {
    _impl->timedCalls.push_back(std::move(call));
}

// Removed entries remain as holes until the list is compacted: five items with two holes count as
// three.
int Player::updateCount() const {
    return static_cast<int>(_impl->updates.items.size()) - _impl->updates.holes;
}

// Runs one frame. Starts come before updates, so a behaviour gets its first `Update` in the frame
// of its `Start`. Time advances before anything else, and `now` is read once so that waits and
// timed calls judge by the same moment.
void Player::Step(float dt) {
    if (dt < 0) dt = 0;
    Time::BeginFrame(dt);
    const std::int64_t frame = Time::frameCount();
    const double now = Time::time();

    Trace::Scope frameScope("frame", "frame ", frame);
    {
        Trace::Scope scope("phase", "input");
        Input::BeginFrame();
        RunPhaseHooks(FramePhase::Input);
    }
    {
        Trace::Scope scope("phase", "fixed steps");
        RunPhaseHooks(FramePhase::FixedStep);
    }
    RunStarts();
    RunUpdates();
    ResumeDueWaits(frame, now);
    {
        Trace::Scope scope("phase", "tweens and UI");
        RunPhaseHooks(FramePhase::Tween);
    }
    RunTimedCalls(now);
    RunLateUpdates();
    {
        Trace::Scope scope("phase", "render and audio");
        RunPhaseHooks(FramePhase::Render);
    }
    RunEndOfFrame();
    RunCompletions();
    SendQuitOnce();
    {
        Trace::Scope scope("phase", "present");
        RunPhaseHooks(FramePhase::FrameEnd);
    }
}

// Start pass: behaviours enabled since the last pass, including those enabled by a Start.
void Player::RunStarts() {
    Impl& impl = *_impl;
    if (impl.pendingStarts.empty()) return;
    Trace::Scope scope("phase", "start");
    while (!impl.pendingStarts.empty()) {
        auto starts = std::move(impl.pendingStarts);
        impl.pendingStarts.clear();
        for (auto& obj : starts) {
            auto* b = static_cast<Behaviour*>(obj.get());
            // Cleared before the checks, so a behaviour skipped here because it is disabled can be
            // queued again later.
            b->_startQueued = false;
            if (b->IsDestroyed() || !b->isActiveAndEnabled() || b->_started) continue;
            // Set before the call, so a behaviour queued again during its own `Start` is not
            // started twice.
            b->_started = true;
            GuardedCall(b, "Start", [&] { b->Start(); });
            // `Start` may have disabled or destroyed the behaviour, so it is tested again before
            // it joins the update lists.
            if (b->isActiveAndEnabled() && !b->IsDestroyed()) RegisterUpdate(b);
        }
    }
}

void Player::RunUpdates() {
    Trace::Scope scope("phase", "update");
    auto& list = _impl->updates.items;
    // The length is fixed up front, so entries appended during the pass wait for the next one.
    // Indexing stays valid if the vector reallocates, and null entries are skipped.
    for (size_t i = 0, n = list.size(); i < n; ++i) {
        if (Behaviour* b = list[i]) {
            try {
                b->Update();
            } catch (const std::exception& e) {
                Log::Error("[Engine] Update of {0} failed: {1}", b->ToString(), e.what());
            }
        }
    }
    // Closing holes only after the loop keeps entries from shifting under the index; each moved
    // behaviour is told its new slot.
    _impl->updates.Compact([](Behaviour* b, int slot) { b->_updateSlot = slot; });
}

// Routines waiting for the next frame or for seconds of game time.
void Player::ResumeDueWaits(std::int64_t frame, double now) {
    Impl& impl = *_impl;
    Trace::Scope scope("phase", "routines");
    auto waits = std::move(impl.waits);
    impl.waits.clear();
    std::vector<detail::RoutineWait> keep;
    for (auto& w : waits) {
        // Stopped and finished routines are dropped here.
        if (w.state->stopped || w.state->done) continue;
        // With `until` 2.0 and `now` 1.9999995, the tolerance makes the wait due in this frame
        // instead of one later.
        bool due = w.frame < frame && (w.until < 0 || now + kTimeEpsilon >= w.until);
        if (due) {
            detail::ResumeRoutine(w.state);
        } else {
            keep.push_back(std::move(w));
        }
    }
    // Waits registered while resuming were appended to impl.waits; keep the older ones first.
    keep.insert(keep.end(), std::make_move_iterator(impl.waits.begin()),
                std::make_move_iterator(impl.waits.end()));
    impl.waits = std::move(keep);
}

// Timed calls: at most one call per frame each; missed periods are skipped, not repeated.
void Player::RunTimedCalls(double now) {
    Impl& impl = *_impl;
    Trace::Scope scope("phase", "timed calls");
    // A copy of the shared pointers: calls added by a callback wait for the next pass, while one
    // cancelled by an earlier callback is still seen as cancelled.
    auto calls = impl.timedCalls;
    for (auto& c : calls) {
        if (c->cancelled || now + kTimeEpsilon < c->next) continue;
        if (c->period > 0) {
            // Rescheduled before the call, so an exception can't leave it due again at once.
            c->next += c->period;
            if (c->next <= now + kTimeEpsilon) {
                double behind = now + kTimeEpsilon - c->next;
                // Skips missed periods but keeps the original beat. With period 1, `next` 1 and
                // `now` 3.5, the line above gives 2, `behind` is about 1.5, and two more periods
                // set `next` to 4.
                c->next += (std::floor(behind / c->period) + 1) * c->period;
            }
        } else {
            // No period means a single call; marking it first drops it even if it throws.
            c->cancelled = true;
        }
        try {
            c->call();
        } catch (const std::exception& e) {
            Log::Error("[Engine] timed call '{0}' failed: {1}", c->name, e.what());
        }
    }
    std::erase_if(impl.timedCalls, [](const auto& c) { return c->cancelled; });
}

void Player::RunLateUpdates() {
    Trace::Scope scope("phase", "late update");
    auto& list = _impl->lateUpdates.items;
    for (size_t i = 0, n = list.size(); i < n; ++i) {
        if (Behaviour* b = list[i]) {
            try {
                b->LateUpdate();
            } catch (const std::exception& e) {
                Log::Error("[Engine] LateUpdate of {0} failed: {1}", b->ToString(), e.what());
            }
        }
    }
    _impl->lateUpdates.Compact([](Behaviour* b, int slot) { b->_lateUpdateSlot = slot; });
}

// Routines waiting for the end of the frame, then the work posted for it.
void Player::RunEndOfFrame() {
    Impl& impl = *_impl;
    Trace::Scope scope("phase", "end of frame");
    // A routine that waits for the end of the frame again lands in the fresh list and resumes next
    // frame.
    auto ends = std::move(impl.endOfFrame);
    impl.endOfFrame.clear();
    for (auto& state : ends)
        detail::ResumeRoutine(state);
    // Taken after the routines have run, so work they post is still done in this frame; work
    // posted by that work waits for the next.
    auto work = std::move(impl.endOfFrameWork);
    impl.endOfFrameWork.clear();
    for (auto& w : work) {
        try {
            w();
        } catch (const std::exception& e) {
            Log::Error("[Engine] end-of-frame work failed: {0}", e.what());
        }
    }
}

// Destroys queued objects before completions run, and again afterwards for those the completions
// scheduled. Outside `Run`, it waits for the workers.
void Player::RunCompletions() {
    Trace::Scope scope("phase", "completions");
    ProcessDestroyQueue();
    DrainCompletions(!_realTime);
    RunPhaseHooks(FramePhase::AsyncCompletion);
    ResumeCompleted();
    ProcessDestroyQueue();
}

// Once a quit was asked for: every behaviour of the loaded scenes gets `OnApplicationQuit`.
void Player::SendQuitOnce() {
    Impl& impl = *_impl;
    if (!_quitRequested || impl.quitSent) return;
    impl.quitSent = true;
    std::vector<std::shared_ptr<Behaviour>> all;
    for (Scene* s : impl.loaded)
        CollectBehaviours(s, all);
    if (impl.persistent) CollectBehaviours(impl.persistent, all);
    for (auto& b : all)
        GuardedCall(b.get(), "OnApplicationQuit", [&] { b->OnApplicationQuit(); });
}

void Player::SetRealtimeClock(std::function<double()> clock) {
    Time::_clock = std::move(clock);
}

void Player::SetPaused(bool paused) {
    if (_paused == paused) return;
    // Stored before the callbacks, so a nested call with the same value returns at once.
    _paused = paused;
    std::vector<std::shared_ptr<Behaviour>> all;
    for (Scene* s : _impl->loaded)
        CollectBehaviours(s, all);
    if (_impl->persistent) CollectBehaviours(_impl->persistent, all);
    for (auto& b : all) {
        GuardedCall(b.get(), "OnApplicationPause", [&] { b->OnApplicationPause(paused); });
    }
}

// Steps in real time until the quit has been delivered or `maxSeconds` has passed, and returns the
// number of frames. Zero or less means no frame limit or no time limit.
std::int64_t Player::Run(float targetFps, double maxSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double frameTime = targetFps > 0 ? 1.0 / targetFps : 0;
    auto last = start;
    std::int64_t frames = 0;
    _realTime = true;
    // A quit requested after `SendQuitOnce` in a frame needs one more frame to reach the
    // behaviours, hence both conditions.
    while (!_quitRequested || !_impl->quitSent) {
        auto now = Clock::now();
        double elapsed = std::chrono::duration<double>(now - start).count();
        if (maxSeconds > 0 && elapsed >= maxSeconds) break;
        float dt = static_cast<float>(std::chrono::duration<double>(now - last).count());
        last = now;
        // The first frame has no predecessor to measure from, so it uses the nominal duration, or
        // 0 without a target rate.
        Step(frames == 0 ? static_cast<float>(frameTime) : dt);
        ++frames;
        if (frameTime > 0) {
            // Measured from this frame's start: at 50 fps, a step of 5 ms sleeps about 15 ms. A
            // step longer than 20 ms doesn't sleep, and the lost time is not made up by shorter
            // frames.
            auto next = now + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(frameTime));
            std::this_thread::sleep_until(next);
        }
    }
    _realTime = false;
    return frames;
}

}  // namespace Engine
