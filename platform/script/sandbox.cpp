// The sandbox of a script domain. Everything here is called from Lua and keeps to plain C
// data, so Lua errors may be raised anywhere in it.

#include <string>

#include "platform/engine/log.h"
#include "platform/script/detail/sandbox.h"
#include "platform/script/detail/state.h"

namespace Script::detail {

namespace {

constexpr const char kBudgetMessage[] = "script call exceeded its instruction budget";
constexpr const char kReleasedMessage[] = "the script domain was released";

// pcall and xpcall re-raise the watchdog's error, so a script cannot catch it and go on.
int FinishProtectedCall(lua_State* L, int status, lua_KContext extra) {
    RaiseIfStopped(L);
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - static_cast<int>(extra);
}

int SafePcall(lua_State* L) {
    luaL_checkany(L, 1);
    lua_pushboolean(L, 1);
    lua_insert(L, 1);
    int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, FinishProtectedCall);
    return FinishProtectedCall(L, status, 0);
}

int SafeXpcall(lua_State* L) {
    int n = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, 3, 2);
    int status = lua_pcallk(L, n - 2, LUA_MULTRET, 2, 2, FinishProtectedCall);
    return FinishProtectedCall(L, status, 2);
}

// Calls the wrapped library function (upvalue 1) with all arguments, then re-raises the
// watchdog's error if it was swallowed on the way (coroutine.resume, coroutine.close).
int CallThenCheck(lua_State* L) {
    RaiseIfStopped(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    RaiseIfStopped(L);
    return lua_gettop(L);
}

// load: text chunks only; the mode argument is ignored.
int SafeLoad(lua_State* L) {
    bool hasEnv = !lua_isnone(L, 4);
    lua_settop(L, 4);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_pushliteral(L, "t");
    if (hasEnv) lua_pushvalue(L, 4);
    lua_call(L, hasEnv ? 4 : 3, LUA_MULTRET);
    RaiseIfStopped(L);
    return lua_gettop(L) - 4;
}

// setmetatable: a metatable with a finalizer (a "__gc" field, read raw as Lua reads it) is
// refused. Lua runs finalizers with every hook switched off, so the watchdog could never stop one
// that does not return, and a table is marked for finalization only when its metatable has the
// field at this call.
int SafeSetmetatable(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const bool finalizer = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (finalizer) return luaL_error(L, "finalizers (__gc) are not available to scripts");
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// print: one information line in the engine log.
int LogPrint(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addstring(&b, "[Script] ");
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    WriteLog(0, text, length);
    return 0;
}

void Wrap(lua_State* L, const char* table, const char* name, lua_CFunction wrapper) {
    if (table) {
        lua_getglobal(L, table);
    } else {
        lua_pushglobaltable(L);
    }
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void SetNil(lua_State* L, const char* name) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
}

// Replaces library `name` (global and loaded entry) with a table holding only `keep`.
void Reduce(lua_State* L, const char* name, lua_CFunction open, const char* const* keep) {
    luaL_requiref(L, name, open, 0);
    lua_newtable(L);
    for (const char* const* k = keep; *k; ++k) {
        lua_getfield(L, -2, *k);
        lua_setfield(L, -2, *k);
    }
    lua_pushvalue(L, -1);
    lua_setglobal(L, name);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, name);
    lua_pop(L, 3);
}

}  // namespace

void WriteLog(int level, const char* text, std::size_t length) noexcept {
    try {
        Engine::LogLevel l = level == 0   ? Engine::LogLevel::Info
                             : level == 1 ? Engine::LogLevel::Warning
                                          : Engine::LogLevel::Error;
        Engine::Log::Write(l, std::string(text, length));
    } catch (...) {
    }
}

void RaiseIfStopped(lua_State* L) {
    DomainState* st = StateOf(L);
    if (st->released) {
        lua_pushstring(L, kReleasedMessage);
        lua_error(L);
    }
    if (st->exhausted) {
        lua_pushstring(L, kBudgetMessage);
        lua_error(L);
    }
}

void BudgetHook(lua_State* L, lua_Debug*) {
    DomainState* st = StateOf(L);
    if (!st->released && !st->exhausted) {
        if (st->budget == 0) return;
        st->remaining -= kHookInterval;
        if (st->remaining > 0) return;
        st->exhausted = true;
    }
    RaiseIfStopped(L);
}

void OpenSandbox(lua_State* L) {
    static const luaL_Reg kLibraries[] = {{LUA_GNAME, luaopen_base},
                                          {LUA_STRLIBNAME, luaopen_string},
                                          {LUA_TABLIBNAME, luaopen_table},
                                          {LUA_MATHLIBNAME, luaopen_math},
                                          {LUA_UTF8LIBNAME, luaopen_utf8},
                                          {LUA_COLIBNAME, luaopen_coroutine},
                                          {nullptr, nullptr}};
    for (const luaL_Reg* lib = kLibraries; lib->func; ++lib) {
        luaL_requiref(L, lib->name, lib->func, 1);
        lua_pop(L, 1);
    }
    static const char* const kOs[] = {"time", "clock", nullptr};
    Reduce(L, LUA_OSLIBNAME, luaopen_os, kOs);
    static const char* const kDebug[] = {"traceback", nullptr};
    Reduce(L, LUA_DBLIBNAME, luaopen_debug, kDebug);

    lua_pushglobaltable(L);
    SetNil(L, "dofile");
    SetNil(L, "loadfile");
    lua_pushcfunction(L, SafePcall);
    lua_setfield(L, -2, "pcall");
    lua_pushcfunction(L, SafeXpcall);
    lua_setfield(L, -2, "xpcall");
    lua_pushcfunction(L, LogPrint);
    lua_setfield(L, -2, "print");
    lua_pop(L, 1);
    Wrap(L, nullptr, "load", SafeLoad);
    Wrap(L, nullptr, "setmetatable", SafeSetmetatable);
    Wrap(L, LUA_COLIBNAME, "resume", CallThenCheck);
    Wrap(L, LUA_COLIBNAME, "close", CallThenCheck);

    lua_getglobal(L, LUA_STRLIBNAME);
    SetNil(L, "dump");
    lua_pop(L, 1);

    // Strings share one metatable across every module: scripts may read through it but not
    // reach it (`getmetatable("")` gives a text, so `getmetatable("").__index = x` fails).
    lua_pushliteral(L, "");
    lua_getmetatable(L, -1);
    lua_pushliteral(L, "string");
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 2);
}

}  // namespace Script::detail
