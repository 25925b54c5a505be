/*
 * Registers the UI toolkit's types with a script domain, so that scripts can read their properties
 * and call their methods. BindUI is the entry point: it binds the tweener and the transition
 * through a helper and then the display types, where a type that extends another comes after it.
 * Where a member already has a shape scripts can use, its pointer is bound directly; elsewhere a
 * small lambda turns optional script arguments into C++ defaults, references into counted
 * references, and script functions into the toolkit's callback types. No state is kept here: the
 * result lives in the domain passed in.
 */
#include "platform/ui/ui_bindings.h"

#include <functional>
#include <optional>
#include <string>

#include "platform/script/bind.h"
#include "platform/script/checked.h"
#include "platform/ui/ui.h"

namespace UI {

namespace {

using ContextCallback = std::function<void(UI::EventContext&)>;
using TweenerCallback = std::function<void(Engine::Ref<UI::Tweener>)>;

// A tweener callback of the scripts receives the tweener.
UI::TweenCallback1 WithTweener(TweenerCallback callback) {
    // The toolkit calls back with a plain reference, which scripts cannot hold, so a counted
    // reference is made from it at each call. The script's callback is moved into the closure and
    // lives as long as the toolkit keeps that closure.
    return [callback = std::move(callback)](UI::Tweener& tweener) {
        callback(Engine::RefTo(&tweener));
    };
}

// The tween's values are bound with a getter alone: a script changes a running tween through the
// methods, not by assigning to it.
void BindTweenerAndTransition(Script::Domain& domain) {
    // The toolkit's own tween (a progress bar's value tween, say).
    Script::Bind<UI::Tweener>(domain, "UI.Tweener")
        .Property("startValue", &UI::Tweener::startValue)
        .Property("endValue", &UI::Tweener::endValue)
        .Property("value", &UI::Tweener::value)
        .Property("duration", &UI::Tweener::duration)
        .Property("delay", &UI::Tweener::delay)
        .Property("completed", &UI::Tweener::completed)
        .Property("killed", &UI::Tweener::killed)
        .Method("SetDelay",
                [](UI::Tweener& t, float seconds) { return Engine::RefTo(&t.SetDelay(seconds)); })
        .Method("OnUpdate",
                [](UI::Tweener& t, TweenerCallback callback) {
                    // The callback is wrapped by WithTweener, and the tweener that comes back is
                    // returned as a reference, so a script can chain calls, as in
                    // t:SetDelay(0.5):OnUpdate(f):OnComplete(g).
                    return Engine::RefTo(&t.OnUpdate(WithTweener(std::move(callback))));
                })
        .Method("OnComplete",
                [](UI::Tweener& t, TweenerCallback callback) {
                    return Engine::RefTo(&t.OnComplete(WithTweener(std::move(callback))));
                })
        .Method("Kill", [](UI::Tweener& t, std::optional<bool> complete) {
            // Kill() from a script means Kill(false); completing the tween on the way out has to
            // be asked for with an explicit true.
            t.Kill(complete.value_or(false));
        });

    // A component's named timeline: play-complete callback and hooks on its labels.
    Script::Bind<UI::Transition>(domain, "UI.Transition")
        .Property("duration", &UI::Transition::duration)
        .Property("playing", &UI::Transition::playing)
        .Method("GetLabelTime", [](const UI::Transition& t,
                                   const std::string& label) { return t.GetLabelTime(label); })
        .Method("Play",
                [](UI::Transition& t, std::optional<std::function<void()>> onComplete,
                   std::optional<int> times, std::optional<float> delay) {
                    // Arguments left out or nil become no callback, one play and no delay, so
                    // Play(nil, 2) plays twice at once and reports to nobody. A missing callback
                    // has to become an empty function here, because reading the empty optional
                    // would be undefined behaviour.
                    t.Play(onComplete ? UI::PlayCompleteCallback(*onComplete) : nullptr,
                           times.value_or(1), delay.value_or(0));
                })
        .Method("Stop",
                [](UI::Transition& t, std::optional<bool> processCallback) {
                    // The play-complete callback is skipped unless the script asks for it with
                    // true.
                    t.Stop(processCallback.value_or(false));
                })
        .Method("SetHook",
                [](UI::Transition& t, const std::string& label,
                   std::optional<std::function<void()>> hook) {
                    // A nil hook reaches the transition as an empty function for that label, not
                    // as a wrapper around nothing that would fail when called.
                    t.SetHook(label, hook ? UI::TransitionHook(*hook) : nullptr);
                })
        .Method("ClearHooks", &UI::Transition::ClearHooks);
}

}  // namespace

using UICoordinate = Script::Checked<float, Script::Range::Coordinate>;
using UISize = Script::Checked<float, Script::Range::Extent>;

// Call it once the domain exists and before scripts that use these names run. When adding a type,
// place it below the type it extends, as the bindings here do: Object, then Component, then Label,
// then Button.
void BindUI(Script::Domain& domain) {
    BindTweenerAndTransition(domain);
    // Width, height and the scales have no setter, so assigning to them from a script is not
    // offered; SetSize and SetScale change both axes in one call. Scales pass through the same
    // range check as sizes, while x and y use the coordinate range.
    Script::Bind<UI::Object>(domain, "UI.Object")
        // Positions, sizes and scales feed the layout, the hit tests and the renderer: finite and
        // within range (platform/script/checked.h).
        .Property("x", &UI::Object::x, [](UI::Object& o, UICoordinate x) { o.SetX(x); })
        .Property("y", &UI::Object::y, [](UI::Object& o, UICoordinate y) { o.SetY(y); })
        .Property("width", &UI::Object::width)
        .Property("height", &UI::Object::height)
        .Property("scaleX", &UI::Object::scaleX)
        .Property("scaleY", &UI::Object::scaleY)
        .Property("visible", &UI::Object::visible, &UI::Object::SetVisible)
        .Property("touchable", &UI::Object::touchable, &UI::Object::SetTouchable)
        .Property("text", &UI::Object::text, &UI::Object::SetText)
        .Property("icon", &UI::Object::icon, &UI::Object::SetIcon)
        .Property("parent", &UI::Object::parent)
        .Property("onStage", &UI::Object::onStage)
        .Property("resourceUrl", &UI::Object::resourceUrl)
        .Property(
            "data",
            [](const UI::Object& o) -> std::optional<std::string> {
                // Scripts see the data only when it is text. For anything else dataText gives a
                // null pointer and the property reads as nil. The text is returned as a copy, so
                // the script's value does not depend on the object's storage.
                if (const std::string* text = o.dataText()) return *text;
                return std::nullopt;
            },
            [](UI::Object& o, std::optional<std::string> text) {
                // Assigning nil arrives as an empty optional and hands over an empty value, which
                // is kept apart from assigning an empty string: that one is still text.
                if (text) {
                    o.SetData(*text);
                } else {
                    o.SetData({});
                }
            })
        .Method("SetPosition",
                [](UI::Object& o, UICoordinate x, UICoordinate y) { o.SetPosition(x, y); })
        .Method("SetSize", [](UI::Object& o, UISize w, UISize h) { o.SetSize(w, h); })
        .Method("SetScale", [](UI::Object& o, UISize x, UISize y) { o.SetScale(x, y); })
        .Method("IsShown", &UI::Object::IsShown)
        .Method("RemoveFromParent", &UI::Object::RemoveFromParent)
        // Handlers receive the event context (a table; a handler may ignore it).
        .Method("OnClick",
                [](UI::Object& o, ContextCallback callback) {
                    // The handler gets its context as a freshly built table, so writing to the
                    // table's fields changes nothing in the toolkit's own context. Whatever
                    // OnClick returns goes back to the script as it is.
                    return o.OnClick(UI::EventCallback1(std::move(callback)));
                })
        .Method("On",
                [](UI::Object& o, const std::string& type, ContextCallback callback) {
                    // Same path as OnClick, with the event type chosen by the script.
                    return o.On(type, UI::EventCallback1(std::move(callback)));
                })
        .Method("Off", &UI::Object::Off)
        .Method("FireClick", [](UI::Object& o) { o.FireClick(); })
        .Method("DispatchEvent",
                [](UI::Object& o, const std::string& type, std::optional<std::string> data) {
                    // A missing payload is sent as an empty string, in keeping with the context,
                    // whose data is text; a handler therefore tests for an empty string and not
                    // for nil.
                    return o.DispatchEvent(type, data.value_or(std::string()));
                })
        .Method("Dispose", &UI::Object::Dispose)
        .Method("IsDisposed", &UI::Object::IsDisposed);

    // Children, controllers and transitions are looked up by name here; GetChildAt goes by
    // position instead and GetChildByPath by a path. Adding and removing are the calls that change
    // the child list.
    Script::Bind<UI::Component>(domain, "UI.Component")
        .Extends<UI::Object>()
        .Property("numChildren", &UI::Component::numChildren)
        .Property("numControllers", &UI::Component::numControllers)
        .Property("numTransitions", &UI::Component::numTransitions)
        .Method("GetTransition", [](const UI::Component& c,
                                    const std::string& name) { return c.GetTransition(name); })
        .Method("GetChild",
                [](const UI::Component& c, const std::string& name) { return c.GetChild(name); })
        .Method("GetChildAt", &UI::Component::GetChildAt)
        .Method("GetChildByPath", [](const UI::Component& c,
                                     const std::string& path) { return c.GetChildByPath(path); })
        .Method("AddChild", &UI::Component::AddChild)
        .Method("RemoveChild",
                [](UI::Component& c, Engine::Ref<UI::Object> child, std::optional<bool> dispose) {
                    // Without the second argument the child is taken out but not disposed, so the
                    // script can add it again later; passing true gives it up for good.
                    c.RemoveChild(child, dispose.value_or(false));
                })
        .Method("RemoveChildren",
                [](UI::Component& c, std::optional<bool> dispose) {
                    // The same default as RemoveChild: the children are released undisposed unless
                    // the script passes true.
                    c.RemoveChildren(dispose.value_or(false));
                })
        .Method("GetController", [](const UI::Component& c, const std::string& name) {
            return c.GetController(name);
        });

    // The selection can be set by index or by page name, two ways into the same state; the
    // previous index and the page count follow from it and are read-only.
    Script::Bind<UI::Controller>(domain, "UI.Controller")
        .Property("selectedIndex", &UI::Controller::selectedIndex,
                  &UI::Controller::SetSelectedIndex)
        .Property("selectedPage", &UI::Controller::selectedPage,
                  [](UI::Controller& c, const std::string& page) { c.SetSelectedPage(page); })
        .Property("previousIndex", &UI::Controller::previousIndex)
        .Property("pageCount", &UI::Controller::pageCount);

    Script::Bind<UI::Label>(domain, "UI.Label")
        .Extends<UI::Component>()
        .Property("title", &UI::Label::title, &UI::Label::SetTitle);
    // Through Label, a button also has the title, the child lookup of Component and the click
    // handling of Object.
    Script::Bind<UI::Button>(domain, "UI.Button")
        .Extends<UI::Label>()
        .Property("selected", &UI::Button::selected, &UI::Button::SetSelected);
    // The percentage has no setter: to move the bar, a script sets the value or the limits, or
    // calls TweenValue to have the value run there.
    Script::Bind<UI::ProgressBar>(domain, "UI.ProgressBar")
        .Extends<UI::Component>()
        .Property("value", &UI::ProgressBar::value, &UI::ProgressBar::SetValue)
        .Method("TweenValue", &UI::ProgressBar::TweenValue)
        .Property("min", &UI::ProgressBar::min, &UI::ProgressBar::SetMin)
        .Property("max", &UI::ProgressBar::max, &UI::ProgressBar::SetMax)
        .Property("percent", &UI::ProgressBar::percent);
    // A slider extends Component and not ProgressBar, so the shared property names are bound again
    // and TweenValue is not available on it.
    Script::Bind<UI::Slider>(domain, "UI.Slider")
        .Extends<UI::Component>()
        .Property("value", &UI::Slider::value, &UI::Slider::SetValue)
        .Property("min", &UI::Slider::min, &UI::Slider::SetMin)
        .Property("max", &UI::Slider::max, &UI::Slider::SetMax)
        .Property("percent", &UI::Slider::percent);
    // Nothing of its own is added; scripts set the content through the text property taken from
    // Object. The binding still matters, as it gives the type its script name.
    Script::Bind<UI::TextField>(domain, "UI.TextField").Extends<UI::Object>();
    Script::Bind<UI::List>(domain, "UI.List")
        .Extends<UI::Component>()
        .Property("defaultItem", &UI::List::defaultItem,
                  [](UI::List& l, const std::string& url) { l.SetDefaultItem(url); })
        .Property("numItems", &UI::List::numItems, &UI::List::SetNumItems)
        .Property("lineGap", &UI::List::lineGap, &UI::List::SetLineGap)
        .Property("scrollPosition", &UI::List::scrollPosition, &UI::List::SetScrollPosition)
        .Property("firstVisibleIndex", &UI::List::firstVisibleIndex)
        .Property("isVirtual", &UI::List::IsVirtual)
        // renderer(index, item), with `index` from 0; provider(index) → the item's url.
        .Method("SetItemRenderer",
                [](UI::List& l,
                   std::optional<std::function<void(int, Engine::Ref<UI::Object>)>> renderer) {
                    // Indexes start at 0 while Lua tables start at 1, so a renderer usually reads
                    // its record as data[index + 1]. A nil renderer is passed on as an empty
                    // function.
                    l.SetItemRenderer(renderer ? UI::ListItemRenderer(*renderer) : nullptr);
                })
        .Method("SetItemProvider",
                [](UI::List& l, std::optional<std::function<std::string(int)>> provider) {
                    // A nil provider becomes an empty function too, which leaves the choice of
                    // item to the list.
                    l.SetItemProvider(provider ? UI::ListItemProvider(*provider) : nullptr);
                })
        .Method("SetVirtual", &UI::List::SetVirtual)
        .Method("RefreshVirtualList", &UI::List::RefreshVirtualList)
        .Method("ScrollToView", &UI::List::ScrollToView)
        .Method("ChildIndexToItemIndex", &UI::List::ChildIndexToItemIndex)
        .Method("ItemIndexToChildIndex", &UI::List::ItemIndexToChildIndex)
        .Method("AddItemFromPool",
                [](UI::List& l, std::optional<std::string> url) {
                    // A call without a url passes an empty string, since the pool call takes a
                    // string and has no notion of nil.
                    return l.AddItemFromPool(url.value_or(std::string()));
                })
        .Method("RemoveChildToPool", &UI::List::RemoveChildToPool)
        .Method("RemoveChildrenToPool", &UI::List::RemoveChildrenToPool);
    Script::Bind<UI::Loader>(domain, "UI.Loader")
        .Extends<UI::Object>()
        .Property("url", &UI::Loader::url, &UI::Loader::SetUrl)
        .Property("texture", &UI::Loader::texture, &UI::Loader::SetTexture)
        .Property("status", [](const UI::Loader& l) {
            // The state is handed out as a word, so scripts do not depend on the enumerator's
            // number. There is no default case, which lets the compiler warn when an enumerator is
            // added and not handled.
            switch (l.status()) {
                case UI::LoaderStatus::Empty:
                    return std::string("Empty");
                case UI::LoaderStatus::Loading:
                    return std::string("Loading");
                case UI::LoaderStatus::Ready:
                    return std::string("Ready");
                // Leaves the switch for the return below, which also answers for a value outside
                // the enumerators; the lambda thus returns a string on each path.
                case UI::LoaderStatus::Failed:
                    break;
            }
            return std::string("Failed");
        });
    // Instance is the way in for scripts; what they show is attached with AddChild, which Root
    // takes from Component.
    Script::Bind<UI::Root>(domain, "UI.Root")
        .Extends<UI::Component>()
        .Static("Instance", &UI::Root::Instance);

    // Only static functions are bound, so scripts use the package as a factory: by package and
    // item name, or by the address that GetItemUrl gives, which CreateObjectFromUrl accepts.
    Script::Bind<UI::Package>(domain, "UI.Package")
        .Static("CreateObject",
                [](const std::string& package, const std::string& item) {
                    return UI::Package::CreateObject(package, item);
                })
        .Static("CreateObjectFromUrl",
                [](const std::string& url) { return UI::Package::CreateObjectFromUrl(url); })
        .Static("GetItemUrl", [](const std::string& package, const std::string& item) {
            return UI::Package::GetItemUrl(package, item);
        });
}

}  // namespace UI
