#pragma once
// Step-wise routines: C++20 coroutines owned by a behaviour and resumed by the player.
//
//   Engine::Routine Blink(Light* light) {
//       for (;;) {
//           light->Toggle();
//           co_await Engine::WaitForSeconds(0.5f);
//       }
//   }
//   behaviour->StartRoutine(Blink(light));
//
// The first step runs inside `StartRoutine`. A routine can await the next frame, the end of the
// current frame, seconds of game time, an asynchronous operation, or another routine (which
// runs its first step at once and resumes the caller when it finishes). A routine ends when it
// returns, when it is stopped, when its behaviour is destroyed, or when its scene object is
// deactivated; disabling only the behaviour does not stop it. An exception that leaves a nested
// routine is rethrown in the routine that awaited it; one that leaves the outermost routine is
// logged and ends it.

#include <coroutine>
#include <exception>
#include <memory>

namespace Engine {

class Behaviour;
class AsyncOperation;

namespace detail {

/// Shared state of one outermost routine and all routines nested in it.
struct RoutineState {
    std::coroutine_handle<> root;
    std::coroutine_handle<> resumePoint;
    Behaviour* owner = nullptr;
    bool running = false;
    bool stopped = false;
    bool done = false;
    ~RoutineState();
};

/// Resumes the routine at its resume point; destroys it once it has ended or was stopped.
void ResumeRoutine(const std::shared_ptr<RoutineState>& state);

}  // namespace detail

/// The return type of a routine coroutine.
class [[nodiscard]] Routine {
public:
    struct promise_type {
        std::shared_ptr<detail::RoutineState> state;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& other) noexcept : _h(other._h) { other._h = {}; }
    Routine& operator=(Routine&& other) noexcept;
    ~Routine();

    // Awaiting a routine from another routine runs it as a nested step.
    bool await_ready() const noexcept { return !_h || _h.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume();

    /// Gives up ownership of the coroutine frame.
    Handle Release() {
        Handle h = _h;
        _h = {};
        return h;
    }

private:
    explicit Routine(Handle h) : _h(h) {}
    Handle _h;
};

/// Handle of a started routine; tests whether it still runs and stops it.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::shared_ptr<detail::RoutineState> state)
        : _state(std::move(state)) {}
    /// Whether the routine was started and has neither ended nor been stopped.
    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }
    void Stop();

private:
    friend class Behaviour;
    std::shared_ptr<detail::RoutineState> _state;
};

/// Waits until the routine phase of the next frame.
struct WaitForNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

/// Waits until the end of the current frame (after rendering, before deferred destruction).
struct WaitForEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

/// Waits at least `seconds` of game time; resumes in the routine phase of the first later frame
/// whose clock has reached the target. While the time scale is 0 it does not resume.
struct WaitForSeconds {
    explicit WaitForSeconds(float s) : seconds(s) {}
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

/// Waits until `operation` is done; resumes in the completion phase of the frame in which it is
/// done (also when it already was), see player.h.
struct WaitFor {
    explicit WaitFor(std::shared_ptr<AsyncOperation> op) : operation(std::move(op)) {}
    std::shared_ptr<AsyncOperation> operation;
    bool await_ready() const noexcept { return !operation; }
    void await_suspend(Routine::Handle h) const;
    void await_resume() const noexcept {}
};

}  // namespace Engine
