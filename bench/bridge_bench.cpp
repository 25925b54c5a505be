// One guarded "Update" through the script bridge (Game::Invoke: domain test, context, push
// nothing, invoke, release), next to a bare lua_pcall of the same function with the traceback
// handler at a fixed stack slot. The sizes are the function's own work: 0, 10 and 100 table
// writes per call (the empty call is where the bridge's share is largest).

#include <benchmark/benchmark.h>

#include <string>

#include "corvane/bridge/game.h"
#include "platform/engine/engine.h"
#include "platform/script/assembly.h"
#include "platform/script/detail/state.h"
#include "support/pair.h"

namespace {

std::string Entry(std::int64_t writes) {
    return R"lua(
local Game = {}
local slots = {}
function Game.Awake() end
function Game.Update()
    for i = 1, )lua" +
           std::to_string(writes) + R"lua( do slots[i] = i end
end
function Game.OnDestroy() end
function Game.OnApplicationPause(p) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
return { ["OstelProject.Game"] = Game }
)lua";
}

struct Booted {
    Engine::Player player;
    Engine::Ref<Corvane::Game> game;
    Script::MethodHandle update;
    lua_State* L = nullptr;
    int handler = 0, ref = LUA_NOREF;

    explicit Booted(std::int64_t writes) {
        Script::Domain domain = Script::Domain::Create();
        const std::string entry = Entry(writes);
        Script::AssemblyModule module{"main", entry};
        domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
        Corvane::Game::appdomain = domain;
        game = Engine::GameObject::Create("Game")->AddComponent<Corvane::Game>();
        update = domain.GetType("OstelProject.Game").GetMethod("Update", 0);
        // The bare side: the same function from the same type table, called with lua_pcall.
        auto& st = Script::detail::Access::State(Corvane::Game::appdomain);
        L = st.L;
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        handler = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, st.typesRef);
        lua_getfield(L, -1, "OstelProject.Game");
        lua_getfield(L, -1, "Update");
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 2);
    }
    ~Booted() {
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        lua_settop(L, handler - 1);
        Engine::Object::DestroyImmediate(game->gameObject()->shared_from_this());
        Corvane::Game::sharedGame.Reset();
    }
    void Bare() const {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(L, 0, 0, handler) != LUA_OK) lua_pop(L, 1);
    }
};

void Register() {
    BenchSupport::RegisterPair("GuardedUpdate", {0, 10, 100}, [](std::int64_t writes) {
        auto b = std::make_shared<Booted>(writes);
        return BenchSupport::Sides{BenchSupport::PerCall([b] { b->game->Invoke(b->update); }),
                                   BenchSupport::PerCall([b] { b->Bare(); })};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
