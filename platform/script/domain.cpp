/*
 * Runs Lua domains for the host: creates the sandboxed state, loads assemblies into a type table,
 * looks up types and methods, and calls them under memory and instruction limits. Host-to-script
 * work goes through OpenCall, pushes of the function and arguments, Call, and a reset to the stack
 * height OpenCall recorded. The handles, contexts and references share one DomainState, whose
 * active, callDepth and inHost decide when budgets restart, when the memory limit applies and when
 * a requested close can happen. Failures leave as C++ exceptions with the stack reset, so host
 * code can go on using the domain.
 */
#include "platform/script/domain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/engine/errors.h"
#include "platform/engine/trace.h"
#include "platform/script/assembly.h"
#include "platform/script/delegates.h"
#include "platform/script/detail/host_call.h"
#include "platform/script/detail/sandbox.h"
#include "platform/script/detail/state.h"

namespace Script {
namespace detail {

namespace {

// The trusted part of assembly loading, written in Lua. It runs once at domain creation and
// captures the original library functions, so scripts that replace globals cannot change how
// later assemblies load. The returned function runs every module of an assembly (through
// `require`, which each assembly's environment gets) and collects their types into a scratch
// table; the host commits that table only when everything succeeded.
constexpr const char kLoaderSource[] = R"lua(
local error, type, tostring, next, ipairs = error, type, tostring, next, ipairs
return function(chunks, order, env)
  local loaded, LOADING = {}, {}
  local function require(name)
    local r = loaded[name]
    if r == LOADING then
      error("module '" .. tostring(name) .. "' is required while it is still loading (circular require)", 2)
    end
    if r ~= nil then return r end
    local chunk = chunks[name]
    if chunk == nil then
      error("module '" .. tostring(name) .. "' is not part of the script assembly", 2)
    end
    loaded[name] = LOADING
    local result = chunk(name)
    if type(result) ~= "table" then
      error("module '" .. name .. "' must return a table of types, got " .. type(result), 0)
    end
    loaded[name] = result
    return result
  end
  env.require = require
  local types, owner = {}, {}
  for _, name in ipairs(order) do
    local result = require(name)
    for typeName, class in next, result do
      if type(typeName) ~= "string" then
        error("module '" .. name .. "' returned a " .. type(typeName) .. " key; keys must be full type names", 0)
      end
      if type(class) ~= "table" then
        error("module '" .. name .. "': type '" .. typeName .. "' is a " .. type(class) .. ", not a class table", 0)
      end
      local previous = owner[typeName]
      if previous ~= nil and types[typeName] ~= class then
        error("type '" .. typeName .. "' is declared by modules '" .. previous .. "' and '" .. name .. "'", 0)
      end
      owner[typeName] = owner[typeName] or name
      types[typeName] = class
    end
  end
  return types
end
)lua";

// Lua's allocator for the domain, called for allocating, resizing and freeing alike. The limit
// applies only to growth while script code runs. With a limit of 1000 and 900 bytes in use,
// growing a block from 100 to 250 would give 900 - 100 + 250 = 1050 and is refused, while
// shrinking or freeing goes ahead. Host pushes may take the total past the limit, after which
// scripts cannot grow until enough is freed.
void* Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* st = static_cast<DomainState*>(ud);
    // For a new block Lua passes a type tag in osize instead of a size, so it must not be counted.
    std::size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        st->memoryUsed -= old;
        return nullptr;
    }
    if (nsize > old && st->memoryLimit && !st->inHost &&
        st->memoryUsed - old + nsize > st->memoryLimit) {
        // On null Lua runs a full collection and tries again, and only then raises a memory error.
        return nullptr;
    }
    void* p = std::realloc(ptr, nsize);
    if (p) st->memoryUsed = st->memoryUsed - old + nsize;
    return p;
}

