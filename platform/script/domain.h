#pragma once
// The script domain: one sandboxed Lua 5.4 state holding the loaded script assembly, and the
// handles through which the host calls into it.
//
// Typical use by the host:
//
//   Script::Domain domain = Script::Domain::Create();
//   domain.LoadAssembly(bytes);                                  // see assembly.h
//   Script::TypeHandle game = domain.GetType("OstelProject.Game");
//   Script::MethodHandle startView = game.GetMethod("StartView", 3);
//   {
//       Script::InvocationContext call = startView.Begin();
//       call.PushInt(id).PushText(viewName).PushObject(viewObject);
//       call.Invoke();                                           // throws Script::ScriptError
//   }                                                            // released here
//
// Sandbox: scripts get the base library without `dofile`/`loadfile` (and `load` accepts text
// chunks only), `string` without `dump`, `table`, `math`, `utf8`, `coroutine`, `os.time` and
// `os.clock`, and `debug.traceback`; no `io`, no `package`, no native modules. `print` writes
// to the engine log. Inside an assembly, `require(name)` returns another module of the same
// assembly. Shared metatables (strings', the assembly environment's) are protected: reading
// `getmetatable` on them gives a text. `setmetatable` refuses a metatable with a `__gc` field:
// Lua runs finalizers without hooks, out of the watchdog's reach.
//
// Watchdog: every call from the host into scripts (method invocations, delegate callbacks,
// assembly loading, `Run`) gets an instruction budget. Nested calls (script → host → script)
// draw from the budget of the outermost call. When it runs out the call fails with a
// `ScriptError` "script call exceeded its instruction budget"; scripts cannot catch that error
// with `pcall` (it is raised again when the protected call returns). The budget is checked
// every 1000 instructions, and time spent inside a single library function (one huge
// `string.rep`, say) is not counted. An optional memory limit bounds the state's allocations
// while script code runs.
//
// Lifetime: `Domain` is a shared handle; copies refer to the same state. The state closes when
// `Release()` is called or the last `Domain` copy goes away. Handles, references and callbacks
// made from it do not keep it open: once it is closed, using them fails with
// `Script::DomainReleasedError`. A release requested while script code runs takes effect when
// the outermost call returns (that call then fails with `DomainReleasedError`).
//
// Threads: a domain and everything made from it belong to one thread (the engine's main thread).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/object.h"
#include "platform/script/errors.h"
#include "platform/script/value.h"

struct lua_State;

namespace Script {

namespace detail {
struct DomainState;
struct DomainOwner;
struct RefCell;
struct Access;
}  // namespace detail

class DelegateRegistry;
class MethodHandle;

/// Settings of a new domain.
struct DomainOptions {
    /// Lua VM instructions allowed per outermost host→script call. 0 switches the watchdog
    /// off and removes its hook (the count hook slows pure Lua loops down noticeably).
    std::uint64_t instructionBudget = 100'000'000;
    /// Bytes the Lua state may hold while script code runs; 0 means no limit.
    std::size_t memoryLimit = 512u << 20;
};

/// Frame of one call from the host into a script function: arguments are pushed in order, then
/// `Invoke` runs the call. Contexts live on the host's stack (they cannot be copied) and must be
/// released in the reverse order of their creation; the destructor releases. The domain must
/// stay alive while a context is in use.
class InvocationContext {
public:
    /// Takes over an open context; the source is left released.
    InvocationContext(InvocationContext&& other) noexcept;
    InvocationContext(const InvocationContext&) = delete;
    InvocationContext& operator=(const InvocationContext&) = delete;
    InvocationContext& operator=(InvocationContext&&) = delete;
    /// Releases the context.
    ~InvocationContext() { Release(); }

    /// A 32-bit integer (a Lua integer).
    InvocationContext& PushInt(std::int32_t value);
    /// A 64-bit integer (a Lua integer).
    InvocationContext& PushLong(std::int64_t value);
    /// A boolean.
    InvocationContext& PushBool(bool value);
    /// A float.
    InvocationContext& PushNumber(double value);
    /// A text (a Lua string; any bytes).
    InvocationContext& PushText(std::string_view value);
    /// Nil.
    InvocationContext& PushNil();
    /// An engine object; an empty or destroyed reference is pushed as nil.
    InvocationContext& PushObject(const Engine::Ref<Engine::Object>& object);
    /// Any dynamic value, arrays and tables included (converted recursively).
    InvocationContext& PushValue(const Value& value);
    /// The referenced script value (nil for an empty reference).
    InvocationContext& PushRef(const ScriptRef& ref);

    /// Runs the call with the pushed arguments and discards its results. A script error (or an
    /// exceeded budget) is thrown as `ScriptError`; the context can only be invoked once.
    void Invoke();
    /// Like `Invoke`, returning the function's first result (nil when it returns nothing).
    Value InvokeForResult();
    /// Drops the context (and any pushed arguments). Safe to call more than once.
    void Release() noexcept;

    /// Arguments pushed so far.
    int argumentCount() const { return _nargs; }

    /// Stack slots reserved at `Begin` (more are reserved as arguments are pushed).
    static constexpr int kReservedSlots = 8;

private:
    friend class MethodHandle;
    InvocationContext(detail::DomainState* state, lua_State* L, int base, int msgh);
    lua_State* Ready(int slots);
    void Run(int nresults);

