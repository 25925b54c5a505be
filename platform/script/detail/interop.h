#pragma once
// Internal: what conversions (convert.h) and bindings (bind.h, and the host's own converters)
// need of the script layer's internals: object userdata, references to script values, the
// delegate registry's entries and the call plumbing of host→script calls. The domain's state
// itself stays opaque here (detail/state.h, for the script layer's own sources).

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/engine/object.h"
#include "platform/script/domain.h"
#include "platform/script/value.h"

namespace Script::detail {

struct DomainState;
struct DomainOwner;
struct ClassInfo;
struct RefCell;

/// The domain that the Lua thread `L` belongs to.
inline DomainState* StateOf(lua_State* L) {
    return *static_cast<DomainState**>(lua_getextraspace(L));
}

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

/// Throws `DomainReleasedError` unless the domain is open.
void CheckOpen(const DomainState* st);
/// The thread on which host code runs right now (to push and read values on); throws
/// `DomainReleasedError` unless the domain is open.
lua_State* CurrentThread(const DomainState* st);
/// The domain of a reference cell.
DomainState* CellState(const RefCell* cell);

/// Pops the value on top of `L` into a new reference cell (null for nil).
std::shared_ptr<RefCell> PopRef(DomainState* st, lua_State* L);
/// Pushes the referenced value; throws `DomainReleasedError` when the domain is gone.
void PushRef(lua_State* L, const RefCell* cell);

// ---- calls -------------------------------------------------------------------------------

/// Where a host→script call takes place: the thread, the stack height before the call, and
/// the stack slot of the traceback message handler (slot 1 at top level; pushed at `base+1`
/// for nested calls).
struct CallSite {
    DomainState* st;
    lua_State* L;
    int base;
    int msgh;
};

/// Aborts naming `where` and both stack heights: a binding left the stack unbalanced.
[[noreturn]] void FailStackCheck(lua_State* L, int expected, const char* where) noexcept;

/// Debug builds: aborts unless the stack of `L` is `expected` high. Called at every edge
/// between host and script code (see host_call.h).
inline void CheckStack([[maybe_unused]] lua_State* L, [[maybe_unused]] int expected,
                       [[maybe_unused]] const char* where) noexcept {
#ifndef NDEBUG
    if (lua_gettop(L) != expected) [[unlikely]]
        FailStackCheck(L, expected, where);
#endif
}

/// Prepares a call: checks the domain is open, frees pending references, makes room for the
/// function and `slots` more values and pushes the message handler when needed. The function
/// and its arguments go on top next.
CallSite OpenCall(DomainState* st, int slots);
/// Calls the function pushed after `OpenCall` with `nargs` arguments, under the watchdog.
/// On success `nresults` results are left on the stack. On failure the stack is reset to
/// `site.base` and a `ScriptError` is thrown; `DomainReleasedError` if the domain was released
/// during the call.
void Call(const CallSite& site, int nargs, int nresults);
/// Resets the stack to `site.base` (if the domain is still open).
void CloseCall(const CallSite& site) noexcept;

// ---- objects and members -----------------------------------------------------------------

/// Calls a bound member: converts the Lua arguments from stack index `first`, calls the host,
/// pushes the results and returns their count. `self` is the target of instance members.
using Thunk = std::function<int(lua_State* L, int first, Engine::Object* self)>;
using Setter = std::function<void(lua_State* L, int index, Engine::Object* self)>;

struct Overload {
    int minArgs;
    int maxArgs;
    Thunk call;
};

enum class MemberKind { Static, Method, Property, StaticProperty };

/// What the API reference tells about one overload or property: the type names (`TypeName`) of
/// the script's arguments and of the result (empty for none; for a property, its value type).
/// Kept beside the member, never read when it is called.
struct Signature {
    std::vector<std::string> parameters;
    std::string result;
    int optional = 0;  ///< trailing parameters scripts may leave out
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
/// The script name of the class bound for `type`, or an empty text.
std::string BoundClassName(lua_State* L, std::type_index type);
/// Names the value at `index` for error messages: a class name for objects, else the Lua type.
std::string Describe(lua_State* L, int index);

// ---- delegates ---------------------------------------------------------------------------

/// A registered delegate shape or converter, keyed by the host callback type.
struct DelegateEntry {
    std::string name;
    /// For converters: a `std::function<Target(const ScriptRef&)>`; null for plain shapes.
    std::shared_ptr<void> factory;
};

/// Finds the delegate entry for `type`, or throws the missing-shape error naming `name`.
const DelegateEntry& FindDelegate(DomainState* st, std::type_index type, const std::string& name);

// ---- dynamic values ----------------------------------------------------------------------

void PushValue(lua_State* L, const Value& value);
Value ToValue(lua_State* L, int index);

}  // namespace Script::detail
