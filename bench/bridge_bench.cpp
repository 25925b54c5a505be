// One guarded "Update" through the script bridge (Game::Invoke: domain test, context, push
// nothing, invoke, release), next to a bare lua_pcall of the same empty function with the
// traceback handler at a fixed stack slot.

#include <benchmark/benchmark.h>

#include "corvane/bridge/game.h"
#include "platform/engine/engine.h"
#include "platform/script/assembly.h"
#include "platform/script/detail/state.h"

namespace {

// The functions are empty, so what the benchmarks time is the call machinery around them. The key
// "OstelProject.Game" must match the name that both the bridge lookup and the raw Lua lookup below
// use.
const char* kEntry = R"lua(
local Game = {}
function Game.Awake() end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(p) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";

struct Booted {
    Engine::Player player;
    Engine::Ref<Corvane::Game> game;
    Script::MethodHandle update;
    // The domain goes into the static Game::appdomain before the component is added, so it is in
    // place for anything the component runs on creation. The method handle is resolved once here,
    // which keeps the lookup out of the timed loop.
    Booted() {
        Script::Domain domain = Script::Domain::Create();
        Script::AssemblyModule module{"main", kEntry};
        domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
        Corvane::Game::appdomain = domain;
        game = Engine::GameObject::Create("Game")->AddComponent<Corvane::Game>();
        update = domain.GetType("OstelProject.Game").GetMethod("Update", 0);
    }
    // The body runs before the members are destroyed, so the player still exists while the game
    // object goes. Resetting the static reference lets the next Booted start without the old game.
    ~Booted() {
        Engine::Object::DestroyImmediate(game->gameObject()->shared_from_this());
        Corvane::Game::sharedGame.Reset();
    }
};

void GuardedUpdateThroughBridge(benchmark::State& state) {
    Booted booted;
    for (auto _ : state)
        booted.game->Invoke(booted.update);
}
BENCHMARK(GuardedUpdateThroughBridge);

void BarePcallOfUpdate(benchmark::State& state) {
    Booted booted;
    auto& st = Script::detail::Access::State(Corvane::Game::appdomain);
    lua_State* L = st.L;
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    int handler = lua_gettop(L);
    // luaL_ref pops the function, which leaves the types table and the Game table for the pop of
    // two.
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.typesRef);
    lua_getfield(L, -1, "OstelProject.Game");
    lua_getfield(L, -1, "Update");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 2);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        // A failed call leaves one message on the stack; popping it keeps the handler's index
        // right for the next iteration.
        if (lua_pcall(L, 0, 0, handler) != LUA_OK) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_settop(L, handler - 1);
}
BENCHMARK(BarePcallOfUpdate);

}  // namespace

BENCHMARK_MAIN();