// Reached only when an error is raised outside any protected call.
int Panic(lua_State* L) {
    const char* msg = lua_tostring(L, -1);
    std::fprintf(stderr, "unprotected error in a script domain: %s\n", msg ? msg : "?");
    return 0;  // Lua aborts
}

// Lua hands over a warning in pieces, with tocont set on every piece but the last; they gather in
// st->warning until then. The catch is needed because no C++ exception may travel through Lua's
// frames.
void Warn(void* ud, const char* msg, int tocont) {
    auto* st = static_cast<DomainState*>(ud);
    try {
        // Control messages count only when they arrive whole, as a single piece. Unknown ones
        // starting with '@' are dropped without being logged.
        if (st->warning.empty() && !tocont && msg[0] == '@') {
            if (std::strcmp(msg, "@on") == 0) st->warningsOn = true;
            if (std::strcmp(msg, "@off") == 0) st->warningsOn = false;
            return;
        }
        st->warning += msg;
        if (tocont) return;
        std::string text = "[Script] " + st->warning;
        st->warning.clear();
        if (st->warningsOn) WriteLog(1, text.data(), text.size());
    } catch (...) {
        st->warning.clear();
    }
}

// Creates the registry tables and the loader. Protected call on the new state.
int SetupDomain(lua_State* L) {
    DomainState* st = StateOf(L);
    // The sandbox must be in place before the loader chunk runs below, since the loader captures
    // its library functions from these globals.
    OpenSandbox(L);
    lua_newtable(L);
    st->typesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    // Weak values let the cache return the same userdata for an object without keeping that
    // userdata alive.
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    st->objectCacheRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    st->classTablesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    if (luaL_loadbufferx(L, kLoaderSource, sizeof(kLoaderSource) - 1, "=assembly loader", "t") !=
        LUA_OK) {
        // Raising here is allowed because this frame holds no C++ object with a destructor; Create
        // gets the message from its lua_pcall.
        return lua_error(L);
    }
    // Running the chunk captures the library functions and yields the inner function, which
    // LoadAssembly calls later.
    lua_call(L, 0, 1);
    st->loaderRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// `t[k]` with ordinary indexing (metamethods included), for method lookups.
int GetField(lua_State* L) {
    // Expects the table in slot 1 and the key on top. GetMethod runs this through Call because an
    // __index metamethod may raise an error or loop, which must end in the protected call and not
    // in a C++ frame.
    lua_gettable(L, 1);
    return 1;
}

// Copies the error on top of the stack into C++ strings and leaves the stack height as it was. A
// runtime error normally arrives as the {message, traceback} table built by MessageHandler; memory
// errors bypass the handler, so they come as a plain value without a traceback.
ScriptError ErrorFromStack(lua_State* L, int status) {
    std::string message;
    std::string traceback;
    if (status == LUA_ERRRUN && lua_type(L, -1) == LUA_TTABLE) {
        lua_rawgeti(L, -1, 1);
        if (const char* s = lua_tostring(L, -1)) message = s;
        lua_pop(L, 1);
        lua_rawgeti(L, -1, 2);
        if (const char* s = lua_tostring(L, -1)) traceback = s;
        lua_pop(L, 1);
    } else if (const char* s = lua_tostring(L, -1)) {
        message = s;
    } else {
        message = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
    }
    if (status == LUA_ERRMEM) message = "not enough memory for the script (" + message + ")";
    if (status == LUA_ERRERR) message = "error while handling a script error: " + message;
    return ScriptError(message, traceback);
}

// Resets the stack to the call's base on every way out, early returns and exceptions included. A
// return expression such as ToValue(L, -1) is evaluated before the guard is destroyed, so the
// result is still on the stack when it is read.
struct SiteGuard {
    CallSite site;
    ~SiteGuard() { CloseCall(site); }
};

}  // namespace

// ---- state -------------------------------------------------------------------------------------

DomainState::~DomainState() {
    Close();
}

