/*
 * Carries UI events to the scripts under a listener's id. Listen makes an object under one shared
 * container, and Init hooks it to its target. From then on toolkit events go straight from the
 * subscription to SendByName, which works out the data string, and on to Send, which hands them to
 * the game. DispatchEvent is the other way in: it walks the container and lets the matching
 * listeners send as if the event had happened.
 */
#include "corvane/support/event_listener.h"

#include <algorithm>
#include <memory>

#include "corvane/bridge/game.h"
#include "platform/engine/transform.h"
#include "platform/ui/display_object.h"
#include "platform/ui/list.h"

namespace Corvane::Support {

namespace {

/// Every active listener under `t`, in hierarchy order.
void Collect(Engine::Transform* t, std::vector<Engine::Ref<EventListener>>& out) {
    // A parent's own listeners come before those of its children, so the reversed walk in
    // DispatchEvent reaches the deepest and latest siblings first.
    for (auto& l : t->gameObject()->GetComponents<EventListener>()) {
        if (l->isActiveAndEnabled()) out.push_back(l);
    }
    for (int i = 0; i < t->childCount(); ++i)
        Collect(t->GetChild(i), out);
}

}  // namespace

Engine::Ref<Engine::GameObject> EventListener::Listen(const UI::Ref<UI::Object>& target,
                                                      const std::string& id,
                                                      const std::vector<std::string>& events) {
    if (!_Listeners) {
        auto container = Engine::GameObject::Create("Listeners");
        Engine::GameObject::DontDestroyOnLoad(container);
        _Listeners = Engine::RefTo(container->transform());
    }
    // Raised before use, so with the counter at 0 the id "shop" gives the object name "1shop".
    ++index;
    auto object = Engine::GameObject::Create(std::to_string(index) + id);
    auto listener = object->AddComponent<EventListener>();
    // The three fields must be set before Init, which reads the target and event types and copies
    // the id into the subscriptions. Changing the id later does not reach those copies.
    listener->id = id;
    listener->mTarget = target;
    listener->mEvents = events;
    listener->Init();
    object->transform()->SetParent(_Listeners.get(), false);
    return object;
}

void EventListener::Init() {
    if (!mTarget) return;
    // The subscriptions carry the id and a weak reference to the target, not the listener: they
    // go on relaying after the listener object is destroyed, and end only when the target is
    // disposed (which drops its listeners) without keeping it alive.
    std::weak_ptr<Engine::Object> target = mTarget.shared();
    for (const auto& type : mEvents) {
        mTarget->On(type, [id = id, target](UI::EventContext& context) {
            auto t = target.lock();
            SendByName(id, t.get(), context.initiator, context.type);
        });
    }
    if (auto list = Engine::RefCast<UI::List>(mTarget)) {
        // A list needs no name lookup: the row number itself is the data, so row 3 sends
        // "itemRenderer" with "3".
        list->SetItemRenderer([id = id](int i, UI::Ref<UI::Object> item) {
            Send(id, item, "itemRenderer", std::to_string(i));
        });
    }
}

void EventListener::DispatchEvent(const Engine::Ref<Engine::Object>& sender,
                                  const std::string& type, const std::string& data) {
    if (!_Listeners || !sender) return;
    auto object = Engine::RefCast<UI::Object>(sender);
    if (!object) return;
    // The sender and all its ancestors, compared by address only; `object` keeps the sender alive
    // meanwhile.
    std::vector<const UI::Object*> chain;
    for (UI::Ref<UI::Object> o = object; o; o = o->parent())
        chain.push_back(o.get());
    std::vector<Engine::Ref<EventListener>> listeners;
    // The listeners are gathered before the first send, so scripts that add or remove listeners in
    // response do not disturb the loop below.
    Collect(_Listeners.get(), listeners);
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        const auto& l = *it;
        if (!l || !l->mTarget) continue;
        if (std::find(chain.begin(), chain.end(), l->mTarget.get()) == chain.end()) continue;
        if (!data.empty()) {
            l->Trigger(object, type, data);
        } else {
            l->TriggerByName(object, type);
        }
    }
}

void EventListener::Trigger(const Engine::Ref<Engine::Object>& sender, const std::string& type,
                            const std::string& data) {
    Send(id, sender, type, data);
}

// Uses the id and target the listener has now, whereas the subscriptions made by Init use the id
// captured then.
void EventListener::TriggerByName(const Engine::Ref<Engine::Object>& sender,
                                  const std::string& type) {
    SendByName(id, mTarget.get(), sender, type);
}

void EventListener::OnCallback(UI::EventContext& context) {
    TriggerByName(context.initiator, context.type);
}

void EventListener::OnItemRenderer(int i, const UI::Ref<UI::Object>& item) {
    Trigger(item, "itemRenderer", std::to_string(i));
}

void EventListener::Send(const std::string& id, const Engine::Ref<Engine::Object>& sender,
                         const std::string& type, const std::string& data) {
    if (!Game::IsLive()) return;
    Game::sharedGame->DispatchEvent(
        id, {Script::Value(sender), Script::Value(type), Script::Value(data)});
}

void EventListener::SendByName(const std::string& id, const Engine::Object* target,
                               const Engine::Ref<Engine::Object>& sender, const std::string& type) {
    // Anything that leads to no UI object ends here in silence. A display object is replaced by
    // its owner, and that owner is also what the scripts receive as sender.
    if (!sender) return;
    UI::Ref<UI::Object> object = Engine::RefCast<UI::Object>(sender);
    if (!object) {
        auto display = Engine::RefCast<UI::DisplayObject>(sender);
        if (!display) return;
        object = display->owner();
        if (!object) return;
    }
    std::string data = object->name();
    if (data.empty()) {
        if (auto list = Engine::RefCast<UI::List>(object->parent())) {
            // A virtual list reuses its item objects for different rows, so an unnamed one is
            // passed over unless it is the target itself. If the target is already gone, `target`
            // is null and matches nothing.
            if (list->IsVirtual() && object.get() != target) return;
            // An unnamed item at item index 2 of the list "bag" sends "bag#2". An unnamed object
            // outside a list keeps the empty string as its data.
            data = list->name() + "#" +
                   std::to_string(list->ChildIndexToItemIndex(list->GetChildIndex(object)));
        }
    }
    Send(id, object, type, data);
}

}  // namespace Corvane::Support
