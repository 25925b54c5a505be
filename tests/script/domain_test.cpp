/*
 * Loads small Lua modules into a script domain and checks what the host sees when it looks up
 * types, calls methods, meets errors and releases the domain. A module returns a table from full
 * type names to class tables; a type handle then yields a method handle by name and argument
 * count, and a call context takes the pushed arguments and runs the function. Open contexts share
 * the domain's one Lua stack, so several tests end by checking that its height is back at 1. A
 * failed load must leave the loaded types as they were, and handles that outlive a released domain
 * must throw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "platform/script/domain.h"
#include "script_fixture.h"
#include "test_objects.h"

namespace {

using namespace ScriptTest;
using Script::Value;

// The functions take no self and write to the Base upvalue directly, so a call made through Game
// still changes Base.awoken. Game gets Awake and Count only through __index, while it overrides
// OnMessage.
const char* kGame = R"lua(
local Base = {}
function Base.Awake() Base.awoken = (Base.awoken or 0) + 1 end
function Base.OnMessage(text) return "base:" .. text end
function Base.Count() return Base.awoken or 0 end
local Game = setmetatable({}, {__index = Base})
function Game.Update() end
function Game.OnMessage(text) return "game:" .. text end
function Game.StartView(id, name, object) end
function Game.Many(first, ...) return select('#', ...) end
Game.notAFunction = 5
return { ["OstelProject.Game"] = Game, ["OstelProject.Base"] = Base }
)lua";

TEST(DomainTypes, LookupByFullNameAndParameterCount) {
    Script::Domain domain = DomainWith({{"Game", kGame}});
    // The names are expected in sorted order, although the module's table lists Game first and Lua
    // promises no iteration order for it.
    EXPECT_EQ(domain.LoadedTypes(),
              (std::vector<std::string>{"OstelProject.Base", "OstelProject.Game"}));
    // "Game" is the module's name. Types are found by the key in the returned table, so the short
    // name gives an empty handle.
    EXPECT_FALSE(domain.GetType("Game"));
    EXPECT_FALSE(domain.GetType("OstelProject.Missing"));
    Script::TypeHandle game = domain.GetType("OstelProject.Game");
    ASSERT_TRUE(game);
    EXPECT_EQ(game.fullName(), "OstelProject.Game");

    struct Case {
        const char* name;
        int count;
        bool found;
    };
    // A fixed function matches on its exact parameter count, a vararg one on its fixed count or
    // more: Many(first, ...) accepts 1 and 4 but not 0. A field that is not a function counts as
    // missing.
    for (Case c : std::vector<Case>{{"Awake", 0, true},  // inherited through __index
                                    {"Awake", 1, false},
                                    {"Update", 0, true},
                                    {"StartView", 3, true},
                                    {"StartView", 2, false},
                                    {"Many", 1, true},  // vararg: at least its fixed parameters
                                    {"Many", 4, true},
                                    {"Many", 0, false},
                                    {"notAFunction", 0, false},
                                    {"Missing", 0, false}}) {
        EXPECT_EQ(static_cast<bool>(game.GetMethod(c.name, c.count)), c.found)
            << c.name << "/" << c.count;
    }
    // The lookup asks for 3 arguments, but the handle reports what the function declares: one
    // fixed parameter plus varargs.
    Script::MethodHandle many = game.GetMethod("Many", 3);
    EXPECT_EQ(many.name(), "OstelProject.Game.Many");
    EXPECT_EQ(many.parameterCount(), 1);
    EXPECT_TRUE(many.isVararg());

    // The override wins over the inherited method; inherited methods run on the base's state.
    auto call = game.GetMethod("OnMessage", 1).Begin();
    EXPECT_EQ(call.PushText("hi").InvokeForResult().AsText(), "game:hi");
    game.GetMethod("Awake", 0).Invoke();
    game.GetMethod("Awake", 0).Invoke();
    // Two Awake calls through Game take Base.awoken from nil to 1 to 2, and Count, fetched from
    // Base itself, reads that same field.
    EXPECT_EQ(Method(domain, "OstelProject.Base", "Count", 0).Begin().InvokeForResult().AsInteger(),
              2);
    // `call` is still in scope here, so this also shows that an invoked context gives its slots
    // back at once and not at its destructor.
    EXPECT_EQ(StackTop(domain), 1);
}

TEST(DomainInvocation, ArgumentsArriveInPushOrderWithTheirTypes) {
    // Describe counts with select('#', ...), so a nil in the middle is not lost. math.type tells
    // integer from float and yields nil for other values, which then fall back to type.
    Script::Domain domain = DomainWith({{"Probe", R"lua(
local Probe = {}
function Probe.Describe(...)
  local out = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    local t = math.type(v) or type(v)
    if t == "table" then
      out[i] = t .. ":" .. #v .. ":" .. tostring(v[1]) .. ":" .. tostring(v.key)
    elseif t == "nil" then
      out[i] = "nil"
    else
      out[i] = t .. ":" .. tostring(v)
    end
  end
  return out
end
function Probe.Same(a, b) return rawequal(a, b) end
return { ["Test.Probe"] = Probe }
)lua"}});
    auto thing = Thing::Make("probe");
    Script::MethodHandle describe = Method(domain, "Test.Probe", "Describe", 9);
    auto call = describe.Begin();
    // The value 1LL << 40 does not fit in 32 bits, so it arrives intact only if PushLong carries
    // the full width.
    call.PushInt(7)
        .PushLong(1LL << 40)
        .PushBool(true)
        .PushNumber(2.5)
        .PushText("abc")
        .PushNil()
        .PushObject(thing)
        .PushValue(Value(Value::Array{1, "two"}))
        .PushValue(Value::MakeTable({{"key", "v"}}));
    EXPECT_EQ(call.argumentCount(), 9);
    Value result = call.InvokeForResult();
    std::vector<std::string> got;
    for (const auto& v : result.AsArray())
        got.push_back(v.AsText());
    // The two tables tell list from map: {1, "two"} has length 2, first element 1 and no `key`,
    // giving "table:2:1:nil", while the keyed one has length 0 and gives "table:0:nil:v".
    EXPECT_EQ(got,
              (std::vector<std::string>{
                  "integer:7", "integer:1099511627776", "boolean:true", "float:2.5", "string:abc",
                  "nil", "userdata:Engine.Object: probe", "table:2:1:nil", "table:0:nil:v"}));

    // One object is one userdata; a destroyed object arrives as nil.
    auto same = Method(domain, "Test.Probe", "Same", 2).Begin();
    // rawequal ignores __eq, so it is true only if both pushes delivered the very same userdata.
    EXPECT_TRUE(same.PushObject(thing).PushObject(thing).InvokeForResult().AsBool());
    // `thing` still refers to the object after this, so the push below exercises a reference whose
    // target is destroyed.
    Engine::Object::DestroyImmediate(thing.shared());
    auto after = describe.Begin();
    EXPECT_EQ(after.PushObject(thing).InvokeForResult().AsArray()[0].AsText(), "nil");
    EXPECT_EQ(StackTop(domain), 1);
}

TEST(DomainInvocation, ContextsMisusedFailCleanly) {
    Script::Domain domain =
        DomainWith({{"G", "local G = {} function G.F(a) return a end return {['T.G'] = G}"}});
    Script::MethodHandle f = Method(domain, "T.G", "F", 1);
    {
        auto outer = f.Begin();
        outer.PushInt(1);
        // Opening a second context on the same stack puts its function and arguments above those
        // of `outer`, which may not touch the stack until `inner` is done.
        auto inner = f.Begin();
        inner.PushInt(2);
        // The outer context is not on top of the stack while the inner one is open.
        EXPECT_THROW(outer.PushInt(5), Engine::InvalidOperationError);
        EXPECT_THROW(outer.Invoke(), Engine::InvalidOperationError);
        // The result 2 shows that the refused calls on `outer` left the arguments of `inner`
        // alone.
        EXPECT_EQ(inner.InvokeForResult().AsInteger(), 2);
        EXPECT_THROW(inner.PushInt(3), Engine::InvalidOperationError);  // invoked already
    }
    {
        auto unused = f.Begin();
        unused.PushInt(1);
    }  // released without invoking
    EXPECT_EQ(StackTop(domain), 1);
    // An empty handle has no domain to ask, so it fails with a null reference error and not with
    // DomainReleasedError.
    EXPECT_THROW(Script::MethodHandle().Begin(), Engine::NullReferenceError);
}

TEST(DomainErrors, ScriptErrorsCarryMessageAndTracebackApart) {
    Script::Domain domain = DomainWith({{"Errors", R"lua(local M = {}
local function explode(what) error("boom: " .. what) end
function M.Fail(what) explode(what) end
function M.Table() error({code = 7}) end
function M.Custom() error(setmetatable({}, {__tostring = function() return "custom text" end})) end
function M.Fine() return "fine" end
return { ["T.M"] = M }
)lua"}});
    try {
        auto call = Method(domain, "T.M", "Fail", 1).Begin();
        call.PushText("x").Invoke();
        FAIL() << "no error";
    } catch (const Script::ScriptError& e) {
        EXPECT_EQ(e.message(), "Errors:2: boom: x");
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(e.traceback().rfind("stack traceback:", 0), 0u) << e.traceback();
        EXPECT_NE(e.traceback().find("Errors:2:"), std::string::npos) << e.traceback();
        EXPECT_NE(e.traceback().find("Errors:3:"), std::string::npos) << e.traceback();
        EXPECT_NE(e.FullText().find("boom: x\nstack traceback:"), std::string::npos);
    }
    // A table without __tostring has no text of its own, so a fixed description takes the
    // message's place; the next case shows __tostring being used.
    EXPECT_EQ(ScriptErrorOf([&] { Method(domain, "T.M", "Table", 0).Invoke(); }),
              "(error object is a table value)");
    EXPECT_EQ(ScriptErrorOf([&] { Method(domain, "T.M", "Custom", 0).Invoke(); }), "custom text");
    // Errors leave nothing behind: the domain goes on.
    for (int i = 0; i < 100; ++i)
        EXPECT_THROW(Method(domain, "T.M", "Table", 0).Invoke(), Script::ScriptError);
    EXPECT_EQ(Method(domain, "T.M", "Fine", 0).Begin().InvokeForResult().AsText(), "fine");
    EXPECT_EQ(StackTop(domain), 1);
    // Source that does not compile is reported with the same exception type as an error at run
    // time.
    EXPECT_THROW(domain.Run("return +"), Script::ScriptError);
}

// Compiles a chunk in a throwaway Lua state and returns its precompiled form, without running it.
// lua_dump works on the function that luaL_loadstring left on top of the stack.
std::string BinaryChunk() {
    lua_State* L = luaL_newstate();
    luaL_loadstring(L, "return { ['Evil.Type'] = {} }");
    std::string out;
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud) {
            // lua_dump may hand over the chunk in several pieces, so each is appended to the
            // string behind `ud`; returning 0 tells it to go on.
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &out, 0);
    lua_close(L);
    return out;
}

TEST(DomainAssembly, ModulesRequireEachOtherAndKeepTheirGlobals) {
    // Game is listed before Base, so its require has to run Base on demand. The require returns
    // Base's whole type table, hence the index by "P.Base".
    Script::Domain domain = DomainWith({
        {"Game", R"lua(
local Base = require("Base")["P.Base"]
local Game = setmetatable({}, {__index = Base})
function Game.Shared() return shared end
return { ["P.Game"] = Game }
)lua"},
        {"Base", R"lua(
shared = "set by Base"
local Base = {}
function Base.Hello() return "hello from base" end
return { ["P.Base"] = Base }
)lua"},
    });
    EXPECT_EQ(Method(domain, "P.Game", "Hello", 0).Begin().InvokeForResult().AsText(),
              "hello from base");
    // `shared` is a global that Base assigns and Game reads, so both modules must run in one
    // common environment.
    EXPECT_EQ(Method(domain, "P.Game", "Shared", 0).Begin().InvokeForResult().AsText(),
              "set by Base");
    // Plain global assignments stay in the assembly's environment.
    EXPECT_TRUE(domain.Run("return shared").IsNil());

    // A later assembly replaces types of the same name.
    domain.LoadAssembly(Assembly(
        {{"V2", "local G = {} function G.Hello() return 'v2' end return {['P.Game'] = G}"}}));
    // The new P.Game has no metatable, so "v2" comes from the replacement itself. P.Base was not
    // redeclared and stays loaded.
    EXPECT_EQ(Method(domain, "P.Game", "Hello", 0).Begin().InvokeForResult().AsText(), "v2");
    EXPECT_EQ(domain.LoadedTypes(), (std::vector<std::string>{"P.Base", "P.Game"}));
}

TEST(DomainAssembly, MalformedAssembliesLeaveTheDomainUnchanged) {
    Script::Domain domain =
        DomainWith({{"Game", "local G = {} function G.Ok() return 1 end return {['A.Game'] = G}"}});
    // This valid module goes first in the multi-module cases. Its global `leak` and its type A.New
    // are the marks that a partly applied load would leave behind.
    const std::string good = "leak = true return { ['A.New'] = {} }";
    Bytes truncated = Assembly({{"M", good}});
    truncated.pop_back();
    // `formatError` selects the exception expected: FormatError when the assembly's bytes cannot
    // be read, ScriptError when a module in it fails to compile, run or return proper types.
    struct Case {
        const char* what;
        Bytes bytes;
        bool formatError;
        const char* message;
    };
    std::vector<Case> cases = {
        {"bad magic", Bytes{'N', 'O', 'P', 'E'}, true, "bad magic"},
        {"truncated", truncated, true, "truncated"},
        {"compile error", Assembly({{"Ok", good}, {"Broken", "return {"}}), false,
         "module 'Broken' does not compile"},
        {"binary chunk", Assembly({{"Ok", good}, {"Bin", BinaryChunk()}}), false,
         "attempt to load a binary chunk"},
        {"runtime error", Assembly({{"Ok", good}, {"Bad", "error('bad module')"}}), false,
         "Bad:1: bad module"},
        {"returns a number", Assembly({{"Ok", good}, {"Num", "return 42"}}), false,
         "module 'Num' must return a table of types, got number"},
        {"non-string key", Assembly({{"Ok", good}, {"Key", "return { {} }"}}), false,
         "returned a number key"},
        {"class is not a table", Assembly({{"Ok", good}, {"Fn", "return { ['A.F'] = print }"}}),
         false, "not a class table"},
        {"same type twice", Assembly({{"Ok", good}, {"Dup", "return { ['A.New'] = {} }"}}), false,
         "declared by modules 'Ok' and 'Dup'"},
        {"circular require",
         Assembly({{"Ok", good}, {"X", "return require('Y')"}, {"Y", "return require('X')"}}),
         false, "circular require"},
        {"missing require", Assembly({{"Ok", good}, {"X", "return require('Nowhere')"}}), false,
         "'Nowhere' is not part of the script assembly"},
        {"endless module", Assembly({{"Ok", good}, {"Loop", "while true do end"}}), false,
         "instruction budget"},
    };
    // Without a limit the "endless module" case would hang the test, since its loop has no other
    // way out.
    domain.SetInstructionBudget(1'000'000);
    for (const auto& c : cases) {
        try {
            domain.LoadAssembly(c.bytes);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const Engine::FormatError& e) {
            EXPECT_TRUE(c.formatError) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        } catch (const Script::ScriptError& e) {
            EXPECT_FALSE(c.formatError) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The same domain serves all the cases, so these checks run after each one to pin a
        // leftover on the case that caused it.
        EXPECT_EQ(domain.LoadedTypes(), (std::vector<std::string>{"A.Game"})) << c.what;
        EXPECT_TRUE(domain.Run("return leak").IsNil()) << c.what;
        EXPECT_EQ(StackTop(domain), 1) << c.what;
    }
    EXPECT_EQ(Method(domain, "A.Game", "Ok", 0).Begin().InvokeForResult().AsInteger(), 1);
}

struct Host {};

TEST(DomainRelease, StaleHandlesFailClearly) {
    Script::Domain domain = DomainWith({{"G", R"lua(
local G = {}
function G.F() return 1 end
function G.Make() return function() end end
return {['T.G'] = G}
)lua"}});
    Script::TypeHandle type = domain.GetType("T.G");
    Script::MethodHandle f = Method(domain, "T.G", "F", 0);
    Script::ScriptRef ref = type.AsRef();
    EXPECT_TRUE(ref.IsAlive());
    auto open = f.Begin();
    // Copies share one state: releasing through `domain` also empties `copy`, and the calls on
    // `copy` below throw.
    Script::Domain copy = domain;
    domain.Release();
    EXPECT_FALSE(domain);
    EXPECT_FALSE(copy);
    EXPECT_FALSE(ref.IsAlive());
    EXPECT_THROW(open.PushInt(1), Script::DomainReleasedError);
    // Releasing a context whose domain is already gone must not throw, as an exception here would
    // fail the test.
    open.Release();
    EXPECT_THROW(f.Begin(), Script::DomainReleasedError);
    EXPECT_THROW(f.Invoke(), Script::DomainReleasedError);
    EXPECT_THROW(type.GetMethod("F", 0), Script::DomainReleasedError);
    EXPECT_THROW(copy.GetType("T.G"), Script::DomainReleasedError);
    EXPECT_THROW(copy.LoadAssembly(Assembly({})), Script::DomainReleasedError);
    // A default-constructed Domain has no state and reports the same error as a released one.
    EXPECT_THROW(Script::Domain().Run("return 1"), Script::DomainReleasedError);
    domain.Release();  // twice is fine

    // Dropping the last Domain copy closes the state too; handles do not keep it open.
    Script::MethodHandle orphan;
    {
        Script::Domain scoped =
            DomainWith({{"G", "local G = {} function G.F() end return {['T.G'] = G}"}});
        // The method handle is moved out of the scope that owns the domain, so it is all that
        // remains when `scoped` is destroyed.
        orphan = Method(scoped, "T.G", "F", 0);
    }
    EXPECT_THROW(orphan.Invoke(), Script::DomainReleasedError);
}

// The script releases the domain it is running in, in three ways: it returns a value, which is
// dropped in favour of the exception; it loops without calling the host again; or it wraps the
// release in pcall forever, which would swallow an ordinary error.
TEST(DomainRelease, ReleaseDuringACallTakesEffectWhenTheCallReturns) {
    for (const char* name : {"ReleaseAndReturn", "ReleaseAndLoop", "ReleaseAndCatch"}) {
        Script::Domain domain =
            DomainWith({{"G", R"lua(
local G = {}
function G.ReleaseAndReturn() Host.Release() return 1 end
function G.ReleaseAndLoop() Host.Release() while true do end end
function G.ReleaseAndCatch() while true do pcall(Host.Release) end end
return {['T.G'] = G}
)lua"}},
                       Script::DomainOptions{0, 0});  // no budget: only the release stops the loops
        // Binding after the load works because the functions look up Host when they are called.
        // The lambda captures by reference, so `domain` must outlive the call below.
        Script::Bind<Host>(domain, "Host").Static("Release", [&domain] { domain.Release(); });
        Script::MethodHandle m = Method(domain, "T.G", name, 0);
        EXPECT_THROW(m.Invoke(), Script::DomainReleasedError) << name;
        EXPECT_FALSE(domain) << name;
    }
}

}  // namespace
