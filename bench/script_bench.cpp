// Costs of crossing between the host and scripts: a host→script call of an empty Lua function
// through a method handle and invocation context, next to a bare lua_pcall of the same
// function; and a script→host static call through the bindings, next to a bare C function.

#include <benchmark/benchmark.h>

#include "platform/script/assembly.h"
#include "platform/script/bind.h"
#include "platform/script/detail/state.h"
#include "platform/script/domain.h"

namespace {

// Large enough to spread the cost of entering the loop function thinly over the calls it makes.
constexpr int kCallsPerLoop = 1000;

// The returned table maps type names to tables of functions. The loops fetch the host function
// into a local first, so an iteration pays for the call and not for the lookups. Bench.Host and
// Bench.Bare are looked up when a loop runs, which lets MakeDomain add them after loading.
const char* kModule = R"lua(
local B = {}
function B.Empty() end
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

void HandleInvokeEmpty(benchmark::State& state) {
    Script::Domain domain = MakeDomain();
    // Found once before the loop, so only beginning and invoking a call is timed.
    Script::MethodHandle empty = domain.GetType("Bench.B").GetMethod("Empty", 0);
    for (auto _ : state) {
        Script::InvocationContext call = empty.Begin();
        call.Invoke();
    }
}
BENCHMARK(HandleInvokeEmpty);

void HandleInvokeEmptyWithArguments(benchmark::State& state) {
    Script::Domain domain = MakeDomain();
    Script::MethodHandle empty = domain.GetType("Bench.B").GetMethod("Empty3", 3);
    for (auto _ : state) {
        Script::InvocationContext call = empty.Begin();
        // Three values, matching the parameter count given to GetMethod.
        call.PushInt(1).PushText("view").PushBool(true);
        call.Invoke();
    }
}
BENCHMARK(HandleInvokeEmptyWithArguments);

void BarePcallEmpty(benchmark::State& state) {
    Script::Domain domain = MakeDomain();
    lua_State* L = Script::detail::Access::State(domain).L;
    int ref = FunctionRef(domain, "Empty");
    for (auto _ : state) {
        // Pushes the function, which the call then consumes; with no results the stack is level
        // again for the next iteration.
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pcall(L, 0, 0, 1);  // the message handler at its fixed slot
    }
}
BENCHMARK(BarePcallEmpty);

void BarePcallEmptyPushedHandler(benchmark::State& state) {
    Script::Domain domain = MakeDomain();
    lua_State* L = Script::detail::Access::State(domain).L;
    int ref = FunctionRef(domain, "Empty");
    for (auto _ : state) {
        // Handler below, function on top: -2 points at the handler, which outlives the call and
        // has to be popped separately.
        lua_pushcfunction(L, Script::detail::MessageHandler);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pcall(L, 0, 0, -2);
        lua_pop(L, 1);
    }
}
BENCHMARK(BarePcallEmptyPushedHandler);

// Per call: the iteration runs a Lua loop of kCallsPerLoop calls.
void LoopOf(benchmark::State& state, const char* function) {
    Script::Domain domain = MakeDomain();
    Script::MethodHandle loop = domain.GetType("Bench.B").GetMethod(function, 1);
    for (auto _ : state) {
        Script::InvocationContext call = loop.Begin();
        call.PushInt(kCallsPerLoop);
        call.Invoke();
    }
    // The reported time is for a whole loop of 1,000 rounds; the items rate is what tells the cost
    // of one.
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void ScriptToHostStatic(benchmark::State& state) {
    LoopOf(state, "CallHost");
}
BENCHMARK(ScriptToHostStatic);

void ScriptToBareCFunction(benchmark::State& state) {
    LoopOf(state, "CallBare");
}
BENCHMARK(ScriptToBareCFunction);

// The price of the watchdog's count hook on plain Lua code.
void LuaLoopWithWatchdog(benchmark::State& state) {
    LoopOf(state, "Loop");
}
BENCHMARK(LuaLoopWithWatchdog);

// Runs the same loop text as B.Loop in a plain Lua state without a domain, so no hook is set.
void LuaLoopWithoutHook(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, "return function(n) local x = 0 for i = 1, n do x = x + i end return x end");
    // Running the chunk leaves the function it returns on the stack, where luaL_ref picks it up.
    lua_call(L, 0, 1);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, kCallsPerLoop);
        lua_call(L, 1, 0);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
    lua_close(L);
}
BENCHMARK(LuaLoopWithoutHook);

}  // namespace

BENCHMARK_MAIN();
