// The scripts' side of the bridge: guarded calls through `Game.Invoke` and `Chief.Invoke`, the
// domain behind `Game.appdomain`, and components found through a view.

#include "corvane/bridge/bridge_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/bridge/game.h"
#include "corvane/bridge/view.h"
#include "platform/engine/engine.h"
#include "platform/script/assembly.h"
#include "platform/script/engine_bindings.h"

namespace {

using Corvane::Game;

// `Run` compiles its text with `load`, so a chunk sees globals but none of the locals here;
// `Game.log` is exported for that reason, as `seen` itself is out of reach. `Dump` starts a new
// list, so a second call reports only what came later.
const char* kSource = R"lua(
local Game = {}
local seen = {}
local function log(s) seen[#seen + 1] = s end
function Game.Awake() end
function Game.Update() end
function Game.OnDestroy() end
function Game.OnApplicationPause(p) end
function Game.StartView(id, name, object) end
function Game.CloseView(id, name) end
function Game.OnGlobalException(eType, eData) log("global " .. eData .. ": " .. eType) end
function Game.Run(code) return load(code)() end
function Game.Dump()
    local s = table.concat(seen, "|")
    seen = {}
    return s
end
Game.log = log
return { ["OstelProject.Game"] = Game }
)lua";

// Boots a domain with the engine and bridge bindings and one live bridge, so a test can pass
// script text to `Run` and compare the printed result.
class BridgeBindingsTest : public ::testing::Test {
protected:
    Engine::LogCapture log;
    Engine::Player player;
    Engine::Ref<Engine::GameObject> gameObject;

    void SetUp() override {
        Script::Domain domain = Script::Domain::Create();
        Script::BindEngine(domain);
        Corvane::BindBridge(domain);
        Script::AssemblyModule module{"main", kSource};
        domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
        // The domain has to be in the static before `AddComponent`, because the bridge calls the
        // script's `Awake` while it is being created.
        Game::appdomain = domain;
        gameObject = Engine::GameObject::Create("Game");
        gameObject->AddComponent<Game>();
        // `G` is a global on purpose: each `Run` is a chunk of its own, and a local would be gone
        // by the next one.
        Run("G = Corvane.Game.appdomain:GetType('OstelProject.Game')");
    }

    // The bridge goes first, while its domain is still there to receive `OnDestroy`. The statics
    // outlive the fixture, so they are emptied for the next test.
    void TearDown() override {
        if (gameObject) Engine::Object::DestroyImmediate(gameObject.shared());
        Game::appdomain = Script::Domain();
        Game::sharedGame.Reset();
    }

