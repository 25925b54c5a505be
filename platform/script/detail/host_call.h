#pragma once
// Internal: the trampolines' helpers, through which every call from a script into the host
// passes (bound members, host functions pushed as Lua functions, metamethods), and the
// stack-balance guard of the host↔script edges.
//
// A trampoline is a `lua_CFunction` shaped like this:
//
//   int Trampoline(lua_State* L) {
//       HostFrame frame = EnterHost(L);
//       int n = Guarded(L, [&]() -> int { ...C++ work, pushes n results...; return n; });
//       LeaveHost(frame, n);
//       if (n < 0) return RaiseHostError(L);
//       return n;
//   }
//
// or, in one call, `return HostCall(L, [&]() -> int { ... });`. The body's exceptions become
// the message that `RaiseHostError` raises once every C++ object of the call is gone (Lua
// errors unwind with longjmp, past destructors). The frame record is plain data, so the raise
// may follow `LeaveHost`.
//
// Debug builds check the stack at every edge: a trampoline must leave exactly its results on
// top of the stack it was given, and a call into scripts must find exactly its function and
// arguments above the call's base. A breach aborts with the edge's name: it is a fault of the
// binding code, which would otherwise hand scripts the wrong values.

#include <lua.hpp>

#include <exception>
#include <type_traits>

#include "platform/script/detail/state.h"
#include "platform/script/errors.h"

namespace Script::detail {

/// A script→host call in progress: what `LeaveHost` restores.
struct HostFrame {
    DomainState* st;
    lua_State* L;         ///< the calling thread
    lua_State* previous;  ///< thread of the enclosing host frame
    bool wasInHost;
    int top;               ///< stack height when the host was entered
    DomainState* calling;  ///< the domain whose script called the enclosing host frame
};

/// The domain whose script called the host function running now on this thread, or null.
inline DomainState*& CallingDomain() {
    thread_local DomainState* calling = nullptr;
    return calling;
}

/// Marks the host as running on the calling thread `L`.
inline HostFrame EnterHost(lua_State* L) {
    DomainState* st = StateOf(L);
    HostFrame frame{st, L, st->current, st->inHost, lua_gettop(L), CallingDomain()};
    CallingDomain() = st;
    st->current = L;
    st->inHost = true;
    ++st->active;
    return frame;
}

/// Ends the host frame. With `results` of 0 or more, debug builds check that exactly that many
/// values were pushed since `EnterHost`.
inline void LeaveHost(const HostFrame& frame, int results = -1) noexcept {
    CallingDomain() = frame.calling;
    frame.st->current = frame.previous;
    frame.st->inHost = frame.wasInHost;
    --frame.st->active;
    if (results >= 0)
        CheckStack(frame.L, frame.top + results, "a host function called from a script");
}

/// Raises the message kept in `hostError` as a Lua error with the caller's position.
int RaiseHostError(lua_State* L);

/// Runs `body` (a C++ step of a script→host call) and turns any exception into `hostError`.
/// Returns the number of results, or -1 when an error is to be raised.
template <class Body>
int Guarded(lua_State* L, Body&& body) noexcept {
    DomainState* st = StateOf(L);
    try {
        if (st->released) throw DomainReleasedError("the script domain was released");
        return body();
    } catch (const std::exception& e) {
        st->KeepHostError(e.what());
    } catch (...) {
        st->KeepHostError("unknown host error");
    }
    return -1;
}

/// A whole trampoline: enters the host, runs `body` guarded, leaves, and returns its result
/// count or raises its error. `body` must be a lambda capturing by reference (nothing in this
/// frame may need a destructor when the error is raised).
template <class Body>
int HostCall(lua_State* L, Body&& body) {
    static_assert(std::is_trivially_destructible_v<std::remove_reference_t<Body>>,
                  "the body of a host call must not own objects");
    HostFrame frame = EnterHost(L);
    int n = Guarded(L, body);
    LeaveHost(frame, n);
    if (n < 0) return RaiseHostError(L);
    return n;
}

}  // namespace Script::detail