    detail::DomainState* _state = nullptr;
    lua_State* _L = nullptr;
    int _base = 0;
    int _msgh = 0;
    int _nargs = 0;
    int _spare = 0;
    int _depth = 0;
    bool _open = false;
    std::string _traceName;  ///< "Type.Method" while a trace is recorded, else empty
};

/// A script function found by name and parameter count. Empty (false) when the lookup found
/// nothing. Holds a reference to the function inside the domain.
class MethodHandle {
public:
    /// An empty handle.
    MethodHandle() = default;
    /// A handle of the script function that `function` refers to (a function the scripts passed
    /// to the host), named `name` in messages. An empty reference gives an empty handle; a value
    /// that is not a function fails with `Engine::ArgumentError`, a released domain with
    /// `DomainReleasedError`.
    static MethodHandle Of(const ScriptRef& function, std::string name);

    /// Found (the domain may have been released since).
    explicit operator bool() const { return static_cast<bool>(_cell); }
    /// "Type.Method".
    const std::string& name() const { return _name; }
    /// Declared fixed parameters of the function.
    int parameterCount() const { return _nparams; }
    /// Whether the function also takes `...`.
    bool isVararg() const { return _vararg; }

    /// Begins a call. Fails with `DomainReleasedError` when the domain is gone and with
    /// `Engine::NullReferenceError` on an empty handle.
    InvocationContext Begin() const;
    /// Shorthand: a call without arguments.
    void Invoke() const { Begin().Invoke(); }

private:
    friend class TypeHandle;
    std::shared_ptr<detail::RefCell> _cell;
    std::string _name;
    int _nparams = 0;
    bool _vararg = false;
};

/// A type declared by the loaded assembly (a class table). Empty (false) when not found.
class TypeHandle {
public:
    /// An empty handle.
    TypeHandle() = default;

    /// Found (the domain may have been released since).
    explicit operator bool() const { return static_cast<bool>(_cell); }
    /// The full type name it was found by ("OstelProject.Game").
    const std::string& fullName() const { return _fullName; }

    /// The method `name` taking `parameterCount` parameters, looked up like a script would
    /// (`Type[name]`, so methods inherited through the metatable `__index` chain count). A Lua
    /// function matches when it declares exactly that many fixed parameters; a vararg function
    /// (`function(a, ...)`) matches any count of at least its fixed parameters. Returns an
    /// empty handle when there is no such function. A script error raised by an `__index`
    /// function is thrown as `ScriptError`.
    MethodHandle GetMethod(std::string_view name, int parameterCount) const;
    /// The class table itself, to hand to the host or push to scripts.
    ScriptRef AsRef() const;

private:
    friend class Domain;
    std::shared_ptr<detail::RefCell> _cell;
    std::string _fullName;
};

/// A sandboxed Lua state with its loaded assembly, bindings and delegate registry.
class Domain {
public:
    /// No domain (every operation fails with `DomainReleasedError`).
    Domain() = default;
    /// A new sandboxed domain.
    static Domain Create(const DomainOptions& options = {});

    /// Created and not released.
    explicit operator bool() const;
    /// Not created, or released.
    bool IsReleased() const { return !static_cast<bool>(*this); }

    /// Loads an assembly (assembly.h). All modules are compiled (text only) and run into a
    /// scratch space first; types are added to the domain only when every module succeeded.
    /// Modules of one assembly share a global environment whose misses fall through to the
    /// domain's globals; plain global assignments stay inside it. Types of a later assembly
    /// replace earlier types of the same name. Fails with `Engine::FormatError` for a
    /// malformed container and with `ScriptError` for a module that does not compile, fails
    /// while running, or does not return a table of types (string keys, table values).
    void LoadAssembly(std::span<const std::uint8_t> bytes);
    /// The loaded type `fullName`, or an empty handle.
    TypeHandle GetType(std::string_view fullName) const;
    /// Full names of every loaded type, sorted.
    std::vector<std::string> LoadedTypes() const;

    /// Compiles and runs a text chunk in the domain's globals and returns its first result.
    /// Meant for tools, consoles and tests. Fails with `ScriptError`.
    Value Run(std::string_view code, std::string_view chunkName = "run");

    /// The registry of delegate shapes and converters (delegates.h).
    DelegateRegistry Delegates() const;

    /// Changes the per-call instruction budget (0: no limit).
    void SetInstructionBudget(std::uint64_t instructions);
    /// The per-call instruction budget (0: no limit).
    std::uint64_t instructionBudget() const;
    /// Bytes currently held by the Lua state.
    std::size_t memoryUsed() const;

    /// Closes the state. Every later use of the domain or of anything made from it fails with
    /// `DomainReleasedError`. Safe to call more than once.
    void Release();

private:
    friend struct detail::Access;
    detail::DomainState& State() const;
    std::shared_ptr<detail::DomainOwner> _owner;
};

/// Checks memory that a bound function is about to allocate on behalf of the script calling it
/// (`count` items of `each` bytes: a grid's cells, a texture's pixels). Such memory is not the
/// Lua state's, but a script must not be able to size it past its own limit: fails with
/// `Engine::ArgumentError` "<what> needs N bytes, more than the script memory limit leaves (M)"
/// when the calling script's domain has a memory limit and the request exceeds what it leaves.
/// Does nothing outside a script call or without a limit.
void CheckHostAllocation(std::size_t count, std::size_t each, std::string_view what);

}  // namespace Script
