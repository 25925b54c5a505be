/*
 * Supplies the script and the fixture with which bridge tests observe what reaches the scripts.
 * Each forwarded call becomes one text entry, and `Calls` returns the entries joined with `|` and
 * empties the record. `Boot` is not part of any `SetUp`, so a test chooses its options or runs
 * without a domain. `Awake` is recorded during `Boot`, so a test that looks at later calls first
 * discards that entry with a `Calls()`.
 */
#pragma once
// A script assembly whose entry type records every call, and a fixture that boots it the way the
// boot sequence does (domain first, then the "Game" object with the bridge).

#include <gtest/gtest.h>

#include <string>

#include "corvane/bridge/game.h"
#include "platform/engine/engine.h"
#include "platform/script/assembly.h"

namespace BridgeTest {

/// Entry type with "Awake" inherited from a base class; no "OnMessage" unless added.
inline const char* kRecorderSource = R"lua(
local calls = {}
local function log(s) calls[#calls + 1] = s end

local Base = {}
function Base.Awake() log("Awake") end

local Game = setmetatable({}, { __index = Base })
function Game.Update() log("Update") end
function Game.OnDestroy() log("OnDestroy") end
function Game.OnApplicationPause(paused) log("Pause " .. tostring(paused)) end
function Game.StartView(id, name, object)
    log("StartView " .. math.type(id) .. " " .. id .. " " .. name .. " " .. tostring(object ~= nil))
    if name == "bad" then error("view failed") end
end
function Game.CloseView(id, name) log("CloseView " .. id .. " " .. name) end
function Game.OnGlobalException(eType, eData)
    log("Global " .. eData .. " " .. eType)
    if eData == "bad" then error("handler failed too") end
end
function Game.OnEvent(eType, eData)
    log("Event " .. eType .. " " .. tostring(eData[1] ~= nil) .. " " .. eData[2] .. " " .. eData[3])
end
--MESSAGE--
function Game.Dump()
    local s = table.concat(calls, "|")
    calls = {}
    return s
end
return { ["OstelProject.Game"] = Game, ["OstelProject.Base"] = Base }
)lua";

// Swaps the 11 characters of `--MESSAGE--` for an `OnMessage` function or for nothing. The marker
// must stay in the source, since the result of `find` is used unchecked.
inline std::string RecorderSource(bool withOnMessage) {
    std::string source = kRecorderSource;
    auto at = source.find("--MESSAGE--");
    source.replace(
        at, 11, withOnMessage ? "function Game.OnMessage(json) log(\"Message \" .. json) end" : "");
    return source;
}

class BridgeFixture : public ::testing::Test {
protected:
    Engine::LogCapture log;
    Engine::Player player;
    Engine::Ref<Engine::GameObject> gameObject;
    Engine::Ref<Corvane::Game> game;

    // The assembly always defines `OstelProject.Game`, so any other `project` makes the bridge
    // look for an entry type that is not there.
    void Boot(bool withOnMessage = false, const std::string& project = "OstelProject") {
        Script::Domain domain = Script::Domain::Create();
        Script::AssemblyModule module{"main", RecorderSource(withOnMessage)};
        domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
        // Both statics are set before `AddComponent`, because the bridge already needs them when
        // `Awake` runs inside it.
        Corvane::Game::appdomain = domain;
        Corvane::Game::project = project;
        gameObject = Engine::GameObject::Create("Game");
        game = gameObject->AddComponent<Corvane::Game>();
    }

    /// The calls the scripts recorded since the last look.
    std::string Calls() {
        // Destroying the bridge clears the domain. The marker text keeps that case apart from an
        // empty record.
        if (!Corvane::Game::appdomain) return "<no domain>";
        auto type = Corvane::Game::appdomain.GetType("OstelProject.Game");
        return type.GetMethod("Dump", 0).Begin().InvokeForResult().AsText();
    }

    void TearDown() override {
        if (gameObject) Engine::Object::DestroyImmediate(gameObject.shared());
        Corvane::Game::appdomain = Script::Domain();
        // Without the reset the static would go on holding the destroyed bridge.
        Corvane::Game::sharedGame.Reset();
        Corvane::Game::project = "OstelProject";
    }
};

}  // namespace BridgeTest