// A null L means the Lua state is gone; otherwise a release was requested and the close is waiting
// for running calls to return.
void DomainState::ThrowClosed() const {
    if (!L) throw DomainReleasedError("the script domain has been released");
    throw DomainReleasedError("the script domain is being released");
}

// A budget of 0 means no limit, so no hook is installed and scripts pay nothing for counting.
void DomainState::UpdateHook() {
    if (budget > 0)
        lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookInterval);
    else
        lua_sethook(L, nullptr, 0, 0);
}

void DomainState::RequestClose() {
    if (!L) return;
    // Set before the close so that, even when the close is deferred, new work is refused from this
    // moment on.
    released = true;
    if (active == 0) {
        Close();
        return;
    }
    // Script code is running: the watchdog hook stops it (even when the budget is off), and
    // the outermost call closes the state when it returns.
    lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookInterval);
    // Hooks belong to a single Lua thread. When the host was called from a coroutine, hooking the
    // main thread alone would let that coroutine run on.
    if (current != L) lua_sethook(current, BudgetHook, LUA_MASKCOUNT, kHookInterval);
}

void DomainState::Close() {
    if (!L) return;
    lua_State* state = L;
    // Cleared before lua_close so that code reached from finalizers finds the domain closed: a
    // second Close returns at once and a dying RefCell queues nothing.
    L = nullptr;
    current = nullptr;
    released = true;
    pendingUnrefs.clear();
    // Finalizers run during the close; they see a released domain (bindings refuse, the
    // watchdog stops them after a few instructions).
    inHost = true;
    // Must come before the class records are dropped, because object userdata point to their
    // ClassInfo and may still be finalized here.
    lua_close(state);
    classes.clear();
    dynamicClassCache.clear();
    delegates.clear();
    delegateOrder.clear();
}

// Called from OpenCall, when host code is running and the registry can be changed.
void DomainState::FlushUnrefs() {
    for (int ref : pendingUnrefs)
        luaL_unref(current, LUA_REGISTRYINDEX, ref);
    pendingUnrefs.clear();
}

// References and delegate registries hold the DomainState but not this owner. They keep the record
// in memory, yet cannot keep the Lua state open once the last Domain copy is gone.
DomainOwner::~DomainOwner() {
    state->RequestClose();
}

// Only queues the registry slot for the next OpenCall instead of touching Lua from a destructor.
// Once the state is closed there is nothing to free, as the registry went with it.
RefCell::~RefCell() {
    if (!state->L) return;
    try {
        state->pendingUnrefs.push_back(ref);
    } catch (...) {
        // Without memory for the list the reference leaks until the domain closes.
    }
}

std::shared_ptr<RefCell> PopRef(DomainState* st, lua_State* L) {
    // Nil gets no cell, so an empty reference and a script nil are the same thing to the host;
    // PushRef turns null back into nil.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return std::make_shared<RefCell>(st->shared_from_this(), ref);
}

void PushRef(lua_State* L, const RefCell* cell) {
    if (!cell) {
        lua_pushnil(L);
        return;
    }
    if (!cell->state->L) throw DomainReleasedError("the script domain of a reference was released");
    // A reference is just an index into one registry, and the same number in another domain would
    // silently name an unrelated value. Coroutines of the same domain pass this check, since they
    // share the state.
    if (cell->state.get() != StateOf(L))
        throw Engine::InvalidOperationError("the reference belongs to another script domain");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cell->ref);
}

// ---- calls -------------------------------------------------------------------------------------

