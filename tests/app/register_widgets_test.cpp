// The Widgets and Skeletons registration groups: every UI toolkit and track-entry callback type
// can be made from a script function and calls it with its arguments.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/lua_fixture.h"
#include "app/widget_callbacks.h"
#include "platform/script/delegates.h"
#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_bindings.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_bindings.h"

namespace AppTesting {
namespace {

// Turns Lua function expressions into native callback objects and calls them from C++, checking
// that arguments reach the script and results come back. Set-up adds the UI and skeleton bindings
// to the domain the base fixture has filled, and Make evaluates a function there and adapts it to
// the requested type. Most callbacks append to one Lua table, calls, so the expected indexes
// depend on the order in which the test invokes them.
class RegisterWidgetsTest : public LuaTest {
protected:
    void SetUp() override {
        // This override replaces the base set-up, so without the explicit call the engine classes
        // and delegate shapes would not be bound.
        LuaTest::SetUp();
        UI::BindUI(domain);
        Skeleton::BindSkeleton(domain);
    }

    template <class Callback>
    Callback Make(const std::string& lua) {
        // The text runs behind a return, so it must be an expression; the reference to the
        // resulting function is what gets adapted.
        return domain.Delegates().Adapt<Callback>(domain.Run("return " + lua).AsRef());
    }
};

TEST_F(RegisterWidgetsTest, EveryWidgetCallbackTypeCrossesFromScripts) {
    domain.Run("calls = {}");
    auto count = [&] { return domain.Run("return tostring(#calls)").AsText(); };
    // Stores its argument count, and even a zero is an entry, so each call makes the table one
    // longer.
    auto mark = "function(...) calls[#calls + 1] = select('#', ...) end";

    UI::ListItemProvider provider =
        Make<App::UIListItemProvider>("function(i) return 'ui://p' .. i end");
    EXPECT_EQ(provider(7), "ui://p7");
    UI::ListItemRenderer renderer =
        Make<App::UIListItemRenderer>("function(i, item) calls[#calls + 1] = i .. item.name end");
    auto item = UI::Create<UI::Object>();
    item->SetName("row");
    renderer(3, item);
    EXPECT_EQ(domain.Run("return calls[1]").AsText(), "3row");

    UI::EventContext context;
    context.type = "click";
    UI::EventCallback1 withContext =
        Make<App::UIEventCallback1>("function(e) calls[#calls + 1] = e.type end");
    withContext(context);
    EXPECT_EQ(domain.Run("return calls[2]").AsText(), "click");

    UI::EventCallback0 plain = Make<App::UIEventCallback0>(mark);
    UI::PlayCompleteCallback played = Make<App::UIPlayCompleteCallback>(mark);
    UI::TweenCallback tweened = Make<App::UITweenCallback>(mark);
    UI::TransitionHook hooked = Make<App::UITransitionHook>(mark);
    plain();
    played();
    tweened();
    hooked();
    // One entry each from the renderer and the event callback, plus these four; the provider only
    // returned its text.
    EXPECT_EQ(count(), "6");

    auto tween = UI::Tween::To(0, 1, 1);
    UI::TweenCallback1 withTweener =
        Make<App::UITweenCallback1>("function(t) calls[#calls + 1] = tostring(t ~= nil) end");
    withTweener(*tween);
    EXPECT_EQ(domain.Run("return calls[7]").AsText(), "true");

    auto data = Skeleton::SkeletonData::FromJson(
        R"({"bones": [{"name": "r"}], "animations": {"idle": {"duration": 1}}})");
    Skeleton::AnimationState state(data);
    auto entry = state.SetAnimation(0, "idle", false);
    // Assigned after SetAnimation, yet the start must have been reported by the time the first
    // Update returns.
    entry->start =
        Make<Skeleton::TrackEntryCallback>("function(e) calls[#calls + 1] = e.animationName end");
    state.Update(0.1f);
    EXPECT_EQ(domain.Run("return calls[8]").AsText(), "idle");

    // The registry names each target type.
    auto names = domain.Delegates().RegisteredNames();
    for (const char* name :
         {"UI.ListItemProvider", "UI.EventCallback0", "UI.EventCallback1", "UI.ListItemRenderer",
          "UI.PlayCompleteCallback", "UI.TweenCallback", "UI.TweenCallback1", "UI.TransitionHook",
          "Skeleton.TrackEntryCallback"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

}  // namespace
}  // namespace AppTesting
