// The UI toolkit driven by real Lua: objects made from a loaded package, children, text,
// controllers, widgets and click events.

#include "platform/ui/ui_bindings.h"

#include <gtest/gtest.h>

#include "app/ui_lua_fixture.h"

namespace {

// Drives the UI toolkit from Lua and checks the outcome through short expressions evaluated in the
// same domain. Scripts leave their objects and counters in Lua globals, which is how later Run and
// Eval calls reach them. One test works on a screen from the package the base fixture loads, the
// other on a list from a package it adds itself.
class UIBindingsTest : public AppTesting::UILuaTest {
protected:
    std::string Eval(const std::string& expression) {
        Script::Value v = domain.Run("return " + expression);
        // Nil is handled before the text conversion; callers wrap booleans and bare numbers in
        // tostring themselves.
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
    // Choosing the page by name also moves selectedIndex, and the button's visibility follows with
    // no further call.
    domain.Run("errorState.selectedPage = 'yes'");
    EXPECT_EQ(Eval("tostring(errorState.selectedIndex)"), "1");
    EXPECT_EQ(Eval("tostring(retry:IsShown())"), "true");
    domain.Run("retry:FireClick() retry:FireClick()");
    EXPECT_EQ(Eval("tostring(clicks)"), "2");

    // Missing children are nil; disposed objects drop off the stage.
    EXPECT_EQ(Eval("tostring(main:GetChild('nothing'))"), "nil");
    domain.Run("main:Dispose()");
    // The script added only main to the root, so disposing it must leave no children.
    EXPECT_EQ(Eval("tostring(UI.Root.Instance().numChildren)"), "0");
}

TEST_F(UIBindingsTest, ScriptsFillListsThroughTheirRenderer) {
    UI::Package::AddPackageFromText(R"({"id": "lst", "items": [
        {"id": "r0", "name": "Row", "type": "component", "kind": "button", "width": 200,
         "height": 30, "children": [{"type": "text", "name": "title", "width": 200, "height": 30}]},
        {"id": "v0", "name": "View", "type": "component", "width": 200, "height": 100,
         "children": [{"type": "list", "name": "list", "width": 200, "height": 100,
                       "defaultItem": "r0", "lineGap": 4}]}]})",
                                    "Lists");
    domain.Run(R"lua(
        list = UI.Package.CreateObject("Lists", "View"):GetChild("list")
        rendered = {}
        list:SetItemRenderer(function(index, item)
            rendered[#rendered + 1] = index
            item.title = "row " .. index
        end)
        list.numItems = 3
    )lua");
    // Assigning numItems calls the renderer at once, with no frame stepped, and passes indexes
    // that count from 0.
    EXPECT_EQ(Eval("table.concat(rendered, ',')"), "0,1,2");
    EXPECT_EQ(Eval("list:GetChildAt(2).title"), "row 2");

    // A virtual list makes only the rows in view, whatever the item count.
    domain.Run("rendered = {} list:SetVirtual() list.numItems = 1000");
    EXPECT_EQ(Eval("tostring(list.numItems)"), "1000");
    // A row takes 30 plus a gap of 4, so a view 100 high shows about three; the bound of 10 leaves
    // room for spare rows.
    EXPECT_EQ(Eval("tostring(list.numChildren < 10)"), "true");
    domain.Run("list:ScrollToView(500)");
    // The bound holds whether row 500 lands at the top or the bottom of the view.
    EXPECT_EQ(Eval("tostring(list.firstVisibleIndex > 490)"), "true");
    // After scrolling, child 0 no longer stands for item 0, so its index is mapped back; equal
    // titles show that the row was rendered for the item it now holds.
    EXPECT_EQ(Eval("list:GetChildAt(0).title"), Eval("'row ' .. list:ChildIndexToItemIndex(0)"));
}

}  // namespace