int MessageHandler(lua_State* L) {
    if (!lua_isstring(L, 1)) {
        // Error objects that are not strings or numbers are shown through __tostring when it gives
        // a string, and otherwise by their type.
        if (!(luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING))
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    lua_settop(L, 1);
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    // Level 1 leaves this handler itself out of the traceback.
    luaL_traceback(L, L, nullptr, 1);
    lua_rawseti(L, -2, 2);
    return 1;
}

void ThrowStackOverflow() {
    throw ScriptError("script stack overflow", "");
}

void ThrowCallError(const CallSite& site, int status) {
    // The text has to be copied before the stack is reset, since Lua may collect the strings once
    // they are popped.
    ScriptError error = ErrorFromStack(site.L, status);
    lua_settop(site.L, site.base);
    throw error;
}

void ThrowReleasedDuringCall(const CallSite& site) {
    DomainState* st = site.st;
    if (st->L) lua_settop(site.L, site.base);
    // Call has already lowered active. If a script called the host and the host called a script
    // again, active is still 2 after the inner call returns, so the close waits; the outermost
    // call brings it to 0 and closes here.
    if (st->active == 0) st->Close();
    throw DomainReleasedError("the script domain was released during the call");
}

// Every use of the stack from the host starts here, and the caller must go back to the returned
// base afterwards. The two extra slots cover the message handler and a spare one.
CallSite OpenCall(DomainState* st, int slots) {
    st->CheckOpen();
    lua_State* L = st->current;
    if (!st->pendingUnrefs.empty()) [[unlikely]]
        st->FlushUnrefs();
    int base = lua_gettop(L);
    // Room checked once at top level stays: Lua never lowers the limit of the base frame.
    int need = base + slots + 2;
    if (st->active > 0 || need > st->checkedTop) [[unlikely]] {
        if (!lua_checkstack(L, slots + 2)) ThrowStackOverflow();
        if (st->active == 0) st->checkedTop = need;
    }
    int msgh = 1;
    // Inside a host function called by a script, slot 1 belongs to that function's arguments, so
    // the shared handler is out of reach and a fresh one is pushed.
    if (st->active > 0) {
        lua_pushcfunction(L, MessageHandler);
        msgh = base + 1;
    }
    return CallSite{st, L, base, msgh};
}

void Call(const CallSite& site, int nargs, int nresults) {
    DomainState* st = site.st;
    // Only the outermost call refills the budget. A script that reaches another script through the
    // host spends from the same remaining count, so nesting cannot win extra instructions.
    bool outer = st->callDepth == 0;
    if (outer) {
        // The counter is signed, so a budget beyond INT64_MAX is cut to that value instead of
        // turning negative.
        st->remaining = st->budget > static_cast<std::uint64_t>(INT64_MAX)
                            ? INT64_MAX
                            : static_cast<std::int64_t>(st->budget);
    }
    // The function and its arguments sit right above the base (and the message handler that
    // `OpenCall` pushed for a nested call).
    CheckStack(site.L, site.base + (st->active > 0 ? 1 : 0) + 1 + nargs, "a call into a script");
    bool wasInHost = st->inHost;
    ++st->callDepth;
    ++st->active;
    // From here the allocator enforces the memory limit. Errors come back as a status and not as
    // an exception, so the counters below are restored on failure too.
    st->inHost = false;
    int status = lua_pcall(site.L, nargs, nresults, site.msgh);
    st->inHost = wasInHost;
    --st->active;
    --st->callDepth;
    // An inner call leaves the flag set for the scripts that enclose it; it is cleared once the
    // outermost call is over.
    if (outer) st->exhausted = false;
    // Checked before the status, because stopping a released script also shows up as an error, and
    // because the results of a call that succeeded are discarded too.
    if (st->released) [[unlikely]]
        ThrowReleasedDuringCall(site);
    if (status != LUA_OK) [[unlikely]]
        ThrowCallError(site, status);
}

void CloseCall(const CallSite& site) noexcept {
    if (!site.st->L) return;
#ifndef NDEBUG
    if (lua_gettop(site.L) < site.base)
        FailStackCheck(site.L, site.base, "the end of a call into a script");
#endif
    // Only ever lowers the stack; setting a higher top would pad it with nils.
    if (lua_gettop(site.L) > site.base) lua_settop(site.L, site.base);
}

void CheckOpen(const DomainState* st) {
    st->CheckOpen();
}

lua_State* CurrentThread(const DomainState* st) {
    st->CheckOpen();
    return st->current;
}

DomainState* CellState(const RefCell* cell) {
    return cell->state.get();
}

void FailStackCheck(lua_State* L, int expected, const char* where) noexcept {
    std::fprintf(stderr, "script stack out of balance at %s: %d values, %d expected\n", where,
                 lua_gettop(L), expected);
    std::abort();
}

}  // namespace detail

