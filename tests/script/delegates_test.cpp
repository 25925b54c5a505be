#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/script/bind.h"
#include "platform/script/delegates.h"
#include "script_fixture.h"

namespace UiTest {
// A named host callback type, as a UI toolkit would declare one.
struct ClickEvent {
    std::function<void(int)> fn;
    std::string madeBy;
};
}  // namespace UiTest

template <>
struct Script::NamedCallback<UiTest::ClickEvent> {
    static constexpr const char* name = "UI.ClickEvent";
};

namespace {

using namespace ScriptTest;
using UiTest::ClickEvent;

struct Hub {};

// A domain with `Hub` statics that take and keep callbacks.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        domain = Script::Domain::Create(Script::DomainOptions{1'000'000, 0});
        Script::Bind<Hub>(domain, "Test.Hub")
            .Static("OnDone", [this](std::function<void(std::string, int)> cb) { done = cb; })
            .Static("Combine", [](std::function<int(int, int)> f) { return f(3, 4); })
            .Static("Listen", [this](ClickEvent e) { click = e; })
            .Static("Adder",
                    [](int n) { return std::function<int(int)>([n](int x) { return x + n; }); })
            .Static("Echo", [](std::function<void()> f) { return f; });
    }
    Script::Value Run(const std::string& code) { return domain.Run(code); }
    std::string RunError(const std::string& code) {
        return ScriptErrorOf([&] { domain.Run(code); });
    }

    Script::Domain domain;
    std::function<void(std::string, int)> done;
    ClickEvent click;
};

TEST_F(DelegateTest, UnregisteredShapesAreRefusedByName) {
    std::string message = RunError("Test.Hub.OnDone(function() end)");
    EXPECT_NE(message.find("bad argument #1 to 'Test.Hub.OnDone' (no delegate adapter registered "
                           "for Action<string, int>)"),
              std::string::npos)
        << message;
    EXPECT_NE(RunError("Test.Hub.Combine(function() end)").find("Func<int, int, int>"),
              std::string::npos);
    EXPECT_NE(RunError("Test.Hub.Listen(function() end)").find("for UI.ClickEvent"),
              std::string::npos);
    EXPECT_FALSE(done);
    // Nil stays an empty callback, and a non-function is a type error.
    domain.Run("Test.Hub.OnDone(nil)");
    EXPECT_NE(RunError("Test.Hub.OnDone(5)").find("function expected, got number"),
              std::string::npos);
}

TEST_F(DelegateTest, RegisteredShapesBecomeTypedCallbacks) {
    auto delegates = domain.Delegates();
    EXPECT_TRUE((delegates.RegisterMethod<std::string, int>()));
    EXPECT_FALSE((delegates.RegisterMethod<std::string, int>()));
    EXPECT_TRUE((delegates.RegisterFunction<int, int, int>()));
    EXPECT_EQ(delegates.RegisteredNames(),
              (std::vector<std::string>{"Action<string, int>", "Func<int, int, int>"}));

    domain.Run("Test.Hub.OnDone(function(text, n) got = text .. n end)");
    ASSERT_TRUE(done);
    done("ready", 3);
    EXPECT_EQ(domain.Run("return got").AsText(), "ready3");
    EXPECT_EQ(domain.Run("return Test.Hub.Combine(function(a, b) return a * b end)").AsInteger(),
              12);

    // Errors of the script function reach the host caller as ScriptError, with a traceback.
    domain.Run("Test.Hub.OnDone(function(text) error('refused ' .. text) end)");
    try {
        done("now", 1);
        FAIL() << "no error";
    } catch (const Script::ScriptError& e) {
        EXPECT_EQ(e.message(), "run:1: refused now");
        EXPECT_FALSE(e.traceback().empty());
    }
    // The watchdog guards callbacks like any other call.
    domain.Run("Test.Hub.OnDone(function() while true do end end)");
    EXPECT_NE(ScriptErrorOf([&] { done("x", 1); }).find("instruction budget"), std::string::npos);
    // A result of the wrong kind is the script's error.
    EXPECT_NE(
        RunError("Test.Hub.Combine(function() return 'seven' end)")
            .find(
                "script callback returned a value of the wrong kind: integer expected, got string"),
        std::string::npos);
    EXPECT_EQ(StackTop(domain), 1);

    // After the domain is released, the callback refuses instead of crashing.
    domain.Run("Test.Hub.OnDone(function() end)");
    domain.Release();
    EXPECT_THROW(done("late", 0), Script::DomainReleasedError);
}

TEST_F(DelegateTest, ConvertersMakeNamedCallbackTypesAndAreKeptOnce) {
    auto delegates = domain.Delegates();
    EXPECT_TRUE((delegates.RegisterConverter<ClickEvent, std::function<void(int)>>(
        [](std::function<void(int)> f) {
            return ClickEvent{std::move(f), "first"};
        })));
    EXPECT_FALSE((delegates.RegisterConverter<ClickEvent, std::function<void(int)>>(
        [](std::function<void(int)> f) {
            return ClickEvent{std::move(f), "second"};
        })));
    domain.Run("Test.Hub.Listen(function(n) clicked = n end)");
    EXPECT_EQ(click.madeBy, "first");
    click.fn(5);
    EXPECT_EQ(domain.Run("return clicked").AsInteger(), 5);
    // The converter did not register the plain shape on its own.
    EXPECT_FALSE(delegates.IsRegistered<std::function<void(int)>>());
}

TEST_F(DelegateTest, NestedCallsWorkInsideCoroutines) {
    domain.Delegates().RegisterFunction<int, int, int>();
    // script → host → script, with the outer script running in a coroutine
    EXPECT_EQ(Run("local co = coroutine.wrap(function(x) "
                  "  return Test.Hub.Combine(function(a, b) return a + b + x end) end) "
                  "return co(100)")
                  .AsInteger(),
              107);
    EXPECT_NE(
        RunError("coroutine.wrap(function() Test.Hub.Combine(function() error('inner') end) end)()")
            .find("inner"),
        std::string::npos);
    // Yielding from a callback across the host frame is an error, not a crash.
    EXPECT_NE(
        RunError(
            "coroutine.wrap(function() Test.Hub.Combine(function() coroutine.yield() end) end)()")
            .find("attempt to yield across a C-call boundary"),
        std::string::npos);
    EXPECT_EQ(StackTop(domain), 1);
}

TEST_F(DelegateTest, FunctionsCrossBothWays) {
    domain.Delegates().RegisterMethod<>();
    // Host callbacks become Lua functions; a script function handed back is the same function.
    EXPECT_EQ(domain.Run("return Test.Hub.Adder(10)(5)").AsInteger(), 15);
    EXPECT_TRUE(
        domain.Run("local f = function() end return rawequal(Test.Hub.Echo(f), f)").AsBool());
    EXPECT_NE(RunError("Test.Hub.Adder(1)('x')")
                  .find("bad argument #1 to 'Func<int, int>' (integer expected"),
              std::string::npos);

    // The host can adapt a referenced script function itself.
    Script::Value fn = domain.Run("return function(x) return x * 2 end");
    EXPECT_THROW(domain.Delegates().Adapt<std::function<int(int)>>(fn.AsRef()),
                 Script::ConversionError);
    domain.Delegates().RegisterFunction<int, int>();
    EXPECT_EQ(domain.Delegates().Adapt<std::function<int(int)>>(fn.AsRef())(21), 42);
}

}  // namespace
