// The API read back from the binding tables: kinds, signatures, read/write, bases, enumerations,
// the Lua-written value types, and a sorted, repeatable order.

#include <gtest/gtest.h>

#include <string>

#include "platform/script/api.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"
#include "test_objects.h"

namespace {

using Script::ApiClass;
using Script::ApiMember;
using ScriptTest::Gadget;
using ScriptTest::Widget;

enum class Mood { Calm, Angry };

}  // namespace

// The anonymous namespace is closed before this macro and reopened after it, so that it expands at
// global scope. The path is the one SetUp binds Mood under.
CORVANE_SCRIPT_ENUMERATION(Mood, "Game.Mood", {"Calm", Mood::Calm}, {"Angry", Mood::Angry})

namespace {

// Throws when the name is absent, so a lookup failure names the class. The result refers into
// `api`, which must therefore outlive it; passing a temporary would leave a dangling reference.
const ApiClass& ClassNamed(const Script::ApiReference& api, const std::string& name) {
    for (const ApiClass& c : api.classes)
        if (c.name == name) return c;
    throw std::runtime_error("no class " + name);
}

// Like ClassNamed, but the result refers into the class given, and so into the description that
// holds it. Overloads share one member, so a name is enough to find them.
const ApiMember& MemberNamed(const ApiClass& c, const std::string& name) {
    for (const ApiMember& m : c.members)
        if (m.name == name) return m;
    throw std::runtime_error("no member " + c.name + "." + name);
}

class ApiTest : public ::testing::Test {
protected:
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        // Bound under a script path unlike its C++ name, so references to it must be renamed.
        Script::Bind<Widget>(domain, "Game.Toys.Widget")
            .Static("Make", &Widget::Make)
            .Method("Greet", &Widget::Greet)
            .Method("Add", &Widget::Add)
            .Method("Add", &Widget::Add3)
            .Method("Find", &Widget::Find)
            .Method("Pair", [](Widget& w, Engine::Ref<Widget> other,
                               std::function<void(std::string)>) { w.partner = other; })
            .Property("interval", &Widget::GetInterval, &Widget::SetInterval)
            .Field("count", &Widget::count, true)
            .Field("partner", &Widget::partner);
        Script::Bind<Gadget>(domain, "Game.Toys.Gadget")
            .Extends<Widget>()
            .Method("Spin", &Gadget::Spin);
        Script::Bind<Mood>(domain, "Game.Mood");
        // The binding is given the address of this variable, so it is static to stay valid after
        // SetUp returns.
        static int level = 3;
        // A class made of statics alone. The getter without a setter makes "version" read-only,
        // while the bound field "level" stays writable.
        Script::Bind<ScriptTest::Other>(domain, "Game.Settings")
            .StaticField("level", &level)
            .StaticProperty("version", [] { return std::string("1.0"); });
    }
};

