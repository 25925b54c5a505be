/*
 * Runs coroutines step by step. An awaiter stores the suspended handle as the shared state's
 * resume point and hands that state to the player or to an operation; `ResumeRoutine` later
 * continues from there. Nested routines share the state of the outermost one, so one resume point
 * serves the whole chain. A child that finishes passes control straight back to its parent, and
 * only the outermost routine marks the state done.
 */
#include "platform/engine/routine.h"

#include "platform/engine/async_operation.h"
#include "platform/engine/component.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/time.h"

namespace Engine {

namespace detail {

// Destroying the outermost frame also destroys the `Routine` objects held in it, and with them any
// nested frames.
RoutineState::~RoutineState() {
    if (root) root.destroy();
}

void ResumeRoutine(const std::shared_ptr<RoutineState>& state) {
    if (state->stopped || state->done || !state->resumePoint) return;
    std::coroutine_handle<> h = state->resumePoint;
    // Cleared before resuming because the step itself stores the next resume point; clearing it
    // afterwards would lose that wait.
    state->resumePoint = {};
    state->running = true;
    h.resume();
    state->running = false;
    // A frame cannot be destroyed while it is executing, so a stop requested from inside the step
    // takes effect here, after `resume` has returned.
    if (state->done || state->stopped) {
        if (state->root) {
            state->root.destroy();
            state->root = {};
        }
        if (Behaviour* owner = state->owner) {
            state->owner = nullptr;
            if (owner->_extras) std::erase(owner->_extras->routines, state);
        }
    }
}

}  // namespace detail

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    promise_type& p = h.promise();
    // A nested routine does not log its error: the parent resumes here and `await_resume` rethrows
    // it there.
    if (p.continuation) return p.continuation;
    if (p.error) {
        try {
            std::rethrow_exception(p.error);
        } catch (const std::exception& e) {
            Log::Error("[Engine] routine failed: {0}", e.what());
        } catch (...) {
            Log::Error("[Engine] routine failed");
        }
    }
    // Only flags the end; the frame is destroyed by `ResumeRoutine` once the no-op handle has
    // returned control to it.
    if (p.state) p.state->done = true;
    return std::noop_coroutine();
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (_h) _h.destroy();
        _h = other._h;
        other._h = {};
    }
    return *this;
}

Routine::~Routine() {
    if (_h) _h.destroy();
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
    promise_type& child = _h.promise();
    // Sharing the parent's state makes waits inside the child suspend the whole chain. Returning
    // the child's handle then starts its first step at once.
    child.state = parent.promise().state;
    child.continuation = parent;
    return _h;
}

void Routine::await_resume() {
    if (_h && _h.promise().error) std::rethrow_exception(_h.promise().error);
}

bool RoutineHandle::IsRunning() const {
    return _state && !_state->stopped && !_state->done;
}

void RoutineHandle::Stop() {
    if (!_state || _state->stopped || _state->done) return;
    if (Behaviour* owner = _state->owner) {
        owner->StopRoutine(*this);
    } else {
        _state->stopped = true;
        // A running routine is only marked as stopped; `ResumeRoutine` destroys its frame when the
        // step ends.
        if (!_state->running && _state->root) {
            _state->root.destroy();
            _state->root = {};
        }
    }
}

namespace {

Player* RequirePlayer() {
    Player* p = Player::Current();
    if (!p) Log::Error("[Engine] a routine waits without a running player; it will not resume");
    return p;
}

}  // namespace

void WaitForNextFrame::await_suspend(Routine::Handle h) const {
    auto& state = h.promise().state;
    state->resumePoint = h;
    // A routine already stopped during this step is not queued, since its frame is about to be
    // destroyed.
    if (Player* p = RequirePlayer(); p && !state->stopped) p->WaitNextFrame(state);
}

void WaitForEndOfFrame::await_suspend(Routine::Handle h) const {
    auto& state = h.promise().state;
    state->resumePoint = h;
    if (Player* p = RequirePlayer(); p && !state->stopped) p->WaitEndOfFrame(state);
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
    auto& state = h.promise().state;
    state->resumePoint = h;
    if (Player* p = RequirePlayer(); p && !state->stopped)
        p->WaitSeconds(state, Time::time() + seconds);
}

void WaitFor::await_suspend(Routine::Handle h) const {
    auto& state = h.promise().state;
    state->resumePoint = h;
    if (state->stopped) return;
    if (operation->isDone()) {
        // A finished operation does not continue the routine inline; it still goes through the
        // player.
        if (Player* p = RequirePlayer()) p->ResumeAfterCompletion(state);
    } else {
        operation->_waiters.push_back(state);
    }
}

}  // namespace Engine
