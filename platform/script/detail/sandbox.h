#pragma once
// Internal: building the sandboxed global environment of a new domain and the watchdog hook.

#include <lua.hpp>

namespace Script::detail {

/// Instructions between two watchdog checks.
inline constexpr int kHookInterval = 1000;

/// Opens the allowed libraries into the globals and strips or wraps what the sandbox forbids.
/// Runs as a protected call on a new state.
void OpenSandbox(lua_State* L);
/// The instruction-count hook.
void BudgetHook(lua_State* L, lua_Debug* ar);
/// Raises the watchdog's error if the running call is out of budget or the domain was
/// released; returns normally otherwise.
void RaiseIfStopped(lua_State* L);
/// Writes one line to the engine log (never throws).
void WriteLog(int level, const char* text, std::size_t length) noexcept;

}  // namespace Script::detail
