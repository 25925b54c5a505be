/*
 * Checks what script code in a domain cannot do: reach the system, load bytecode, alter shared
 * metatables, install finalizers, or run and allocate without bound. Each test makes its own
 * domain, so an aborted script cannot affect another test. Two limits are given at creation, an
 * instruction budget and a memory limit in bytes, and zero turns either off. Several tests go on
 * using the domain after a failure, because a stopped script must leave it in working order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "platform/script/domain.h"
#include "script_fixture.h"

namespace {

using namespace ScriptTest;

TEST(Sandbox, DangerousLibrariesAreOutOfReach) {
    Script::Domain domain = Script::Domain::Create();
    // Each expression has to evaluate to nil without raising an error. Some take a detour to the
    // same function, such as reaching dump through a string value, or io through a chunk compiled
    // by load.
    for (const char* expr : {"io",
                             "os.execute",
                             "os.getenv",
                             "os.remove",
                             "os.rename",
                             "os.exit",
                             "os.tmpname",
                             "os.date",
                             "dofile",
                             "loadfile",
                             "require",
                             "package",
                             "string.dump",
                             "('').dump",
                             "(getmetatable('').__index or {}).dump",
                             "debug.getinfo",
                             "debug.sethook",
                             "debug.getregistry",
                             "debug.getupvalue",
                             "debug.setmetatable",
                             "load('return io')()"}) {
        EXPECT_TRUE(domain.Run(std::string("return ") + expr).IsNil()) << expr;
    }
    for (const char* expr :
         {"type(os.time())", "type(os.clock())", "type(debug.traceback())", "type(string.rep)",
          "type(table.concat)", "type(math.floor)", "type(utf8.char)", "type(coroutine.wrap)"}) {
        // type() of something absent is the text "nil", and calling an absent function would raise
        // an error, so both ways of losing a harmless function are noticed.
        EXPECT_NE(domain.Run(std::string("return ") + expr).AsText(), "nil") << expr;
    }
    EXPECT_EQ(domain.Run("return load('return 1 + 1')()").AsInteger(), 2);
}

TEST(Sandbox, BinaryChunksAreRefusedInEveryMode) {
    // The bytecode is produced in a plain Lua state, because scripts in a domain have no
    // string.dump to make it with.
    lua_State* L = luaL_newstate();
    luaL_loadstring(L, "return 'escaped'");
    std::string bytecode;
    lua_dump(
        L,
        [](lua_State*, const void* p, size_t n, void* ud) {
            // lua_dump may deliver the chunk in several pieces, so they are appended. Returning 0
            // tells it to continue.
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
            return 0;
        },
        &bytecode, 0);
    lua_close(L);

    // Try feeds the same bytes to load as a string in three modes, then through a reader function
    // with the default mode. The reader hands them out once and then returns nil to mark the end.
    Script::Domain domain = DomainWith({{"Probe", R"lua(
local P = {}
function P.Try(bytes)
  local results = {}
  for _, mode in ipairs({"b", "bt", "t"}) do
    local f, err = load(bytes, "chunk", mode)
    results[#results + 1] = f and "loaded" or err
  end
  local served = false
  local f, err = load(function() if served then return nil end served = true return bytes end)
  results[#results + 1] = f and "loaded" or err
  return results
end
return { ["T.P"] = P }
)lua"}});
    auto call = Method(domain, "T.P", "Try", 1).Begin();
    Script::Value results = call.PushText(bytecode).InvokeForResult();
    // The size is asserted first, since the loop below would pass without checking anything if the
    // list were empty.
    ASSERT_EQ(results.AsArray().size(), 4u);
    for (const auto& r : results.AsArray())
        EXPECT_NE(r.AsText().find("attempt to load a binary chunk"), std::string::npos)
            << r.AsText();
}

TEST(Sandbox, SharedMetatablesCannotBeChanged) {
    Script::Domain domain = DomainWith({{"A", R"lua(
local A = {}
function A.Poison()
  local ok = pcall(function() getmetatable("").__index = { upper = function() return "pwned" end } end)
  local env = pcall(function() getmetatable(_ENV).__index = {} end)
  return tostring(ok) .. " " .. tostring(env) .. " " .. tostring(getmetatable(""))
end
return { ["T.A"] = A }
)lua"},
                                        {"B", R"lua(
local B = {}
function B.Use() return ("abc"):upper() .. " " .. type(string) end
return { ["T.B"] = B }
)lua"}});
    // Poison must run before Use, so that any damage it did to the shared string metatable would
    // show in the other module. getmetatable("") yields the text "string" and not the real table,
    // so there is nothing to assign into.
    EXPECT_EQ(Method(domain, "T.A", "Poison", 0).Begin().InvokeForResult().AsText(),
              "false false string");
    EXPECT_EQ(Method(domain, "T.B", "Use", 0).Begin().InvokeForResult().AsText(), "ABC table");
    EXPECT_THROW(domain.Run("setmetatable(getmetatable(''), nil)"), Script::ScriptError);
}

TEST(Watchdog, FinalizersThatNeverReturnCannotBeMade) {
    // Lua runs finalizers with hooks off: such a loop would freeze the frame loop for good.
    Script::Domain domain = Script::Domain::Create(Script::DomainOptions{200'000, 0});
    // Lua marks an object for finalization when setmetatable finds a __gc field, so that is the
    // moment to refuse it. The value `true` is refused as well, because a function could replace
    // it after the object had been marked.
    for (const char* code :
         {"setmetatable({}, {__gc = function() while true do end end}) collectgarbage()",
          "local mt = {} setmetatable({}, mt) mt.__gc = function() while true do end end "
          "setmetatable({}, mt) collectgarbage()",
          "setmetatable({}, {__gc = true})"}) {
        std::string message = ScriptErrorOf([&] { domain.Run(code); });
        EXPECT_NE(message.find("finalizers (__gc) are not available"), std::string::npos)
            << code << ": " << message;
    }
    // A metatable whose "__gc" is only reachable through __index is no finalizer, and plain
    // metatables work as before.
    EXPECT_EQ(domain
                  .Run("local t = setmetatable({}, setmetatable({}, {__index = {__gc = 1}})) "
                       "collectgarbage() return tostring(getmetatable(t) ~= nil)")
                  .AsText(),
              "true");
    EXPECT_EQ(domain.Run("return setmetatable({}, {__index = {x = 7}}).x").AsInteger(), 7);
}

TEST(Sandbox, PrintWritesToTheEngineLog) {
    Engine::LogCapture log;
    Script::Domain::Create().Run("print('hello', 1, nil, true)");
    // The arguments are joined with tabs, and the nil in the middle keeps its place.
    EXPECT_EQ(log.Count(Engine::LogLevel::Info, "[Script] hello\t1\tnil\ttrue"), 1);
}

TEST(Watchdog, StopsEndlessLoopsThatTryToCatchIt) {
    Script::Domain domain = Script::Domain::Create(Script::DomainOptions{200'000, 0});
    // Each script tries to swallow the abort or to loop somewhere else: in a protected call, an
    // error handler, a coroutine, a load reader, a gsub callback or tail calls. If the error could
    // be caught even once, the outer loop would simply go on.
    for (const char* code : {
             "while true do end", "while true do pcall(function() while true do end end) end",
             "while true do xpcall(function() while true do end end, function(e) return e end) end",
             "while true do coroutine.resume(coroutine.create(function() while true do end end)) "
             "end",
             "while true do pcall(coroutine.wrap(function() while true do end end)) end",
             "while true do load(function() while true do end end) end",
             "while true do pcall(string.gsub, 'aaa', 'a', function() while true do end end) end",
             "local function f() return f() end f()",  // endless tail calls
         }) {
        try {
            domain.Run(code);
            ADD_FAILURE() << code << ": returned";
        } catch (const Script::ScriptError& e) {
            EXPECT_EQ(e.message(), "script call exceeded its instruction budget") << code;
            EXPECT_FALSE(e.traceback().empty()) << code;
        }
    }
    // Each call starts with a full budget again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(domain.Run("local n = 0 for i = 1, 20000 do n = n + i end return n").AsInteger(),
                  200010000);
    // Aborted calls must unwind completely and leave nothing on the Lua stack.
    EXPECT_EQ(StackTop(domain), 1);
}

TEST(Watchdog, BudgetIsConfigurable) {
    // 300000 passes through the loop take more than 100000 instructions but well under ten
    // million, so the outcome depends on the budget alone.
    const char* work = "local n = 0 for i = 1, 300000 do n = n + 1 end return n";
    Script::Domain domain = Script::Domain::Create(Script::DomainOptions{100'000, 0});
    EXPECT_THROW(domain.Run(work), Script::ScriptError);
    // Zero removes the limit, and the change applies to a domain that already exists.
    domain.SetInstructionBudget(0);
    EXPECT_EQ(domain.Run(work).AsInteger(), 300000);
    domain.SetInstructionBudget(10'000'000);
    EXPECT_EQ(domain.Run(work).AsInteger(), 300000);
}

TEST(Watchdog, MemoryLimitStopsRunawayAllocations) {
    // With no instruction budget, only the 16 MiB memory limit can end these scripts. They reach
    // it by growing a table, by one request for 64 MiB, and by doubling a string.
    Script::Domain domain = Script::Domain::Create(Script::DomainOptions{0, 16u << 20});
    for (const char* code : {"local t = {} for i = 1, 1e8 do t[i] = i end",
                             "return #string.rep('x', 64 * 1024 * 1024)",
                             "local s = 'x' while true do s = s .. s end"}) {
        std::string message = ScriptErrorOf([&] { domain.Run(code); });
        EXPECT_NE(message.find("not enough memory"), std::string::npos) << code << ": " << message;
    }
    // The failed scripts leave garbage behind, so a full collection comes before the measurement.
    // Falling below 1 MiB shows that none of it is still referenced.
    domain.Run("collectgarbage()");
    EXPECT_LT(domain.memoryUsed(), 1u << 20);
    EXPECT_EQ(domain.Run("return #string.rep('x', 1000)").AsInteger(), 1000);
}

}  // namespace
