// Costs of crossing between the host and scripts, each next to the bare Lua C API doing the same:
//  - HandleInvoke: a host-to-script call of an empty Lua function with 0, 1 or 3 arguments
//    through a method handle and invocation context, next to lua_pcall with the same arguments;
//  - ScriptToHost: a Lua loop of 10, 100 or 1,000 static calls into the host through the
//    bindings, next to the same loop calling a bare C function;
//  - Watchdog: a plain Lua loop of 100, 1,000 or 10,000 additions under the watchdog's count
//    hook, next to the same loop in a Lua state without a hook.

#include <benchmark/benchmark.h>

#include "platform/script/assembly.h"
#include "platform/script/bind.h"
#include "platform/script/detail/state.h"
#include "platform/script/domain.h"
#include "support/pair.h"

namespace {

const char* kModule = R"lua(
local B = {}
function B.Empty() end
function B.Empty1(id) end
function B.Empty3(id, name, flag) end
function B.CallHost(n) local add = Bench.Host.Add for i = 1, n do add(i, 1) end end
function B.CallBare(n) local add = Bench.Bare for i = 1, n do add(i, 1) end end
function B.Loop(n) local x = 0 for i = 1, n do x = x + i end return x end
return { ["Bench.B"] = B }
)lua";

struct Host {
    static int Add(int a, int b) { return a + b; }
};

// The same sum as Host::Add, straight on the Lua stack: arguments at slots 1 and 2, the sum
// pushed, and 1 returned as the number of results.
int BareAdd(lua_State* L) {
    lua_pushinteger(L, lua_tointeger(L, 1) + lua_tointeger(L, 2));
    return 1;
}

// Each benchmark makes its own domain, outside the timed loop.
Script::Domain MakeDomain() {
    Script::Domain domain = Script::Domain::Create();
    std::vector<Script::AssemblyModule> modules = {{"Bench", kModule}};
    domain.LoadAssembly(Script::WriteAssembly(modules));
    Script::Bind<Host>(domain, "Bench.Host").Static("Add", &Host::Add);
    lua_State* L = Script::detail::Access::State(domain).L;
    // Bench has to be a table by now, so this stays after the binding of Bench.Host.
    lua_getglobal(L, "Bench");
    lua_pushcfunction(L, BareAdd);
    // Stores the function in the table beneath it and pops it; the next line pops the table,
    // leaving the stack as it was.
    lua_setfield(L, -2, "Bare");
    lua_pop(L, 1);
    return domain;
}

// A registry reference to B.<name>, for the bare calls.
int FunctionRef(const Script::Domain& domain, const char* name) {
    auto& st = Script::detail::Access::State(domain);
    lua_State* L = st.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.typesRef);
    lua_getfield(L, -1, "Bench.B");
    lua_getfield(L, -1, name);
    // Takes the function off the stack, so the types table and B are the two values left to pop.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 2);
    return ref;
}

struct Calls {
    Script::Domain domain = MakeDomain();
    lua_State* L = Script::detail::Access::State(domain).L;
};

void Register() {
    BenchSupport::RegisterPair("HandleInvoke", {0, 1, 3}, [](std::int64_t arguments) {
        auto c = std::make_shared<Calls>();
        const char* name = arguments == 0 ? "Empty" : arguments == 1 ? "Empty1" : "Empty3";
        auto handle = std::make_shared<Script::MethodHandle>(
            c->domain.GetType("Bench.B").GetMethod(name, static_cast<int>(arguments)));
        const int ref = FunctionRef(c->domain, name);
        return BenchSupport::Sides{BenchSupport::PerCall([c, handle, arguments] {
                                       Script::InvocationContext call = handle->Begin();
                                       if (arguments > 0) call.PushInt(1);
                                       if (arguments > 1) call.PushText("view").PushBool(true);
                                       call.Invoke();
                                   }),
                                   BenchSupport::PerCall([c, ref, arguments] {
                                       lua_State* L = c->L;
                                       lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
                                       if (arguments > 0) lua_pushinteger(L, 1);
                                       if (arguments > 1) {
                                           lua_pushstring(L, "view");
                                           lua_pushboolean(L, 1);
                                       }
                                       lua_pcall(L, static_cast<int>(arguments), 0,
                                                 1);  // the handler at its fixed slot
                                   })};
    });
    // Both loops are started the same way, through a method handle.
    BenchSupport::RegisterPair("ScriptToHost", {10, 100, 1000}, [](std::int64_t calls) {
        auto c = std::make_shared<Calls>();
        auto loop = [c, calls](const char* function) {
            auto handle = std::make_shared<Script::MethodHandle>(
                c->domain.GetType("Bench.B").GetMethod(function, 1));
            return BenchSupport::PerCall([c, handle, calls] {
                Script::InvocationContext call = handle->Begin();
                call.PushInt(static_cast<int>(calls));
                call.Invoke();
            });
        };
        return BenchSupport::Sides{loop("CallHost"), loop("CallBare")};
    });
    BenchSupport::RegisterPair("Watchdog", {100, 1000, 10000}, [](std::int64_t n) {
        auto c = std::make_shared<Calls>();
        auto handle = std::make_shared<Script::MethodHandle>(
            c->domain.GetType("Bench.B").GetMethod("Loop", 1));
        struct Plain {
            lua_State* L = luaL_newstate();
            int ref = LUA_NOREF;
            Plain() {
                luaL_openlibs(L);
                luaL_loadstring(
                    L, "return function(n) local x = 0 for i = 1, n do x = x + i end return x end");
                lua_call(L, 0, 1);
                ref = luaL_ref(L, LUA_REGISTRYINDEX);
            }
            ~Plain() { lua_close(L); }
        };
        auto plain = std::make_shared<Plain>();
        return BenchSupport::Sides{BenchSupport::PerCall([c, handle, n] {
                                       Script::InvocationContext call = handle->Begin();
                                       call.PushInt(static_cast<int>(n));
                                       call.Invoke();
                                   }),
                                   BenchSupport::PerCall([plain, n] {
                                       lua_rawgeti(plain->L, LUA_REGISTRYINDEX, plain->ref);
                                       lua_pushinteger(plain->L, n);
                                       lua_call(plain->L, 1, 0);
                                   })};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
