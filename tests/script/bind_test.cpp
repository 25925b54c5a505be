/*
 * Checks how C++ classes look to Lua scripts once they are bound into a domain: calls, overloads,
 * properties, inheritance, object identity and the wording of errors. The fixture binds a small
 * set of classes into a new domain for each test; `Run` then executes script text and returns its
 * value, while `RunError` returns the message of a script that must fail. Objects cross over
 * through `Kept`, which hands scripts whatever the fixture's `kept` holds at that moment, or
 * through `With`, which calls a script function with a C++ object. Script globals last as long as
 * the domain, so one `Run` can use what an earlier one set up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/errors.h"
#include "platform/script/bind.h"
#include "script_fixture.h"
#include "test_objects.h"

// A value whose converter wrongly pushes two values for one: a binding fault that the
// debug-build stack guard stops at the edge where it happens.
struct Unbalanced {};
// A specialisation must stand in a namespace that encloses the template's own and come before the
// first use that would instantiate it, hence its place here, ahead of the unnamed namespace.
template <>
struct Script::Converter<Unbalanced> {
    static Unbalanced Get(lua_State*, int) { return {}; }
    // One converted value should add one stack entry; the second push is what the guard reports as
    // "2 values, 1 expected".
    static void Push(lua_State* L, Unbalanced) {
        lua_pushinteger(L, 1);
        lua_pushinteger(L, 2);
    }
};

namespace {

using namespace ScriptTest;
using Script::Value;

// The static data belongs to the process and not to a domain, so a value assigned by a script can
// be read back directly from C++.
struct Loader {
    static std::string LoadText(const std::string& path, const std::string& ext) {
        return path + ext;
    }
    static inline std::string version = "3.3.1";
    static inline int loads = 0;
};

// A domain with a few host classes bound the way the host binds its own.
class BindTest : public ::testing::Test {
protected:
    // Members are added by chaining on the object that `Bind` returns. "Add" is given twice on
    // purpose: the two functions take different numbers of arguments and form one overloaded
    // method. "Kept" captures the fixture and reads `kept` when called, so a test may change the
    // object after the binding is made.
    void SetUp() override {
        domain = Script::Domain::Create();
        Script::Bind<Engine::Object>(domain, "Engine.Object")
            .Method("GetInstanceID", &Engine::Object::GetInstanceID)
            .Property("name", &Engine::Object::name);
        Script::Bind<Sprite>(domain, "Engine.Sprite");
        Script::Bind<Loader>(domain, "Corvane.Loader")
            .Static("LoadText", &Loader::LoadText)
            .Static("Kind",
                    [](Script::TypeArg type, const std::string& path) {
                        // `type` comes from the class table that the script passes as first
                        // argument. Its name is the bound script path, and `Is` compares it with a
                        // C++ type.
                        return type.name() + ":" + path + (type.Is<Sprite>() ? " (sprite)" : "");
                    })
            .StaticField("version", &Loader::version)
            .StaticProperty(
                "loads", [] { return Loader::loads; }, [](int n) { Loader::loads = n; })
            .StaticProperty("answer", [] { return 42; });
        Script::Bind<Widget>(domain, "Corvane.Widget")
            .Static("Make", &Widget::Make)
            .Static("Kept", [this] { return kept; })
            .Static("Pair",
                    [](Engine::Ref<Widget> a, Engine::Ref<Widget> b) {
                        // A nil second argument arrives as an empty `Ref` and gives "none"; the
                        // first is used directly and must be an object.
                        return a->name() + "+" + (b ? b->name() : "none");
                    })
            .Method("Greet", &Widget::Greet)
            .Method("Add", &Widget::Add)
            .Method("Add", &Widget::Add3)
            .Method("Doubled", &Widget::Doubled)
            .Method("Find", &Widget::Find)
            .Method("Fail", &Widget::Fail)
            .Method("Shout",
                    [](Widget& w, const std::string& s) { return w.name() + " " + s + "!"; })
            .Property("interval", &Widget::GetInterval, &Widget::SetInterval)
            .Property("loud", [](const Widget& w) { return w.name() + "!"; })
            .Field("count", &Widget::count)
            .Field("partner", &Widget::partner);
        Script::Bind<Gadget>(domain, "Corvane.Gadget")
            .Extends<Widget>()
            .Method("Spin", &Gadget::Spin);
        // `Other` is bound without a link to `Widget`, which makes its objects the wrong class for
        // a `Widget` parameter.
        Script::Bind<Other>(domain, "Corvane.Other").Static("Make", [] {
            return Engine::Ref<Other>(std::make_shared<Other>());
        });
    }
    Value Run(const std::string& code) { return domain.Run(code); }
    std::string RunError(const std::string& code) {
        return ScriptErrorOf([&] { domain.Run(code); });
    }
    // Passes `object` to a script function as `obj` and returns the function's result.
    Value With(const Engine::Ref<Engine::Object>& object, const std::string& body) {
        // The call signature is registered, the body is wrapped in a Lua function of one
        // parameter, and that function is adapted to a `std::function` and called at once. `body`
        // needs its own `return` if the caller wants a value.
        auto delegates = domain.Delegates();
        delegates.RegisterFunction<Value, Engine::Ref<Engine::Object>>();
        Value fn = Run("return function(obj) " + body + " end");
        using Fn = std::function<Value(Engine::Ref<Engine::Object>)>;
        return delegates.Adapt<Fn>(fn.AsRef())(object);
    }

    Script::Domain domain;
    Engine::Ref<Widget> kept;
};

TEST_F(BindTest, StaticsGenericsAndStaticProperties) {
    EXPECT_EQ(Run("return Corvane.Loader.LoadText('dependencies', '.txt')").AsText(),
              "dependencies.txt");
    EXPECT_EQ(Run("return Corvane.Loader.Kind(Engine.Sprite, 'a/b')").AsText(),
              "Engine.Sprite:a/b (sprite)");
    // The name of a class as a string is no substitute for its table; the error names the argument
    // and gives an example of what is wanted.
    EXPECT_NE(RunError("Corvane.Loader.Kind('Sprite', 'a')")
                  .find("bad argument #1 to 'Corvane.Loader.Kind' (type (a class table such as "
                        "Engine.Sprite) expected, got string)"),
              std::string::npos);
    EXPECT_EQ(Run("return Corvane.Loader.version").AsText(), "3.3.1");
    // One assignment goes to a field bound by address, the other through a setter; the two checks
    // that follow read the C++ variables to show that both arrived.
    Run("Corvane.Loader.version = '4.0' Corvane.Loader.loads = 7");
    EXPECT_EQ(Loader::version, "4.0");
    EXPECT_EQ(Loader::loads, 7);
    EXPECT_EQ(Run("return Corvane.Loader.answer").AsInteger(), 42);
    // Reading an unknown name gives nil, as with a plain Lua table, but assigning to one is an
    // error (see the "extra" case below).
    EXPECT_TRUE(Run("return Corvane.Loader.nothing").IsNil());
    // `getmetatable` returns the class path as a string, so a script does not get hold of the real
    // metatable this way.
    EXPECT_EQ(
        Run("return tostring(Corvane.Loader) .. ' ' .. getmetatable(Corvane.Loader)").AsText(),
        "Corvane.Loader Corvane.Loader");
    struct Case {
        const char* code;
        const char* message;
    };
    // Conversions are strict: the number 2 is refused where a string is expected, although Lua's
    // own string functions would accept it.
    for (Case c : std::vector<Case>{
             {"Corvane.Loader.answer = 1", "property 'Corvane.Loader.answer' is read-only"},
             {"Corvane.Loader.LoadText = print",
              "static function 'LoadText' cannot be assigned in Corvane.Loader"},
             {"Corvane.Loader.extra = 1", "no static property 'extra' in Corvane.Loader"},
             {"Corvane.Loader.loads = 'many'",
              "bad value for property 'Corvane.Loader.loads' (integer expected, got string)"},
             {"Corvane.Loader.LoadText('a')", "'Corvane.Loader.LoadText' takes 2 arguments, got 1"},
             {"Corvane.Loader.LoadText('a', 2)",
              "bad argument #2 to 'Corvane.Loader.LoadText' (string expected, got number)"},
         }) {
        std::string message = RunError(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << " -> " << message;
        // `rfind` with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(message.rfind("run:1: ", 0), 0u) << message;  // the script position comes first
    }
}

TEST_F(BindTest, InstanceMembersPropertiesAndOverloads) {
    // `w` is a script global on purpose: the later runs in this test and the error cases use the
    // same object.
    Run("w = Corvane.Widget.Make('w')");
    EXPECT_EQ(Run("return w:Greet('you')").AsText(), "w greets you");
    EXPECT_EQ(Run("return w:Shout('hey')").AsText(), "w hey!");
    // The overload is chosen by the number of arguments: (1 + 2) * 10 + (1 + 2 + 3) = 36, a sum
    // that shows both were called.
    EXPECT_EQ(Run("return w:Add(1, 2) * 10 + w:Add(1, 2, 3)").AsInteger(), 36);
    EXPECT_EQ(Run("return table.concat(w:Doubled({1, 2, 3}), ',')").AsText(), "2,4,6");
    EXPECT_EQ(Run("return w:Find('known')").AsText(), "found");
    EXPECT_TRUE(Run("return w:Find('other')").IsNil());  // trailing optional left out, nil result
    EXPECT_EQ(Run("return w:Find('other', 3)").AsText(), "fallback 3");
    EXPECT_EQ(Run("return w.interval").AsNumber(), 0.5);
    // The values are read back after assignment: interval 2 plus count 0 + 5 makes 7.
    EXPECT_EQ(Run("w.interval = 2 w.count = w.count + 5 return w.interval + w.count").AsNumber(),
              7);
    // `math.type` tells Lua's integers from its floats, so this also checks that the ID does not
    // arrive as a float.
    EXPECT_EQ(Run("return w.loud .. ' ' .. w.name .. ' ' .. math.type(w:GetInstanceID())").AsText(),
              "w! w integer");
    EXPECT_TRUE(Run("return w.nothing").IsNil());
    EXPECT_EQ(Run("return tostring(w) .. ' ' .. getmetatable(w)").AsText(),
              "Corvane.Widget: w Corvane.Widget");

    struct Case {
        const char* code;
        const char* message;
    };
    // The three bad integers fail for different reasons: 2^40 is a float with a whole value but
    // too large for int, 1.5 has no whole value, and '1' is a string, which is not converted. In
    // `w.Greet('x')` the dot passes no object, so 'x' itself lands in the place of self.
    for (Case c : std::vector<Case>{
             {"w:Add(1)", "'Corvane.Widget.Add' takes 2 or 3 arguments, got 1"},
             {"w:Add(2^40, 1)",
              "bad argument #1 to 'Corvane.Widget.Add' (integer out of range for int)"},
             {"w:Add(1.5, 1)", "(number has no integer representation)"},
             {"w:Add('1', 1)", "(integer expected, got string)"},
             {"w:Doubled({1, 'x'})", "(integer expected, got string at index 2)"},
             {"w.Greet('x')",
              "calling 'Greet' on bad self (Corvane.Widget expected, got string); call instance "
              "members with ':'"},
             {"w.loud = 'x'", "property 'Corvane.Widget.loud' is read-only"},
             {"w.nope = 1", "no property 'nope' in Corvane.Widget"},
             {"w.Greet = 1", "method 'Greet' cannot be assigned in Corvane.Widget"},
             {"w.interval = 'slow'",
              "bad value for property 'Corvane.Widget.interval' (number expected, got string)"},
             {"w:Fail()", "run:1: disk on fire"},
         }) {
        std::string message = RunError(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << " -> " << message;
    }
    // Host exceptions are ordinary Lua errors to the scripts.
    EXPECT_EQ(Run("local ok, err = pcall(w.Fail, w) return tostring(ok) .. ' ' .. err").AsText(),
              "false disk on fire");
    // After the successful and the failed calls the Lua stack must be at its resting height of one
    // entry; an error path that left values behind would raise it.
    EXPECT_EQ(StackTop(domain), 1);
}

TEST_F(BindTest, ObjectsKeepIdentityInheritAndCheckTheirClass) {
    kept = Widget::Make("kept");
    // An `__eq` metamethod could satisfy `==` alone. `rawequal` and the table lookup need the very
    // same Lua value, so returning one object twice must not create a second wrapper.
    EXPECT_TRUE(Run("local a, b = Corvane.Widget.Kept(), Corvane.Widget.Kept() "
                    "local t = {[a] = 1} return rawequal(a, b) and a == b and t[b] == 1")
                    .AsBool());
    // A Gadget arrives as a Gadget even where the host's type says Widget, and has both
    // classes' members plus Engine.Object's.
    kept = Engine::Ref<Widget>(std::make_shared<Gadget>("g"));
    // "Kept" returns a `Ref<Widget>`, so `Spin` is found only if the class is picked by the
    // object's run-time type. `Greet` then comes from `Widget` and `name` from `Engine.Object`.
    EXPECT_EQ(Run("local g = Corvane.Widget.Kept() return g:Spin() .. ', ' .. g:Greet('all') .. ', "
                  "' .. g.name")
                  .AsText(),
              "g spins, g greets all, g");
    EXPECT_EQ(Run("return Corvane.Widget.Pair(Corvane.Widget.Kept(), nil)").AsText(), "g+none");
    EXPECT_NE(RunError("Corvane.Widget.Pair(Corvane.Widget.Kept(), Corvane.Other.Make())")
                  .find("bad argument #2 to 'Corvane.Widget.Pair' (Corvane.Widget expected, got "
                        "Corvane.Other)"),
              std::string::npos);
    // The dot call takes `Spin` from a `Gadget` but passes a plain `Widget` as self. The class
    // check must stop it before the host function would treat the object as the subclass.
    EXPECT_NE(RunError("local w = Corvane.Widget.Make('w') Corvane.Widget.Kept().Spin(w)")
                  .find("calling 'Spin' on bad self (Corvane.Gadget expected, got Corvane.Widget)"),
              std::string::npos);
    // An unbound subclass gets the members of its nearest bound class.
    EXPECT_EQ(
        With(std::make_shared<Thing>("plain"), "return tostring(obj) .. ' ' .. obj.name").AsText(),
        "Engine.Object: plain plain");
    // Refs round-trip through fields.
    EXPECT_EQ(Run("local a, b = Corvane.Widget.Make('a'), Corvane.Widget.Make('b') a.partner = b "
                  "return a.partner == b and a.partner.name")
                  .AsText(),
              "b");
}

// Destruction is not the same as dropping the last reference: `kept` and the script's `held` both
// still refer to the object. A destroyed object returned by the host becomes nil, while a handle
// the script already has stays a value and raises an error when its members are used.
TEST_F(BindTest, DestroyedObjectsReadAsNilAndRefuseTheirMembers) {
    kept = Widget::Make("doomed");
    // The handle must be stored before the object is destroyed, since afterwards `Kept` yields nil
    // and there would be nothing to test.
    Run("held = Corvane.Widget.Kept()");
    Engine::Object::DestroyImmediate(kept.shared());
    EXPECT_TRUE(Run("return Corvane.Widget.Kept()").IsNil());
    struct Case {
        const char* code;
        const char* message;
    };
    // The inherited `GetInstanceID` is reported under `Corvane.Widget`, the object's class, and
    // not under the class that declares the member.
    for (Case c : std::vector<Case>{
             {"held:Greet('x')", "'Greet' called on a destroyed Corvane.Widget"},
             {"held:GetInstanceID()", "'GetInstanceID' called on a destroyed Corvane.Widget"},
             {"return held.interval", "property 'interval' read on a destroyed Corvane.Widget"},
             {"held.count = 1", "property 'count' assigned on a destroyed Corvane.Widget"},
             // Passed back to the host where it expects an object: the same error, not a null.
             {"Corvane.Widget.Pair(Corvane.Widget.Make('a'), held)",
              "bad argument #2 to 'Corvane.Widget.Pair' (a destroyed Corvane.Widget)"},
         }) {
        std::string message = RunError(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << " -> " << message;
    }
    // `tostring` is the exception and does not raise, so a script can still print such a handle.
    EXPECT_EQ(Run("return tostring(held)").AsText(), "Corvane.Widget (destroyed)");
}

// Faulty declarations must throw when they are made, not later when a script uses them.
TEST_F(BindTest, BindingDeclarationsAreChecked) {
    // A type that is not bound yet, so the path is the only possible reason for the errors in the
    // checks that use it.
    struct Spare {};
    // The doubled dot leaves an empty part in the path; in the next line a part begins with a
    // digit and is no valid Lua name.
    EXPECT_THROW(Script::Bind<Spare>(domain, "Corvane..Spare"), Engine::ArgumentError);
    EXPECT_THROW(Script::Bind<Spare>(domain, "Corvane.9lives"), Engine::ArgumentError);
    EXPECT_THROW(Script::Bind<Spare>(domain, "Corvane.Loader"), Engine::ArgumentError);  // taken
    // A class cannot serve as a namespace for another one, and, in the next check, a namespace
    // cannot become a class.
    EXPECT_THROW(Script::Bind<Spare>(domain, "Corvane.Loader.Inner"), Engine::ArgumentError);
    EXPECT_THROW(Script::Bind<Spare>(domain, "Corvane"), Engine::ArgumentError);  // a namespace
    // A C++ type has one script path. Binding it again is accepted only under the same path, which
    // reopens the existing class as the last part of this test does.
    EXPECT_THROW(Script::Bind<Widget>(domain, "Corvane.Again"), Engine::ArgumentError);
    EXPECT_THROW(Script::Bind<Widget>(domain, "Corvane.Widget").Method("Add", &Widget::Add),
                 Engine::ArgumentError);  // same argument count twice
    // "Greet" is already a method, and one name cannot be both a method and a property.
    EXPECT_THROW(
        Script::Bind<Widget>(domain, "Corvane.Widget").Property("Greet", &Widget::GetInterval),
        Engine::ArgumentError);
    // Re-opening a binding adds members.
    Script::Bind<Widget>(domain, "Corvane.Widget").Method("Hello", [](Widget&) { return "hello"; });
    EXPECT_EQ(Run("return Corvane.Widget.Make('x'):Hello()").AsText(), "hello");
}

TEST_F(BindTest, DebugBuildsStopBindingsThatUnbalanceTheStack) {
#ifdef NDEBUG
    // `NDEBUG` removes the guard, so the deaths expected below would not happen; the test is
    // reported as skipped and not as passed.
    GTEST_SKIP() << "the stack-balance guard is part of debug builds";
#else
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    struct Leaky {};
    Script::Bind<Leaky>(domain, "Corvane.Leaky").Static("Two", [] { return Unbalanced{}; });
    // The statement runs in a child process, so the abort leaves this process and its domain
    // usable for the second check. Here the surplus value is pushed as the result of a host
    // function.
    EXPECT_DEATH(Run("return Corvane.Leaky.Two()"),
                 "out of balance at a host function called from a script: 2 values, 1 expected");

    auto delegates = domain.Delegates();
    delegates.RegisterMethod<Unbalanced>();
    // The script function does nothing, so the imbalance in this second check can come only from
    // pushing its argument on the way into Lua.
    Value fn = Run("return function(u) end");
    auto callback = delegates.Adapt<std::function<void(Unbalanced)>>(fn.AsRef());
    EXPECT_DEATH(callback(Unbalanced{}), "out of balance at a call into a script");
#endif
}

}  // namespace
