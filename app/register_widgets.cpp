// The Widgets and Skeletons groups of the delegate registrations: the UI toolkit's callbacks and
// the skeletal animation runtime's track-entry callbacks.

#include "app/detail/converter_slot.h"
#include "app/register.h"
#include "app/widget_callbacks.h"
#include "platform/script/domain.h"
#include "platform/ui/ui.h"

namespace App {

void Register::Widgets(Script::Domain& domain) {
    using detail::Convert;
    using Engine::Ref;
    auto r = domain.Delegates();
    r.RegisterMethod<int, Ref<UI::Object>>();
    r.RegisterMethod<UI::EventContext&>();
    Convert<UIListItemProvider, std::function<std::string(int)>>(r);
    Convert<UIEventCallback0, std::function<void()>>(r);
    Convert<UIEventCallback1, std::function<void(UI::EventContext&)>>(r);
    Convert<UIListItemRenderer, std::function<void(int, Ref<UI::Object>)>>(r);
    Convert<UIPlayCompleteCallback, std::function<void()>>(r);
    Convert<UITweenCallback, std::function<void()>>(r);
    Convert<UITweenCallback1, std::function<void(Ref<UI::Tweener>)>>(r);
    Convert<UITransitionHook, std::function<void()>>(r);
    // Host APIs may also take the tweener callback in its plain shape.
    r.RegisterMethod<Ref<UI::Tweener>>();
}

void Register::Skeletons(Script::Domain& domain) {
    using detail::Convert;
    using Engine::Ref;
    auto r = domain.Delegates();
    r.RegisterMethod<Ref<Skeleton::TrackEntry>>();
    Convert<Skeleton::TrackEntryCallback, std::function<void(Ref<Skeleton::TrackEntry>)>>(r);
}

}  // namespace App
