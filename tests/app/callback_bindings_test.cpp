// Script functions handed to host APIs as the registered callback kinds: engine events of every
// argument kind, comparisons that sort host lists, UI event-context handlers, the toolkit's
// tweener callbacks and a transition's completion and label hooks.

#include "app/callback_bindings.h"

#include <gtest/gtest.h>

#include "app/ui_lua_fixture.h"

namespace {

// Passes Lua functions into host APIs and checks when they run, with which arguments and in what
// order. Scripts append what they see to a list, and Eval joins that list into one string, so a
// single comparison covers calls and order together. A fault in an event listener is logged and
// the other listeners go on, while a fault in a comparison goes back to the script that asked for
// the sort.
class CallbackBindingsTest : public AppTesting::UILuaTest {
protected:
    void SetUp() override {
        UILuaTest::SetUp();
        App::BindCallbackApis(domain);
    }

    std::string Eval(const std::string& code) {
        Script::Value v = domain.Run(code);
        return v.IsNil() ? "nil" : v.AsText();
    }
};

TEST_F(CallbackBindingsTest, EventsOfEveryKindRunTheirListenersGuarded) {
    struct Case {
        const char* event;
        const char* argument;
        const char* expected;
    };
    // Each row gives the event class, the Lua source of its argument and the text that the
    // listeners should record. Vectors are shown by their x, and the event without an argument
    // leaves nothing after the colon.
    for (const Case& c : std::vector<Case>{
             {"Event", "", "b: a:"},
             {"FloatEvent", "0.5", "b:0.5 a:0.5"},
             {"IntEvent", "7", "b:7 a:7"},
             {"StringEvent", "'go'", "b:go a:go"},
             {"Vector2Event", "Engine.Vector2.new(1, 2)", "b:1.0 a:1.0"},
             {"Vector3Event", "{x = 3, y = 0, z = 0}", "b:3.0 a:3.0"},
         }) {
        // The raw string stops just after the opening parenthesis of Invoke, and the next one
        // starts with the closing parenthesis, so the argument lands between them. The listeners
        // go from a, bad, b, a to bad, b, a, then b, a, and end as b, a, bad. Invoke therefore
        // records b before a.
        std::string code = std::string("local e = Engine.Events.") + c.event + R"lua(.New()
            local seen = {}
            local function show(v) return type(v) == "table" and tostring(v.x) or tostring(v or "") end
            local a = function(v) seen[#seen + 1] = "a:" .. show(v) end
            local bad = function() error("listener fault") end
            local b = function(v) seen[#seen + 1] = "b:" .. show(v) end
            e:AddListener(a) e:AddListener(bad) e:AddListener(b) e:AddListener(a)
            e:RemoveListener(a)          -- the first of the two
            e:RemoveListener(bad)
            e:AddListener(bad)
            e:Invoke()lua" +
                           std::string(c.argument) + R"lua()
            local count = e.listenerCount
            e:RemoveAllListeners()
            e:Invoke()lua" +
                           std::string(c.argument) + R"lua()
            return table.concat(seen, " ") .. " " .. count .. " " .. e.listenerCount
        )lua";
        // The count is 3 before RemoveAllListeners, because the faulty listener stays registered,
        // and 0 after it. The second Invoke adds nothing to the recorded text.
        EXPECT_EQ(Eval(code), std::string(c.expected) + " 3 0") << c.event;
    }
    // One fault for each of the six events, since the second Invoke finds no listeners left.
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "listener fault"), 6);
    // A wrong argument type is the caller's mistake, so it is raised to the script instead of
    // being logged like a listener's fault.
    EXPECT_NE(
        Eval("return select(2, pcall(function() Engine.Events.IntEvent.New():Invoke('x') end))")
            .find("integer expected"),
        std::string::npos);
}

TEST_F(CallbackBindingsTest, ComparisonsSortHostListsStably) {
    // By p the order is d (0), a (1), then b and c, which tie at 2 and keep their input order. The
    // integers come out descending because the comparison is reversed. rawequal shows that the
    // sorted list holds the original tables, and items[1] is still "b", so the input list was not
    // reordered.
    EXPECT_EQ(Eval(R"lua(
        local items = {{n = "b", p = 2}, {n = "a", p = 1}, {n = "c", p = 2}, {n = "d", p = 0}}
        local sorted = Corvane.Collections.Sorting.Sort(items, function(x, y) return x.p - y.p end)
        local names = {}
        for i, item in ipairs(sorted) do names[i] = item.n end
        local ints = Corvane.Collections.Sorting.SortIntegers({3, 1, 2},
            function(x, y) return y - x end)
        return table.concat(names) .. " " .. table.concat(ints, ",") .. " " ..
            tostring(rawequal(sorted[1], items[4])) .. " " .. items[1].n
    )lua"),
              "dabc 3,2,1 true b");
    // Three ways a comparison can fail: it throws, it returns something that is not a number, or
    // it is missing. Each must reach the calling script as an error.
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"Corvane.Collections.Sorting.Sort({1, 2}, function() error('cmp fault') end)",
              "cmp fault"},
             {"Corvane.Collections.Sorting.SortIntegers({1, 2}, function() return 'x' end)",
              "wrong kind"},
             {"Corvane.Collections.Sorting.Sort({1, 2}, nil)", "comparison"},
         }) {
        std::string error = Eval("return select(2, pcall(function() " + code + " end))");
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
    }
}

TEST_F(CallbackBindingsTest, UIHandlersTweenersAndTransitionsTakeScriptFunctions) {
    domain.Run(R"lua(
        main = UI.Package.CreateObject("Update", "Main")
        UI.Root.Instance():AddChild(main)
        seen = {}
        local function log(s) seen[#seen + 1] = s end
        local retry = main:GetChild("btn_error")
        retry:OnClick(function(context) log("click " .. context.type .. " " .. context.sender.name) end)
        retry:On("custom", function(context) log("custom " .. context.data) end)
        retry:FireClick()
        retry:DispatchEvent("custom", "payload")

        local bar = main:GetChild("bar")
        bar:TweenValue(80, 0.5):OnComplete(function(t) log("done " .. t.endValue .. " " .. tostring(t.completed)) end)

        local intro = main:GetTransition("intro")
        intro:SetHook("mid", function() log("mid") end)
        intro:Play(function() log("intro played") end)
        log("transitions " .. main.numTransitions .. " " .. tostring(intro.playing) .. " " .. intro.duration)
    )lua");
    // Six steps make 1.5 s, enough for the 0.5 s tween and the 1.0 s transition. The clicks, the
    // custom event and the "transitions" line come first in the list because they are recorded
    // while the script is still running.
    player.StepFrames(6, 0.25f);
    EXPECT_EQ(Eval("return table.concat(seen, '|')"),
              "click click btn_error|custom payload|transitions 1 true 1.0|done 80.0 true|mid|"
              "intro played");
    // Faults in script callbacks may end up in the log instead of failing the call, so any log
    // entry counts as a failure here.
    for (const auto& e : log.Entries())
        ADD_FAILURE() << e.message;
}

}  // namespace