using detail::Access;
using detail::CallSite;
using detail::DomainState;

// ---- invocation contexts -----------------------------------------------------------------------

InvocationContext::InvocationContext(DomainState* state, lua_State* L, int base, int msgh)
    : _state(state),
      _L(L),
      _base(base),
      _msgh(msgh),
      _spare(kReservedSlots),
      _depth(++state->openContexts),
      _open(true) {}

InvocationContext::InvocationContext(InvocationContext&& other) noexcept
    : _state(other._state),
      _L(other._L),
      _base(other._base),
      _msgh(other._msgh),
      _nargs(other._nargs),
      _spare(other._spare),
      _depth(other._depth),
      _open(other._open),
      _traceName(std::move(other._traceName)) {
    // The count in openContexts moves along with the depth, so the source is marked closed without
    // lowering it.
    other._open = false;
}

// Every push and the call itself pass through here. It verifies that this context is the innermost
// open one and reserves stack room before anything is pushed.
lua_State* InvocationContext::Ready(int slots) {
    if (!_open) [[unlikely]]
        throw Engine::InvalidOperationError("the invocation context was invoked or released");
    _state->CheckOpen();
    // With A begun first (depth 1) and B after it (depth 2), openContexts is 2, so using A throws
    // until B is invoked or released. Otherwise A's arguments would land on top of B's.
    if (_state->openContexts != _depth) [[unlikely]] {
        throw Engine::InvalidOperationError(
            "invocation contexts must be used, invoked and released in the reverse order of "
            "their creation");
    }
    if (slots > _spare) [[unlikely]] {
        if (!lua_checkstack(_L, slots + kReservedSlots))
            throw ScriptError("script stack overflow", "");
        // After growing, the subtraction below leaves kReservedSlots again, so long argument lists
        // do not ask Lua for room at each push.
        _spare = slots + kReservedSlots;
    }
    _spare -= slots;
    return _L;
}

