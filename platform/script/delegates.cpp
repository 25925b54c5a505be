/*
 * Wraps C++ callables as Lua closures and keeps a domain's table of callback types. A pushed
 * callable lives in a Lua userdata held as the closure's upvalue; each call checks the argument
 * count, runs the overload inside HostCall and leaves failures to be raised as Lua errors.
 * Registrations are keyed by C++ type, with a separate order list for reporting names, and both
 * belong to the shared domain state.
 */
#include "platform/script/delegates.h"

#include <cxxabi.h>

#include <cstdlib>
#include <new>

#include "platform/script/detail/host_call.h"

namespace Script {

namespace detail {

namespace {

struct HostFunction {
    std::string name;
    Overload overload;
};

// Leaves an empty HostFunction behind after destroying the old one, so a repeated finalizer call
// sees an empty name and does nothing.
int HostFunctionGc(lua_State* L) {
    auto* f = static_cast<HostFunction*>(lua_touserdata(L, 1));
    if (f && !f->name.empty()) {
        f->~HostFunction();
        new (f) HostFunction{};
    }
    return 0;
}

int CallHostFunction(lua_State* L) {
    auto* f = static_cast<HostFunction*>(lua_touserdata(L, lua_upvalueindex(1)));
    return HostCall(L, [&]() -> int {
        int argc = lua_gettop(L);
        if (argc < f->overload.minArgs || argc > f->overload.maxArgs) {
            throw Engine::ArgumentError("'" + f->name + "' takes " +
                                        std::to_string(f->overload.maxArgs) + " arguments, got " +
                                        std::to_string(argc));
        }
        // Conversion errors know only a position; the function's name is added here. Other
        // exceptions pass on to HostCall unchanged.
        try {
            return f->overload.call(L, 1, nullptr);
        } catch (const ArgumentConversionError& e) {
            throw Engine::ArgumentError("bad argument #" + std::to_string(e.position) + " to '" +
                                        f->name + "' (" + e.what() + ")");
        } catch (const DestroyedArgumentError& e) {
            throw Engine::NullReferenceError("bad argument #" + std::to_string(e.position) +
                                             " to '" + f->name + "' (" + e.what() + ")");
        }
    });
}

}  // namespace

std::string Demangle(const std::type_info& type) {
    return Demangle(type.name());
}

// Falls back to the mangled text when demangling fails. Scopes become dots, so "A::B::C" turns
// into "A.B.C".
std::string Demangle(const char* mangled) {
    int status = 0;
    char* raw = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && raw ? raw : mangled;
    std::free(raw);
    for (std::size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at))
        name.replace(at, 2, 1, '.');
    return name;
}

ConversionError Expected(lua_State* L, int index, const std::string& expected) {
    return ConversionError(expected + " expected, got " + Describe(L, index));
}

DestroyedObjectError Destroyed(const ObjectBox& box) {
    return DestroyedObjectError("a destroyed " +
                                (box.info ? box.info->name : std::string("object")));
}

void PushHostFunction(lua_State* L, std::string name, Overload overload) {
    // Three slots cover the peak: userdata, metatable and the field value being set.
    if (!lua_checkstack(L, 3)) throw ScriptError("script stack overflow", "");
    void* memory = lua_newuserdatauv(L, sizeof(HostFunction), 0);
    // Construct before attaching the metatable, so __gc can't run on raw memory.
    new (memory) HostFunction{std::move(name), std::move(overload)};
    // Pushes the metatable either way; the fields are filled in only on first use in a Lua state.
    if (luaL_newmetatable(L, "Corvane.HostFunction")) {
        lua_pushcfunction(L, HostFunctionGc);
        lua_setfield(L, -2, "__gc");
        lua_pushliteral(L, "host function");
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
    // Pops the userdata into the closure, which keeps it alive and is the one value left on the
    // stack.
    lua_pushcclosure(L, CallHostFunction, 1);
}

// The lookup uses type alone; name serves the error text. The reference survives later insertions
// into the map.
const DelegateEntry& FindDelegate(DomainState* st, std::type_index type, const std::string& name) {
    auto it = st->delegates.find(type);
    if (it == st->delegates.end())
        throw ConversionError("no delegate adapter registered for " + name);
    return it->second;
}

}  // namespace detail

// The first registration wins. Map and order list must grow together, since RegisteredNames looks
// up each listed type with at().
bool DelegateRegistry::Add(std::type_index type, std::string name, std::shared_ptr<void> factory) {
    _state->CheckOpen();
    if (_state->delegates.count(type)) return false;
    _state->delegates.emplace(type, detail::DelegateEntry{std::move(name), std::move(factory)});
    _state->delegateOrder.push_back(type);
    return true;
}

bool DelegateRegistry::Contains(std::type_index type) const {
    return _state->delegates.count(type) != 0;
}

std::vector<std::string> DelegateRegistry::RegisteredNames() const {
    std::vector<std::string> names;
    for (const auto& type : _state->delegateOrder)
        names.push_back(_state->delegates.at(type).name);
    return names;
}

}  // namespace Script
