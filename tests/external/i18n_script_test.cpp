// Localisation driven by a real script assembly: the scripts load files through the front and
// through a loader of their own, look texts up with and without arguments, and see format
// errors as script errors.

#include <gtest/gtest.h>

#include <string>

#include "corvane/external/i18n_bindings.h"
#include "external/i18n_fixture.h"
#include "platform/script/assembly.h"
#include "platform/script/domain.h"

namespace Corvane::I18NTesting {
namespace {

// The chunk returns a table from type name to its functions. alt is a local of the chunk shared by
// those functions and set only by Start, so Start has to run before Loaded or Describe index it.
const char* kSource = R"lua(
local I18N = Corvane.External.I18N
local Texts = {}
local alt

function Texts.Start()
    local lang = I18N.LoadFile("lang", true)
    alt = Corvane.External.I18NLoader.New()
    alt:LoadFile("alt")
    return tostring(lang.loaded) .. " " .. I18N.Load("menu/title")
end

function Texts.Loaded()
    return alt.loaded and I18N.GetLoader("lang").loaded
end

function Texts.Describe()
    return table.concat({
        I18N.Load("hello"), I18N.Load("hello", {"Ann"}), I18N.Load("hello", {}),
        I18N.Load("a/b/c"), I18N.Load("missing"), alt:Load("menu/title"),
        alt:Load("greet", {"Bo", tostring(7)}), tostring(I18N.GetLoader("nosuch")),
    }, "|")
end

function Texts.BadFormat()
    local ok, err = pcall(I18N.Load, "pair", {"only one"})
    return tostring(ok) .. " " .. tostring(err):match("format error[^\n]*")
end
return { ["Test.Texts"] = Texts }
)lua";

class I18NScriptTest : public I18NTest {
protected:
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        I18NTest::SetUp();
        // The first statement of the chunk reads Corvane.External.I18N, so the bindings go in
        // before the assembly is loaded.
        External::BindI18N(domain);
        Script::AssemblyModule module{"texts", kSource};
        domain.LoadAssembly(Script::WriteAssembly({&module, 1}));
    }

    Script::Value Call(const char* method) {
        return domain.GetType("Test.Texts").GetMethod(method, 0).Begin().InvokeForResult();
    }
};

TEST_F(I18NScriptTest, ScriptsLoadAndLookUpTexts) {
    // The load completes in a later step, so loaded is still false here and the lookup answers
    // with its key.
    EXPECT_EQ(Call("Start").AsText(), "false menu/title");
    ASSERT_TRUE(StepUntil([&] { return Call("Loaded").AsBool(); }));
    // The parts are joined with "|", but the greeting holds bars of its own: "Bo  |  7|", then the
    // joining bar, then "nil" for the unknown loader.
    EXPECT_EQ(Call("Describe").AsText(),
              "Hello, {0}!|Hello, Ann!|Hello, {0}!|deep|missing|Menu|Bo  |  7||nil");
}

TEST_F(I18NScriptTest, FormatErrorsReachTheScriptsAsErrors) {
    Call("Start");
    ASSERT_TRUE(StepUntil([&] { return Call("Loaded").AsBool(); }));
    // The script's pattern starts at "format error", dropping whatever the script layer puts
    // before it.
    EXPECT_EQ(Call("BadFormat").AsText(),
              "false format error at position 0 of \"{1} and {0}\": argument index 1 with 1 "
              "argument(s)");
}

}  // namespace
}  // namespace Corvane::I18NTesting