InvocationContext& InvocationContext::PushInt(std::int32_t value) {
    lua_pushinteger(Ready(1), value);
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushLong(std::int64_t value) {
    lua_pushinteger(Ready(1), value);
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushBool(bool value) {
    lua_pushboolean(Ready(1), value);
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushNumber(double value) {
    lua_pushnumber(Ready(1), value);
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushText(std::string_view value) {
    lua_pushlstring(Ready(1), value.data(), value.size());
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushNil() {
    lua_pushnil(Ready(1));
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushObject(const Engine::Ref<Engine::Object>& object) {
    detail::PushObject(Ready(1), object);
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushValue(const Value& value) {
    detail::PushValue(Ready(1), value);
    ++_nargs;
    return *this;
}
InvocationContext& InvocationContext::PushRef(const ScriptRef& ref) {
    // Throws for a reference from another or a closed domain; _nargs is raised only after the
    // push, so it keeps matching the stack.
    detail::PushRef(Ready(1), Access::Cell(ref).get());
    ++_nargs;
    return *this;
}

void InvocationContext::Run(int nresults) {
    Ready(0);
    // Closed before the call, since the call may throw: the context is spent either way, and a
    // later Release must not lower the count a second time.
    _open = false;
    --_state->openContexts;
    Engine::Trace::Scope scope("script", _traceName.empty() ? std::string_view("script call")
                                                            : std::string_view(_traceName));
    detail::Call(CallSite{_state, _L, _base, _msgh}, _nargs, nresults);
}

void InvocationContext::Invoke() {
    Run(0);
    if (_msgh != 1) lua_settop(_L, _base);  // a pushed message handler stays below
}

Value InvocationContext::InvokeForResult() {
    Run(1);
    // Made only after Run, which resets the stack itself when the call fails.
    detail::SiteGuard guard{CallSite{_state, _L, _base, _msgh}};
    return detail::ToValue(_L, -1);
}

// May be repeated, and does nothing after an invoke. Open contexts are not part of active and so
// do not delay a close, which is why the Lua state may be gone by now.
void InvocationContext::Release() noexcept {
    if (!_open) return;
    _open = false;
    --_state->openContexts;
    if (_state->L && lua_gettop(_L) > _base) lua_settop(_L, _base);
}

// ---- handles -----------------------------------------------------------------------------------

InvocationContext MethodHandle::Begin() const {
    if (!_cell) throw Engine::NullReferenceError("empty script method handle");
    DomainState* st = _cell->state.get();
    // One slot is for the function; the rest matches the spare count a new context starts with, so
    // the first arguments need no further check.
    CallSite site = detail::OpenCall(st, 1 + InvocationContext::kReservedSlots);
    lua_rawgeti(site.L, LUA_REGISTRYINDEX, _cell->ref);
    InvocationContext context(st, site.L, site.base, site.msgh);
    // The method's name goes with the call only while a trace is recorded.
    if (Engine::Trace::On()) context._traceName = _name;
    return context;
}

// Gives an empty handle when the member is missing, is not a function or takes a different number
// of parameters. An error raised by the lookup itself is thrown.
MethodHandle TypeHandle::GetMethod(std::string_view name, int parameterCount) const {
    if (!_cell) throw Engine::NullReferenceError("empty script type handle");
    DomainState* st = _cell->state.get();
    detail::SiteGuard guard{detail::OpenCall(st, 4)};
    lua_State* L = guard.site.L;
    lua_pushcfunction(L, detail::GetField);
    detail::PushRef(L, _cell.get());
    lua_pushlstring(L, name.data(), name.size());
    detail::Call(guard.site, 2, 1);
    MethodHandle handle;
    if (lua_type(L, -1) != LUA_TFUNCTION) return handle;
    lua_Debug ar;
    // lua_getinfo with ">" pops the function it inspects, so a copy is used up and the original
    // stays for PopRef.
    lua_pushvalue(L, -1);
    lua_getinfo(L, ">u", &ar);
    // A function (a, b, ...) has nparams 2 and accepts a count of 2 or more; without the dots only
    // 2 matches. Methods declared with a colon count self as a parameter.
    bool matches = ar.isvararg ? parameterCount >= ar.nparams : parameterCount == ar.nparams;
    if (!matches) return handle;
    handle._cell = detail::PopRef(st, L);
    handle._name = _fullName + "." + std::string(name);
    handle._nparams = ar.nparams;
    handle._vararg = ar.isvararg != 0;
    return handle;
}

MethodHandle MethodHandle::Of(const ScriptRef& function, std::string name) {
    MethodHandle handle;
    const auto& cell = Access::Cell(function);
    if (!cell) return handle;
    DomainState* st = cell->state.get();
    detail::SiteGuard guard{detail::OpenCall(st, 2)};
    lua_State* L = guard.site.L;
    detail::PushRef(L, cell.get());
    if (lua_type(L, -1) != LUA_TFUNCTION)
        throw Engine::ArgumentError(name + ": a function expected, got " +
                                    lua_typename(L, lua_type(L, -1)));
    lua_Debug ar;
    lua_getinfo(L, ">u", &ar);
    // Shares the reference's cell instead of taking a second registry slot. The pushed copy was
    // only needed for the checks above.
    handle._cell = cell;
    handle._name = std::move(name);
    handle._nparams = ar.nparams;
    handle._vararg = ar.isvararg != 0;
    return handle;
}

ScriptRef TypeHandle::AsRef() const {
    return Access::MakeRef(_cell);
}

// ---- domain ------------------------------------------------------------------------------------

Domain Domain::Create(const DomainOptions& options) {
    auto st = std::make_shared<DomainState>();
    st->budget = options.instructionBudget;
    st->memoryLimit = options.memoryLimit;
    lua_State* L = lua_newstate(detail::Allocate, st.get());
    if (!L) throw Engine::Error("cannot create a script domain: out of memory");
    *static_cast<DomainState**>(lua_getextraspace(L)) = st.get();
    st->L = L;
    st->current = L;
    // The owner exists before the setup runs, so an exception thrown below closes the Lua state
    // while unwinding.
    auto owner = std::make_shared<detail::DomainOwner>();
    owner->state = st;
    lua_atpanic(L, detail::Panic);
    lua_setwarnf(L, detail::Warn, st.get());
    lua_pushcfunction(L, detail::SetupDomain);
    // The memory limit does not hold setup back, because inHost starts out true, but what it
    // allocates does count towards memoryUsed.
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
        const char* msg = lua_tostring(L, -1);
        throw Engine::Error(std::string("cannot set up a script domain: ") + (msg ? msg : "?"));
    }
    lua_settop(L, 0);
    // Slot 1 of the main thread holds the message handler for every top-level call.
    lua_pushcfunction(L, detail::MessageHandler);
    st->UpdateHook();
    return Access::Wrap(std::move(owner));
}

Domain::operator bool() const {
    return _owner && _owner->state->IsOpen();
}

DomainState& Domain::State() const {
    if (!_owner) throw DomainReleasedError("no script domain");
    return *_owner->state;
}

void Domain::LoadAssembly(std::span<const std::uint8_t> bytes) {
    DomainState& st = State();
    st.CheckOpen();
    std::vector<AssemblyModule> modules = ReadAssembly(bytes);
    detail::SiteGuard guard{detail::OpenCall(&st, 8)};
    lua_State* L = guard.site.L;
    int n = static_cast<int>(modules.size());
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.loaderRef);
    lua_createtable(L, 0, n);
    int chunks = lua_gettop(L);
    lua_createtable(L, n, 0);
    int order = lua_gettop(L);
    lua_createtable(L, 0, 1);  // the assembly's environment; misses fall through to globals
    int env = lua_gettop(L);
    // __index serves reads only, so a global assigned by a module lands in this assembly's table
    // and does not leak into the shared globals.
    lua_createtable(L, 0, 2);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_setfield(L, -2, "__index");
    lua_pushliteral(L, "environment");  // shared by every module: not for scripts to change
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, env);
    for (int i = 0; i < n; ++i) {
        const AssemblyModule& m = modules[static_cast<std::size_t>(i)];
        std::string chunkName = "@" + m.name;
        if (luaL_loadbufferx(L, m.source.data(), m.source.size(), chunkName.c_str(), "t") !=
            LUA_OK) {
            const char* msg = lua_tostring(L, -1);
            throw ScriptError("module '" + m.name + "' does not compile: " + (msg ? msg : "?"), "");
        }
        lua_pushvalue(L, env);
        if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);  // the chunk's _ENV (text chunks have one)
        // The name is pushed twice: one copy goes into order, which fixes the run order, and the
        // other is moved below the chunk to become its key in chunks.
        lua_pushlstring(L, m.name.data(), m.name.size());
        lua_pushvalue(L, -1);
        lua_rawseti(L, order, i + 1);
        lua_insert(L, -2);
        lua_rawset(L, chunks);
    }
    // The loader and its three tables must be all that lies above the base. At top level that is
    // slots 2 to 5, which agrees with the expected height of 1 + 0 + 1 + 3 = 5.
    detail::Call(guard.site, 3, 1);
    int scratch = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.typesRef);
    int types = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, scratch)) {
        // The key is duplicated because lua_rawset consumes one and lua_next needs the other to go
        // on. A name loaded earlier is replaced, while TypeHandles obtained before keep the old
        // class table.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, types);
    }
}

