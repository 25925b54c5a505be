#pragma once
// A running player with a script bridge booted from one module of Lua source, as the boot
// sequence does it (domain first, then the "Game" object), and a way to call the entry type.

#include <gtest/gtest.h>

#include <string>

#include "corvane/bridge/game.h"
#include "platform/engine/engine.h"
#include "platform/script/assembly.h"

namespace SupportTest {

/// Put before a test's module source: the entry type's table `Game` with the entry methods that
/// the support tests do not watch.
inline constexpr const char* kEntryPrelude = R"lua(
local Game = {}
function Game.Awake() end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(paused) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
)lua";

class ScriptGameTest : public ::testing::Test {
protected:
    Engine::LogCapture log;
    Engine::Player player;
    Engine::Ref<Engine::GameObject> gameObject;

    /// Loads `kEntryPrelude` + `source` as the assembly, lets `bind` bind what the scripts use,
    /// and creates the bridge (which runs the entry type's "Awake").
    template <class BindFn>
    void Boot(const char* source, BindFn&& bind) {
        Script::Domain domain = Script::Domain::Create();
        Script::AssemblyModule module{"main", std::string(kEntryPrelude) + source};
        domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
        bind(domain);
        Corvane::Game::appdomain = domain;
        gameObject = Engine::GameObject::Create("Game");
        gameObject->AddComponent<Corvane::Game>();
    }

    void TearDown() override {
        if (gameObject) Engine::Object::DestroyImmediate(gameObject.shared());
        Corvane::Game::appdomain = Script::Domain();
        Corvane::Game::sharedGame.Reset();
    }

    /// Calls `Game.<name>(args...)` and returns its result as text ("" for nothing).
    template <class... A>
    std::string Call(const std::string& name, A... args) {
        auto method = Corvane::Game::appdomain.GetType("OstelProject.Game")
                          .GetMethod(name, static_cast<int>(sizeof...(A)));
        auto call = method.Begin();
        (call.PushValue(Script::Value(args)), ...);
        Script::Value result = call.InvokeForResult();
        return result.IsNil() ? "" : result.AsText();
    }
};

}  // namespace SupportTest
