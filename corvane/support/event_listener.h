#pragma once
// Relays events of UI toolkit objects to the scripts: each listener sends the events it
// subscribed to as "OnEvent"(id, [sender, event type, data]) through the script bridge, and
// serves a list as its item renderer.

#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/ui/events.h"
#include "platform/ui/object.h"

namespace Corvane::Support {

class EventListener : public Engine::Behaviour {
public:
    /// The container "Listeners" of every listener object; made on first `Listen`, kept across
    /// scene loads.
    static inline Engine::Ref<Engine::Transform> _Listeners;
    /// Counter for listener object names; raised before each use.
    static inline int index = 0;

    /// The scripts' identifier: the event type the scripts receive.
    std::string id;
    /// The object listened to.
    UI::Ref<UI::Object> mTarget;
    /// The toolkit event types subscribed to.
    std::vector<std::string> mEvents;

    /// Makes a listener object named index + id under the container, subscribed to `events` on
    /// `target`, and returns it (the scripts own it and may destroy it). The subscriptions stay
    /// on `target` until it is disposed, even when the listener object is destroyed, and relay
    /// under the id the listener had when they were made.
    static Engine::Ref<Engine::GameObject> Listen(const UI::Ref<UI::Object>& target,
                                                  const std::string& id,
                                                  const std::vector<std::string>& events);
    /// Subscribes to `mEvents` on `mTarget` and, when it is a list, becomes its item renderer.
    void Init();
    /// Fires a synthetic event at a UI object: every active listener under the container whose
    /// target is `sender` or one of its ancestors sends it, the last listener first. With empty
    /// `data` the data is worked out from the sender's name (`TriggerByName`).
    static void DispatchEvent(const Engine::Ref<Engine::Object>& sender, const std::string& type,
                              const std::string& data);
    /// Sends one event to the scripts (nothing without a live bridge).
    void Trigger(const Engine::Ref<Engine::Object>& sender, const std::string& type,
                 const std::string& data);
    /// Sends an event whose data is the sender's name: a UI object, or the UI object owning a
    /// display object. An unnamed item of a list sends "<list name>#<item index>"; in a virtual
    /// list nothing, unless the item is the listener's own target.
    void TriggerByName(const Engine::Ref<Engine::Object>& sender, const std::string& type);
    /// The subscription callback: `TriggerByName(initiator, event type)`.
    void OnCallback(UI::EventContext& context);
    /// The list's item renderer: sends "itemRenderer" with the index as data.
    void OnItemRenderer(int index, const UI::Ref<UI::Object>& item);

private:
    // What `Trigger` and `TriggerByName` do for a given id and target; the subscriptions made by
    // `Init` call these with the id the listener had then.
    static void Send(const std::string& id, const Engine::Ref<Engine::Object>& sender,
                     const std::string& type, const std::string& data);
    static void SendByName(const std::string& id, const Engine::Object* target,
                           const Engine::Ref<Engine::Object>& sender, const std::string& type);
};

}  // namespace Corvane::Support