TypeHandle Domain::GetType(std::string_view fullName) const {
    DomainState& st = State();
    detail::SiteGuard guard{detail::OpenCall(&st, 2)};
    lua_State* L = guard.site.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.typesRef);
    lua_pushlstring(L, fullName.data(), fullName.size());
    lua_rawget(L, -2);
    TypeHandle type;
    // An unknown name gives nil here and so an empty handle, not an exception.
    if (lua_type(L, -1) != LUA_TTABLE) return type;
    type._cell = detail::PopRef(&st, L);
    type._fullName = std::string(fullName);
    return type;
}

std::vector<std::string> Domain::LoadedTypes() const {
    DomainState& st = State();
    detail::SiteGuard guard{detail::OpenCall(&st, 3)};
    lua_State* L = guard.site.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.typesRef);
    std::vector<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // Drops the value and keeps the key for the next step. lua_tostring is used only on real
        // strings, since converting a number key in place would confuse lua_next.
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TSTRING) names.emplace_back(lua_tostring(L, -1));
    }
    // Lua's table order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

Value Domain::Run(std::string_view code, std::string_view chunkName) {
    DomainState& st = State();
    detail::SiteGuard guard{detail::OpenCall(&st, 2)};
    lua_State* L = guard.site.L;
    // The '=' prefix makes Lua show the chunk name in messages exactly as given.
    std::string name(1, '=');
    name.append(chunkName);
    if (luaL_loadbufferx(L, code.data(), code.size(), name.c_str(), "t") != LUA_OK) {
        const char* msg = lua_tostring(L, -1);
        throw ScriptError(msg ? msg : "the chunk does not compile", "");
    }
    detail::Call(guard.site, 0, 1);
    return detail::ToValue(L, -1);
}