    // Runs `code` inside the assembly's environment (through the entry type) and returns its
    // result as text.
    std::string Run(const std::string& code) {
        auto call = Game::appdomain.GetType("OstelProject.Game").GetMethod("Run", 1).Begin();
        call.PushText(code);
        Script::Value v = call.InvokeForResult();
        // `ToString` puts text in quotes, which is why the tests expect `'after'` and not `after`.
        // A chunk that returns nothing gives a bare `nil`.
        return v.IsNil() ? "nil" : v.ToString();
    }
};

TEST_F(BridgeBindingsTest, GameInvokeIsTheGuardedCallWithArgumentsAndTag) {
    EXPECT_EQ(Run("local g = Corvane.Game.sharedGame\n"
                  "g:Invoke(function() G.log('plain') end)\n"
                  "g:Invoke(function(a, b, t) G.log(a .. b .. t.k) end, '', {1, 'x', {k = 'v'}})\n"
                  "g:Invoke(function() error('boom') end, 'shop')\n"
                  "g:Invoke(function() error('quiet') end)\n"
                  "return 'after'"),
              "'after'");
    std::string calls = Run("return G.Dump()");
    // The 24 characters are the opening quote, the 10 of `plain|1xv|` and the 13 of `global shop:
    // `. The error text after them starts with a script position, so it is not compared whole.
    EXPECT_EQ(calls.substr(0, 24), "'plain|1xv|global shop: ");
    // The closing quote matters: `boom` must be the last entry, so the untagged `quiet` failure
    // did not reach `OnGlobalException`.
    EXPECT_NE(calls.find("boom'"), std::string::npos) << calls;
    EXPECT_EQ(log.Count(Engine::LogLevel::Error), 2);  // both failures are logged, none escapes

    // `pcall` gets the method and its object separately, and `select(2, ...)` drops the status to
    // leave the error message.
    EXPECT_NE(Run("return select(2, pcall(Corvane.Game.sharedGame.Invoke, "
                  "Corvane.Game.sharedGame, 42))")
                  .find("a function expected, got number"),
              std::string::npos);
}

// The table `box` is changed by the callee and read afterwards, which shows that the argument
// itself is passed on and not a copy.
TEST_F(BridgeBindingsTest, ChiefInvokeLogsAndSwallows) {
    EXPECT_EQ(Run("Corvane.Chief.Invoke(nil)\n"
                  "local box = {}\n"
                  "Corvane.Chief.Invoke(function(t) t.seen = true end, box)\n"
                  "Corvane.Chief.Invoke(function() error('first') end)\n"
                  "Corvane.Chief.Invoke(function(v) error('second') end, 'data')\n"
                  "return tostring(box.seen)"),
              "'true'");
    std::vector<std::string> errors;
    for (const auto& entry : log.Entries())
        if (entry.level == Engine::LogLevel::Error) errors.push_back(entry.message);
    // Two failing calls give two entries each, a heading and then the error. That accounts for all
    // four, so `Invoke(nil)` logged nothing.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "Invoke(0) ERROR!");
    EXPECT_EQ(errors[2], "Invoke(1) ERROR!\n'data'");
    EXPECT_NE(errors[3].find("second"), std::string::npos);
}

TEST_F(BridgeBindingsTest, AppDomainShowsTheLoadedAssemblyWhileTheBridgeLives) {
    EXPECT_EQ(Run("local d = Corvane.Game.appdomain\n"
                  "return tostring(d:GetType('OstelProject.Game') == G) .. ' ' .."
                  " table.concat(d:LoadedTypes(), ',') .. ' ' .. tostring(d:GetType('No.Such'))"
                  " .. ' ' .. tostring(d.memoryUsed > 0)"),
              "'true OstelProject.Game nil true'");
    // This second handle keeps the domain observable after the bridge's destruction has cleared
    // the static.
    Script::Domain domain = Game::appdomain;
    Engine::Object::DestroyImmediate(gameObject.shared());
    // With the reference empty, `TearDown` skips its own destruction.
    gameObject.Reset();
    EXPECT_TRUE(domain.IsReleased());
    EXPECT_FALSE(Game::appdomain);
}

TEST_F(BridgeBindingsTest, GetViewComponentFindsTheComponentOfANamedObject) {
    auto root = Engine::GameObject::Create("Shop");
    auto view = root->AddComponent<Corvane::View>();
    auto icon = Engine::GameObject::Create("icon");
    icon->transform()->SetParent(root->transform(), false);
    auto animator = icon->AddComponent<Engine::Animator>();
    Engine::GameObject::Create("plain")->transform()->SetParent(root->transform(), false);

    Run("V = Engine.GameObject.Find('/Shop'):GetComponent(Corvane.View)");
    EXPECT_EQ(Run("return tostring(V:GetViewComponent(Engine.Animator, 'icon') =="
                  " V:GetViewObject('icon'):GetComponent(Engine.Animator))"),
              "'true'");
    EXPECT_EQ(Run("return tostring(V:GetViewComponent(Engine.Component, 'icon'))"),
              "'Engine.Transform: icon'");  // a base class finds the first component of its kind
    EXPECT_EQ(Run("return tostring(V:GetViewComponent(Engine.Animator, 'plain')) .. ' ' .."
                  " tostring(V:GetViewComponent(Engine.Animator, 'missing'))"),
              "'nil nil'");
    // `Corvane.Chief` is a bound type but no component, so the call raises an error, where a
    // missing object or component just gives nil.
    EXPECT_NE(Run("return select(2, pcall(V.GetViewComponent, V, Corvane.Chief, 'icon'))")
                  .find("Corvane.Chief is not a component type"),
              std::string::npos);
    (void)animator;
}

}  // namespace
