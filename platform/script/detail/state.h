#pragma once
// Internal: the state behind a script domain, shared by every handle made from it, and the
// low-level call plumbing. Not part of the public interface.
//
// Rules that keep C++ and Lua's longjmp-based errors apart:
// - Lua errors are raised (`lua_error`) only from frames that hold no live C++ objects with
//   destructors: the C trampolines in this folder, after every C++ object of the call is gone.
// - Code running in C++ frames uses only raw, non-raising API calls (`lua_rawget`, pushes);
//   the memory limit is not enforced while host code runs (`inHost`), so those pushes cannot
//   fail short of the process running out of memory.
// - Host exceptions never cross a Lua frame: trampolines catch everything and turn it into a
//   Lua error carrying the exception's message.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/object.h"
#include "platform/script/domain.h"

namespace Script::detail {

struct ClassInfo;

/// A registered delegate shape or converter, keyed by the host callback type.
struct DelegateEntry {
    std::string name;
    /// For converters: a `std::function<Target(const ScriptRef&)>`; null for plain shapes.
    std::shared_ptr<void> factory;
};

struct DomainState : std::enable_shared_from_this<DomainState> {
    ~DomainState();

    lua_State* L = nullptr;        ///< main thread; null once closed
    lua_State* current = nullptr;  ///< thread on which the innermost host frame runs
    int active = 0;                ///< host→script and script→host frames on the C stack
    int callDepth = 0;             ///< host→script calls on the C stack
    bool released = false;         ///< no new work accepted (closing may be deferred)
    bool inHost = true;            ///< host code (not script code) runs right now
    int openContexts = 0;          ///< invocation contexts begun and not yet invoked or released
    int checkedTop = 0;            ///< main-thread stack height known to fit at top level

    std::uint64_t budget = 0;
    std::int64_t remaining = 0;
    bool exhausted = false;

    std::size_t memoryLimit = 0;
    std::size_t memoryUsed = 0;

    /// Registry references dropped by host objects, freed at the next safe point.
    std::vector<int> pendingUnrefs;

    int typesRef = LUA_NOREF;        ///< full type name → class table
    int objectCacheRef = LUA_NOREF;  ///< weak: object address → its userdata
    int classTablesRef = LUA_NOREF;  ///< bound class table → ClassInfo
    int loaderRef = LUA_NOREF;       ///< the trusted assembly loader function

    std::unordered_map<std::type_index, std::unique_ptr<ClassInfo>> classes;
    std::unordered_map<std::type_index, const ClassInfo*> dynamicClassCache;
    std::unordered_map<std::type_index, DelegateEntry> delegates;
    std::vector<std::type_index> delegateOrder;

    std::string hostError;  ///< message of a host failure about to be raised into Lua
    /// Keeps `message` as the host failure to raise; an empty one when even that cannot be
    /// stored (no memory).
    void KeepHostError(const char* message) noexcept {
        try {
            hostError = message;
        } catch (...) {
            hostError.clear();
        }
    }
    std::string warning;  ///< pieces of a Lua warning being assembled
    bool warningsOn = true;

