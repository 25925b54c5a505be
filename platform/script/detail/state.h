#pragma once
// Internal: the state behind a script domain, shared by every handle made from it, its class
// registry and the low-level call plumbing. For the script layer's own sources; bindings and
// conversions see only detail/interop.h.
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
#include "platform/script/detail/interop.h"
#include "platform/script/domain.h"

namespace Script::detail {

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

/// A registry reference to one Lua value.
struct RefCell {
    RefCell(std::shared_ptr<DomainState> s, int r) : state(std::move(s)), ref(r) {}
    ~RefCell();
    RefCell(const RefCell&) = delete;
    RefCell& operator=(const RefCell&) = delete;
    std::shared_ptr<DomainState> state;
    int ref;
};

// ---- calls -------------------------------------------------------------------------------

/// The message handler kept at slot 1: turns an error into {message, traceback}.
int MessageHandler(lua_State* L);

[[noreturn]] void ThrowStackOverflow();
/// Turns the error on top of the stack into a `ScriptError`, resets the stack and throws.
[[noreturn]] void ThrowCallError(const CallSite& site, int status);
/// Closes a domain released during a call (when it was the outermost) and throws.
[[noreturn]] void ThrowReleasedDuringCall(const CallSite& site);

// ---- objects and classes --------------------------------------------------------------------

struct Member {
    using Kind = MemberKind;
    Kind kind;
    ClassInfo* owner;
    std::string name;       ///< as scripts see it
    std::string qualified;  ///< "Corvane.Foo.Name"
    std::vector<Overload> overloads;
    std::vector<Signature> signatures;  ///< one per overload; for properties, one
    Thunk get;
    Setter set;
};

struct ClassInfo {
    ClassInfo(std::string n, std::type_index t) : name(std::move(n)), type(t) {}
    std::string name;  ///< full script name, "Corvane.Foo"
    std::type_index type;
    bool bound = false;        ///< declared through `Bind` (not just a fallback for pushes)
    bool enumeration = false;  ///< bound for a C++ enumeration (its statics are the values)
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

/// The bound class of `type`, or null.
const ClassInfo* FindClass(DomainState* st, std::type_index type);
/// The class registered for `type`, created (unbound) when missing.
ClassInfo& EnsureClass(DomainState* st, std::type_index type, const std::string& name,
                       bool (*isInstance)(const Engine::Object*));

}  // namespace Script::detail