TEST_F(ApiTest, MembersCarryKindSignatureAndAccess) {
    const auto api = Script::DescribeApi(domain);
    const ApiClass& widget = ClassNamed(api, "Game.Toys.Widget");
    EXPECT_EQ(widget.kind, ApiClass::Kind::Object);
    // Widget is bound without Extends and still reports a base, the engine's root object class.
    EXPECT_EQ(widget.base, "Engine.Object");

    // One expected member. `parameters` and `results` run in parallel, one entry per overload, so
    // "Add" has two of each. A property is described as one overload without parameters, written
    // {{}}. A trailing "?" marks a value that may be left out or nil, and an empty result means
    // the function returns nothing, as with "Pair".
    struct Case {
        const char* member;
        ApiMember::Kind kind;
        bool writable;
        std::vector<std::vector<std::string>> parameters;  // per overload
        std::vector<std::string> results;
    } cases[] = {
        {"Make", ApiMember::Kind::Static, false, {{"string"}}, {"Game.Toys.Widget"}},
        {"Greet", ApiMember::Kind::Method, false, {{"string"}}, {"string"}},
        {"Add",
         ApiMember::Kind::Method,
         false,
         {{"int", "int"}, {"int", "int", "int"}},
         {"int", "int"}},
        {"Find", ApiMember::Kind::Method, false, {{"string", "int?"}}, {"string?"}},
        {"Pair", ApiMember::Kind::Method, false, {{"Game.Toys.Widget", "Action<string>"}}, {""}},
        {"interval", ApiMember::Kind::Property, true, {{}}, {"float"}},
        {"count", ApiMember::Kind::Property, false, {{}}, {"int"}},
        {"partner", ApiMember::Kind::Property, true, {{}}, {"Game.Toys.Widget"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const ApiMember& m = MemberNamed(widget, c.member);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.writable, c.writable);
        // Stops here on a mismatch, because the loop below indexes the expected lists by overload
        // number.
        ASSERT_EQ(m.overloads.size(), c.parameters.size());
        for (std::size_t k = 0; k < m.overloads.size(); ++k) {
            EXPECT_EQ(m.overloads[k].parameters, c.parameters[k]);
            EXPECT_EQ(m.overloads[k].result, c.results[k]);
        }
    }
    // Of Find's two parameters, "string" and "int?", just the second may be omitted.
    EXPECT_EQ(MemberNamed(widget, "Find").overloads[0].optional, 1);
}

TEST_F(ApiTest, ClassesAreSortedWithStaticsFirstAndKindsTold) {
    const auto api = Script::DescribeApi(domain);
    // The strict comparison checks the order and also rules out two classes with the same name.
    for (std::size_t i = 1; i < api.classes.size(); ++i)
        EXPECT_LT(api.classes[i - 1].name, api.classes[i].name);
    // "Game" comes from Mood and Settings, "Game.Toys" from Widget and Gadget.
    EXPECT_EQ(api.namespaces, (std::vector<std::string>{"Game", "Game.Toys"}));

    const ApiClass& widget = ClassNamed(api, "Game.Toys.Widget");
    EXPECT_EQ(widget.members.front().name, "Make");  // the one static comes first
    // Starts at 2 so that the first pair compared is members 1 and 2. Comparing the static at 0
    // with its neighbour would fail, since "Make" sorts after "Add".
    for (std::size_t i = 2; i < widget.members.size(); ++i)
        EXPECT_LT(widget.members[i - 1].name, widget.members[i].name);

    EXPECT_EQ(ClassNamed(api, "Game.Toys.Gadget").base, "Game.Toys.Widget");
    const ApiClass& mood = ClassNamed(api, "Game.Mood");
    EXPECT_EQ(mood.kind, ApiClass::Kind::Enumeration);
    // An enumeration value is described as a member whose result is the enumeration itself.
    EXPECT_EQ(MemberNamed(mood, "Calm").overloads[0].result, "Game.Mood");
    const ApiClass& settings = ClassNamed(api, "Game.Settings");
    EXPECT_EQ(settings.kind, ApiClass::Kind::Object);
    EXPECT_TRUE(MemberNamed(settings, "level").writable);
    EXPECT_FALSE(MemberNamed(settings, "version").writable);
    EXPECT_EQ(MemberNamed(settings, "version").kind, ApiMember::Kind::StaticProperty);
}

TEST(ApiValueTypes, LuaWrittenValueTypesShowFieldsStaticsAndProperties) {
    // A domain of its own, since the fixture's domain binds test classes and not the engine.
    Script::Domain domain = Script::Domain::Create();
    Script::BindEngine(domain);
    const auto api = Script::DescribeApi(domain);
    const ApiClass& v3 = ClassNamed(api, "Engine.Vector3");
    EXPECT_EQ(v3.kind, ApiClass::Kind::Value);
    EXPECT_EQ(v3.fields, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(MemberNamed(v3, "Cross").kind, ApiMember::Kind::Static);
    // Value types also report parameter names, which the checks on the bound C++ classes above do
    // not look at.
    EXPECT_EQ(MemberNamed(v3, "Cross").overloads[0].parameterNames,
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(MemberNamed(v3, "up").overloads[0].result, "Engine.Vector3");
    EXPECT_EQ(MemberNamed(v3, "magnitude").kind, ApiMember::Kind::Property);
    EXPECT_EQ(ClassNamed(api, "Engine.Color").fields,
              (std::vector<std::string>{"r", "g", "b", "a"}));
    // Reading twice gives the same answer, and runs nothing that changes the domain.
    const auto again = Script::DescribeApi(domain);
    // Must hold before the loop, which uses one index for both descriptions.
    ASSERT_EQ(again.classes.size(), api.classes.size());
    for (std::size_t i = 0; i < api.classes.size(); ++i)
        EXPECT_EQ(again.classes[i].members.size(), api.classes[i].members.size());
}

TEST(ApiReleased, AReleasedDomainIsAnError) {
    Script::Domain domain = Script::Domain::Create();
    domain.Release();
    // Describing a released domain throws instead of returning an empty description.
    EXPECT_THROW(Script::DescribeApi(domain), Script::DomainReleasedError);
}

}  // namespace
