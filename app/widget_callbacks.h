#pragma once
// Host callback types of the UI toolkit and of the skeletal animation runtime that script
// functions become through the converters of the Widgets and Skeletons registration groups.
// Each UI type wraps a `std::function` and converts to the toolkit's own callback type, so a
// binding can take, for example, a `UIListItemProvider` and hand it to `List::SetItemProvider`.

#include <functional>
#include <string>

#include "app/callback_types.h"
#include "platform/script/convert.h"
#include "platform/skeleton/skeleton_bindings.h"
#include "platform/ui/events.h"
#include "platform/ui/tweener.h"
#include "platform/ui/types.h"
#include "platform/ui/ui_bindings.h"

namespace App {

/// A callback of the UI toolkit with the given signature.
template <class Tag, class Signature>
struct UICallback;
template <class Tag, class R, class... A>
struct UICallback<Tag, R(A...)> {
    std::function<R(A...)> call;
    R operator()(A... args) const { return call(std::forward<A>(args)...); }
    explicit operator bool() const { return static_cast<bool>(call); }
};

struct ListItemProviderTag;
struct EventCallback0Tag;
struct EventCallback1Tag;
struct ListItemRendererTag;
struct PlayCompleteTag;
struct TweenCallbackTag;
struct TweenCallback1Tag;
struct TransitionHookTag;

/// index → item address.
using UIListItemProvider = UICallback<ListItemProviderTag, std::string(int)>;
using UIEventCallback0 = UICallback<EventCallback0Tag, void()>;
using UIEventCallback1 = UICallback<EventCallback1Tag, void(UI::EventContext&)>;
/// (index, item).
using UIListItemRenderer = UICallback<ListItemRendererTag, void(int, Engine::Ref<UI::Object>)>;
using UIPlayCompleteCallback = UICallback<PlayCompleteTag, void()>;
using UITweenCallback = UICallback<TweenCallbackTag, void()>;
/// The tweener callback with the tweener; converts to the toolkit's `UI::TweenCallback1`.
struct UITweenCallback1 : UICallback<TweenCallback1Tag, void(Engine::Ref<UI::Tweener>)> {
    operator UI::TweenCallback1() const {
        return [f = call](UI::Tweener& tweener) {
            if (f) f(Engine::RefTo(&tweener));
        };
    }
};
using UITransitionHook = UICallback<TransitionHookTag, void()>;

}  // namespace App

namespace Script {

CORVANE_NAMED_CALLBACK(App::UIListItemProvider, "UI.ListItemProvider")
CORVANE_NAMED_CALLBACK(App::UIEventCallback0, "UI.EventCallback0")
CORVANE_NAMED_CALLBACK(App::UIEventCallback1, "UI.EventCallback1")
CORVANE_NAMED_CALLBACK(App::UIListItemRenderer, "UI.ListItemRenderer")
CORVANE_NAMED_CALLBACK(App::UIPlayCompleteCallback, "UI.PlayCompleteCallback")
CORVANE_NAMED_CALLBACK(App::UITweenCallback, "UI.TweenCallback")
CORVANE_NAMED_CALLBACK(App::UITweenCallback1, "UI.TweenCallback1")
CORVANE_NAMED_CALLBACK(App::UITransitionHook, "UI.TransitionHook")

}  // namespace Script
