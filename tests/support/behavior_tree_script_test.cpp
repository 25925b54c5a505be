// Behaviour trees driven by a real script assembly: the scripts build trees from XML text, fill
// and empty the blackboard, answer action events (inside the delivery or later) and read what a
// tree holds.

#include <gtest/gtest.h>

#include "corvane/bridge/game.h"
#include "corvane/support/behavior_tree.h"
#include "corvane/support/behavior_tree_bindings.h"
#include "platform/engine/engine.h"
#include "platform/script/assembly.h"
#include "platform/script/bind.h"
#include "script_game.h"

namespace {

using Corvane::Game;
using Corvane::Support::BehaviorTree;

// The entry type: every event is recorded; an action whose id names an answer in `answers` is
// answered inside the delivery.
const char* kSource = R"lua(
local events = {}
local answers = {}
local rebuilds = {}
local trees = {}
local worker

function Game.OnEvent(eType, eData)
    events[#events + 1] = string.format("%s:%s,%s,%s", trees[eType] and "worker" or eType,
        tostring(eData[1]), tostring(eData[2]), tostring(eData[3]))
    local answer = answers[eData[2]]
    if answer ~= nil then trees[eType]:Callback(answer) end
    local rebuild = rebuilds[eData[2]]
    if rebuild then trees[eType]:Init(rebuild) end
end

-- Builds the worker tree; returns "ok" or the error text.
function Game.Build(xml)
    if not worker then
        worker = Test.Scene.AddTree("Worker")
        worker.interval = 0
        trees[Test.Scene.IdOf(worker)] = worker
    end
    local ok, err = pcall(worker.Init, worker, xml)
    return ok and "ok" or tostring(err)
end

function Game.Answer(id, ok) answers[id] = ok end
function Game.RebuildOn(id, xml) rebuilds[id] = xml end
function Game.Tick() worker:Tick() end
function Game.Callback(ok) worker:Callback(ok) end
function Game.Data() return tostring(worker:GetData()) end
function Game.Push(key, condition) worker:GetSharedContext():Push(key, condition) end
function Game.PushWithoutKey()
    local ok, err = pcall(function() worker:GetSharedContext():Push(nil, "idle") end)
    return tostring(ok) .. " " .. tostring(err)
end
function Game.ResetBoard() worker:GetSharedContext():Reset() end
function Game.OwnBoard()
    local board = Corvane.Support.SharedContext.New()
    board:Push("own", "idle")
    worker.sharedContext = board
    return tostring(worker.sharedContext == board)
end
-- Fills the worker's board and walks it the way a script would; the entry "crate" stays in
-- `held` for later probes.
local held
function Game.Blackboard()
    local board = worker:GetSharedContext()
    board:Reset()
    board:Push("crate", "idle")
    board:Push("barrel", "idle")
    held = board:Pull("idle")
    local out = {tostring(held), held:ToString(), held.key, held.condition,
        tostring(held:Test("idle")), tostring(held:Test("done")), tostring(held:Test(nil))}
    held:SetCondition("done")
    out[#out + 1] = board:Pull("idle"):ToString()
    out[#out + 1] = tostring(board:Pull("missing"))
    out[#out + 1] = tostring(board:Pull("done") == held)
    held:SetCondition("idle")
    return table.concat(out, ",")
end
function Game.Held()
    return string.format("%s %s %s", tostring(held:Test("idle")), tostring(held:IsUsed()),
        tostring(worker:GetSharedContext():Pull("idle")))
end
function Game.Events()
    local s = table.concat(events, "|")
    events = {}
    return s
end
return { ["OstelProject.Game"] = Game }
)lua";

// The worker: take an idle entry, have the scripts move it, give it back as done.
std::string Xml(const std::string& body =
                    "<Repeater><Sequences><Pull id='idle'/><Action id='move' value='to-dock'/>"
                    "<Push id='done'/></Sequences></Repeater>") {
    return "<BehaviourTree>" + body + "</BehaviourTree>";
}

class BehaviorTreeScriptTest : public SupportTest::ScriptGameTest {
protected:
    void SetUp() override {
        Boot(kSource, [](Script::Domain& domain) {
            Corvane::Support::BindBehaviorTrees(domain);
            struct Scene {};
            Script::Bind<Scene>(domain, "Test.Scene")
                .Static("AddTree",
                        [](const std::string& name) {
                            return Engine::GameObject::Create(name)->AddComponent<BehaviorTree>();
                        })
                .Static("IdOf", [](Engine::Ref<BehaviorTree> tree) {
                    return std::to_string(tree->gameObject()->GetInstanceID());
                });
        });
    }
};

TEST_F(BehaviorTreeScriptTest, ScriptsRunAWorkerLoopThroughEventsAndCallbacks) {
    ASSERT_EQ(Call("Build", Xml()), "ok");
    Call("Push", "crate", "idle");
    Call("Push", "barrel", "idle");

    Call("Tick");
    EXPECT_EQ(Call("Events"), "worker:nil,move,to-dock");
    EXPECT_EQ(Call("Data"), "crate");
    Call("Tick");  // still in progress: no second event
    EXPECT_EQ(Call("Events"), "");
    Call("Callback", true);
    Call("Tick");  // the push releases the crate as "done"; the repeater begins again
    EXPECT_EQ(Call("Data"), "nil");
    Call("Tick");
    EXPECT_EQ(Call("Data"), "barrel");
    EXPECT_EQ(Call("Events"), "worker:nil,move,to-dock");

    // Answered inside the delivery, the action ends in the same tick: pull, move and push run in
    // one tick per entry.
    Call("Answer", "move", true);
    Call("Callback", false);  // the barrel's move failed; the reset frees it, still idle
    Call("Tick");
    Call("Tick");
    EXPECT_EQ(Call("Events"), "worker:nil,move,to-dock");
    EXPECT_EQ(Call("Data"), "nil");
    Call("Tick");  // nothing idle is left: the pull fails
    EXPECT_EQ(Call("Events"), "");

    // The scripts move an entry back and empty the board.
    Call("Push", "crate", "idle");
    Call("Tick");
    EXPECT_EQ(Call("Events"), "worker:nil,move,to-dock");
    Call("Answer", "move", false);
    Call("Push", "crate", "idle");
    Call("ResetBoard");
    Call("Tick");
    EXPECT_EQ(Call("Events"), "");
    EXPECT_EQ(Call("PushWithoutKey").rfind("false ", 0), 0u);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error), 0);
}

TEST_F(BehaviorTreeScriptTest, ScriptsSeeInitErrorsAndAbsentActionData) {
    ASSERT_EQ(Call("Build", Xml("<Action/>")), "ok");
    Call("Tick");
    EXPECT_EQ(Call("Events"), "worker:nil,nil,nil");  // no attributes: both data elements empty

    std::string error = Call("Build", std::string("<BehaviourTree><Repeater>"));
    EXPECT_NE(error.find("not well-formed XML"), std::string::npos) << error;
    error = Call("Build", Xml("<Repeater/>"));
    EXPECT_NE(error.find("\"Repeater\" at offset 16 has no child node"), std::string::npos)
        << error;

    // The scripts may give a tree a blackboard of their own.
    ASSERT_EQ(Call("Build", Xml("<Pull id='idle'/>")), "ok");
    EXPECT_EQ(Call("OwnBoard"), "true");
    ASSERT_EQ(Call("Build", Xml("<Pull id='idle'/>")), "ok");
    Call("Tick");
    EXPECT_EQ(Call("Data"), "own");
}

TEST_F(BehaviorTreeScriptTest, ScriptsPullTestAndMoveBlackboardEntries) {
    ASSERT_EQ(Call("Build", Xml("<Pull id='idle'/>")), "ok");
    EXPECT_EQ(
        Call("Blackboard"),
        "Corvane.Support.SharedData: crate,crate,crate,idle,true,false,false,barrel,nil,true");
    EXPECT_EQ(Call("Held"), "true false Corvane.Support.SharedData: crate");

    // Once the tree holds the entry, the scripts' test and pull no longer see it as free.
    Call("Tick");
    EXPECT_EQ(Call("Data"), "crate");
    EXPECT_EQ(Call("Held"), "false true Corvane.Support.SharedData: barrel");
}

TEST_F(BehaviorTreeScriptTest, ScriptsMayRebuildTheTreeFromInsideAnActionEvent) {
    ASSERT_EQ(
        Call("Build", Xml("<Sequences><Action id='rebuild'/><Action id='stale'/></Sequences>")),
        "ok");
    Call("RebuildOn", "rebuild", Xml("<Sequences><Action id='fresh'/></Sequences>"));
    auto tree = Engine::GameObject::Find("/Worker")->GetComponent<BehaviorTree>();
    auto old = tree->root;
    Call("Tick");  // the old tree finishes its tick on its own nodes
    EXPECT_NE(tree->root, old);
    old.reset();
    Call("Tick");
    EXPECT_EQ(Call("Events"), "worker:nil,rebuild,nil|worker:nil,fresh,nil");
}

}  // namespace
