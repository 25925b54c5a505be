// The UI toolkit driven by real Lua: objects made from a loaded package, children, text,
// controllers, widgets and click events.

#include "app/ui_bindings.h"

#include <gtest/gtest.h>

#include "app/register.h"
#include "platform/engine/engine.h"
#include "platform/script/domain.h"
#include "platform/script/engine_bindings.h"
#include "ui/ui_fixture.h"

namespace {

class UIBindingsTest : public UITest::UITestBase {
protected:
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        Script::BindEngine(domain);
        App::Register::All(domain);
        App::BindUI(domain);
        UI::Package::AddPackageFromText(UITest::kUpdatePackage, "Update");
    }

    std::string Eval(const std::string& expression) {
        Script::Value v = domain.Run("return " + expression);
        return v.IsNil() ? "nil" : v.AsText();
    }
};

TEST_F(UIBindingsTest, ScriptsBuildAScreenAndAnswerItsButtons) {
    domain.Run(R"lua(
        main = UI.Package.CreateObject("Update", "Main")
        UI.Root.Instance():AddChild(main)
        clicks = 0
        retry = main:GetChild("btn_error")
        retry:OnClick(function() clicks = clicks + 1 end)
        main:GetChild("txt_loading").text = "Fetching"
        main:GetChild("bar").value = 60
        errorState = main:GetController("is_error")
    )lua");
    EXPECT_EQ(Eval("tostring(main.onStage)"), "true");
    EXPECT_EQ(Eval("main:GetChild('txt_loading').text"), "Fetching");
    EXPECT_EQ(Eval("string.format('%d/%d', main:GetChild('bar').value, main:GetChild('bar').max)"),
              "60/100");
    EXPECT_EQ(Eval("retry.title"), "Retry");
    EXPECT_EQ(Eval("main:GetChild('txt_error').data"), "url=/a.png; scale = 2");

    // The retry button shows only on the error page.
    EXPECT_EQ(Eval("tostring(retry:IsShown())"), "false");
    domain.Run("errorState.selectedPage = 'yes'");
    EXPECT_EQ(Eval("tostring(errorState.selectedIndex)"), "1");
    EXPECT_EQ(Eval("tostring(retry:IsShown())"), "true");
    domain.Run("retry:FireClick() retry:FireClick()");
    EXPECT_EQ(Eval("tostring(clicks)"), "2");

    // Missing children are nil; disposed objects drop off the stage.
    EXPECT_EQ(Eval("tostring(main:GetChild('nothing'))"), "nil");
    domain.Run("main:Dispose()");
    EXPECT_EQ(Eval("tostring(UI.Root.Instance().numChildren)"), "0");
}

}  // namespace