DelegateRegistry Domain::Delegates() const {
    State().CheckOpen();
    // The registry gets the state and not the owner, so holding one does not keep the domain open.
    return DelegateRegistry(_owner->state);
}

void Domain::SetInstructionBudget(std::uint64_t instructions) {
    DomainState& st = State();
    st.CheckOpen();
    // Call loads the budget only when an outermost call begins, so a new value gives a running
    // call no fresh count.
    st.budget = instructions;
    st.UpdateHook();
}
std::uint64_t Domain::instructionBudget() const {
    return State().budget;
}
std::size_t Domain::memoryUsed() const {
    return State().memoryUsed;
}

// Affects every copy of the Domain, as they share one owner. Calling it again is harmless.
void Domain::Release() {
    if (_owner) _owner->state->RequestClose();
}

}  // namespace Script

namespace Script {

// Lets host functions refuse large buffers requested by a script before allocating them. With a
// limit of 1,000,000 and 900,000 in use, 30,000 items of 4 bytes need 120,000 and are refused,
// since 100,000 are left. Nothing is reserved, and outside a call from a script or without a limit
// there is no check.
void CheckHostAllocation(std::size_t count, std::size_t each, std::string_view what) {
    const detail::DomainState* st = detail::CallingDomain();
    if (!st || !st->memoryLimit) return;
    // Usage can exceed the limit while host code runs, and the unsigned difference would then wrap
    // to a huge allowance.
    const std::size_t left =
        st->memoryUsed < st->memoryLimit ? st->memoryLimit - st->memoryUsed : 0;
    std::size_t bytes = 0;
    // A wrapped product could look tiny: with a 64-bit size_t, 2^61 items of 8 bytes would come
    // out as 0 and pass.
    const bool overflow = __builtin_mul_overflow(count, each, &bytes);
    if (overflow || bytes > left)
        throw Engine::ArgumentError(std::string(what) + " needs " +
                                    (overflow ? std::string("more than ") + std::to_string(SIZE_MAX)
                                              : std::to_string(bytes)) +
                                    " bytes, more than the script memory limit leaves (" +
                                    std::to_string(left) + ")");
}

}  // namespace Script