    bool IsOpen() const { return L && !released; }
    /// Throws `DomainReleasedError` unless open.
    void CheckOpen() const {
        if (!IsOpen()) [[unlikely]]
            ThrowClosed();
    }
    [[noreturn]] void ThrowClosed() const;
    /// Installs or removes the watchdog hook on the main thread to match `budget`.
    void UpdateHook();
    /// Asks to close; deferred while script code runs.
    void RequestClose();
    /// Closes the Lua state now.
    void Close();
    void FlushUnrefs();
};

/// Keeps domains alive: the state closes when the last `Domain` copy goes away.
struct DomainOwner {
    std::shared_ptr<DomainState> state;
    ~DomainOwner();
};

inline DomainState* StateOf(lua_State* L) {
    return *static_cast<DomainState**>(lua_getextraspace(L));
}

/// A registry reference to one Lua value.
struct RefCell {
    RefCell(std::shared_ptr<DomainState> s, int r) : state(std::move(s)), ref(r) {}
    ~RefCell();
    RefCell(const RefCell&) = delete;
    RefCell& operator=(const RefCell&) = delete;
    std::shared_ptr<DomainState> state;
    int ref;
};

/// Pops the value on top of `L` into a new reference cell (null for nil).
std::shared_ptr<RefCell> PopRef(DomainState* st, lua_State* L);
/// Pushes the referenced value; throws `DomainReleasedError` when the domain is gone.
void PushRef(lua_State* L, const RefCell* cell);

/// Friend of the public classes, for the internals.
struct Access {
    static DomainState& State(const Domain& d) { return d.State(); }
    static const std::shared_ptr<RefCell>& Cell(const ScriptRef& r) { return r._cell; }
    static ScriptRef MakeRef(std::shared_ptr<RefCell> cell) { return ScriptRef(std::move(cell)); }
    static Domain Wrap(std::shared_ptr<DomainOwner> owner) {
        Domain d;
        d._owner = std::move(owner);
        return d;
    }
};

// ---- calls -------------------------------------------------------------------------------

/// The message handler kept at slot 1: turns an error into {message, traceback}.
int MessageHandler(lua_State* L);

/// Where a host→script call takes place: the thread, the stack height before the call, and
/// the stack slot of the traceback message handler (slot 1 at top level; pushed at `base+1`
/// for nested calls).
struct CallSite {
    DomainState* st;
    lua_State* L;
    int base;
    int msgh;
};

[[noreturn]] void ThrowStackOverflow();
/// Turns the error on top of the stack into a `ScriptError`, resets the stack and throws.
[[noreturn]] void ThrowCallError(const CallSite& site, int status);
/// Closes a domain released during a call (when it was the outermost) and throws.
[[noreturn]] void ThrowReleasedDuringCall(const CallSite& site);

/// Prepares a call: checks the domain is open, frees pending references, makes room for the
/// function and `slots` more values and pushes the message handler when needed. The function
/// and its arguments go on top next.
inline CallSite OpenCall(DomainState* st, int slots) {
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
    if (st->active > 0) {
        lua_pushcfunction(L, MessageHandler);
        msgh = base + 1;
    }
    return CallSite{st, L, base, msgh};
}

/// Calls the function pushed after `OpenCall` with `nargs` arguments, under the watchdog.
/// On success `nresults` results are left on the stack. On failure the stack is reset to
/// `site.base` and a `ScriptError` is thrown; `DomainReleasedError` if the domain was released
/// during the call.
inline void Call(const CallSite& site, int nargs, int nresults) {
    DomainState* st = site.st;
    bool outer = st->callDepth == 0;
    if (outer) {
        st->remaining = st->budget > static_cast<std::uint64_t>(INT64_MAX)
                            ? INT64_MAX
                            : static_cast<std::int64_t>(st->budget);
    }
    bool wasInHost = st->inHost;
    ++st->callDepth;
    ++st->active;
    st->inHost = false;
    int status = lua_pcall(site.L, nargs, nresults, site.msgh);
    st->inHost = wasInHost;
    --st->active;
    --st->callDepth;
    if (outer) st->exhausted = false;
    if (st->released) [[unlikely]]
        ThrowReleasedDuringCall(site);
    if (status != LUA_OK) [[unlikely]]
        ThrowCallError(site, status);
}

/// Resets the stack to `site.base` (if the domain is still open).
void CloseCall(const CallSite& site) noexcept;

// ---- objects and classes --------------------------------------------------------------------

/// Calls a bound member: converts the Lua arguments from stack index `first`, calls the host,
/// pushes the results and returns their count. `self` is the target of instance members.
using Thunk = std::function<int(lua_State* L, int first, Engine::Object* self)>;
using Setter = std::function<void(lua_State* L, int index, Engine::Object* self)>;

struct Overload {
    int minArgs;
    int maxArgs;
    Thunk call;
};

struct Member {
    enum class Kind { Static, Method, Property, StaticProperty };
    Kind kind;
    ClassInfo* owner;
    std::string name;       ///< as scripts see it
    std::string qualified;  ///< "Corvane.Foo.Name"
    std::vector<Overload> overloads;
    Thunk get;
    Setter set;
};

struct ClassInfo {
    ClassInfo(std::string n, std::type_index t) : name(std::move(n)), type(t) {}
    std::string name;  ///< full script name, "Corvane.Foo"
    std::type_index type;
    bool bound = false;  ///< declared through `Bind` (not just a fallback for pushes)
    const ClassInfo* base = nullptr;
    /// Whether an engine object is a T (null for classes that are not engine objects).
    bool (*isInstance)(const Engine::Object*) = nullptr;
    int metatableRef = LUA_NOREF;   ///< metatable of instances
    int membersRef = LUA_NOREF;     ///< instance members; `__index` chains to the base's
    int classTableRef = LUA_NOREF;  ///< the global class table (null for fallbacks)
    int staticsRef = LUA_NOREF;     ///< static members
    std::deque<Member> members;
    std::unordered_map<std::string, Member*> instanceMembers;
    std::unordered_map<std::string, Member*> staticMembers;

    bool IsA(const ClassInfo* other) const {
        for (const ClassInfo* c = this; c; c = c->base)
            if (c == other) return true;
        return false;
    }
    int Depth() const {
        int d = 0;
        for (const ClassInfo* c = base; c; c = c->base)
            ++d;
        return d;
    }
};

/// The userdata of an engine object.
struct ObjectBox {
    Engine::Ref<Engine::Object> ref;
    const ClassInfo* info;
};

/// Pushes an engine object (nil when empty or destroyed); the same object always gets the
/// same userdata while scripts hold it.
void PushObject(lua_State* L, const Engine::Ref<Engine::Object>& ref);
/// The object box at `index`, or null when the value is not an engine object.
ObjectBox* ToBox(lua_State* L, int index);
/// The bound class of `type`, or null.
const ClassInfo* FindClass(DomainState* st, std::type_index type);
/// The class registered for `type`, created (unbound) when missing.
ClassInfo& EnsureClass(DomainState* st, std::type_index type, const std::string& name,
                       bool (*isInstance)(const Engine::Object*));
/// Names the value at `index` for error messages: a class name for objects, else the Lua type.
std::string Describe(lua_State* L, int index);

// ---- dynamic values --------------------------------------------------------------------------

void PushValue(lua_State* L, const Value& value);
Value ToValue(lua_State* L, int index);

}  // namespace Script::detail
