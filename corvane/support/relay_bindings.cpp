/*
 * Binds the listeners and relays that report scene and UI events to scripts, together with two
 * helper components, Billboard and Point2D. Most members are bound as they are. Lambdas stand
 * where a script value needs converting or checking first: an optional string, an event kind or a
 * key code. The last step allows scripts to add the components.
 */
#include "corvane/support/relay_bindings.h"

#include <optional>
#include <string>
#include <vector>

#include "corvane/support/billboard.h"
#include "corvane/support/event_listener.h"
#include "corvane/support/relays.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"

namespace Corvane::Support {

void BindSceneRelays(Script::Domain& domain) {
    using Engine::Ref;
    Script::Bind<EventListener>(domain, "Corvane.Support.EventListener")
        .Static("Listen", &EventListener::Listen)
        .Static("DispatchEvent",
                [](Ref<Engine::Object> sender, const std::string& type,
                   std::optional<std::string> data) {
                    // A script may leave the data out. It then becomes an empty string, which
                    // makes DispatchEvent work out the data from the sender's name.
                    EventListener::DispatchEvent(sender, type, data.value_or(""));
                })
        .StaticField("index", &EventListener::index)
        .Field("id", &EventListener::id)
        .Field("mTarget", &EventListener::mTarget)
        .Field("mEvents", &EventListener::mEvents)
        .Method("Init", &EventListener::Init)
        .Method("Trigger", &EventListener::Trigger)
        .Method("TriggerByName", &EventListener::TriggerByName)
        .Method("OnItemRenderer", &EventListener::OnItemRenderer);

    // A component class of its own, not to be confused with the method Trigger bound above, which
    // sends an event under an EventListener's id.
    Script::Bind<Trigger>(domain, "Corvane.Support.Trigger")
        .Field("view", &Trigger::view)
        .Field("data", &Trigger::data)
        .Field("eventTrigger", &Trigger::eventTrigger, true)
        .Method("Add",
                [](Trigger& t, int eventID, const std::string& type) {
                    // Scripts pass the event kind as a plain number, so it is checked before the
                    // cast: 0 up to the value of Cancel is accepted, while -1 or Cancel + 1 throws
                    // an error naming the number.
                    if (eventID < 0 || eventID > static_cast<int>(Engine::EventTriggerType::Cancel))
                        throw Engine::ArgumentError("Trigger.Add: no such event kind: " +
                                                    std::to_string(eventID));
                    t.Add(static_cast<Engine::EventTriggerType>(eventID), type);
                })
        .Method("OnTrigger", &Trigger::OnTrigger);

    Script::Bind<CollisionReceiver>(domain, "Corvane.Support.CollisionReceiver")
        .Field("view", &CollisionReceiver::view)
        .Field("data", &CollisionReceiver::data)
        .Field("triggerEnter", &CollisionReceiver::triggerEnter)
        .Field("triggerExit", &CollisionReceiver::triggerExit)
        .Field("collisionEnter", &CollisionReceiver::collisionEnter)
        .Field("collisionExit", &CollisionReceiver::collisionExit)
        .Field("other", &CollisionReceiver::other, true)
        .Property("OtherName", &CollisionReceiver::OtherName)
        .Property("OtherCollider", &CollisionReceiver::OtherCollider)
        .Property("OtherCollider2D", &CollisionReceiver::OtherCollider2D);

    // The key code crosses to scripts as an int, with a cast in each direction, while the other
    // members are bound directly.
    Script::Bind<InputTrigger>(domain, "Corvane.Support.InputTrigger")
        .Field("view", &InputTrigger::view)
        .Property(
            "keyCode", [](const InputTrigger& t) { return static_cast<int>(t.keyCode); },
            [](InputTrigger& t, int code) { t.keyCode = static_cast<Engine::KeyCode>(code); })
        .Field("isDown", &InputTrigger::isDown)
        .Field("isUp", &InputTrigger::isUp);

    Script::Bind<Billboard>(domain, "Corvane.Support.Billboard")
        .Field("targetCamera", &Billboard::targetCamera)
        .Field("is2d", &Billboard::is2d)
        .Field("ratio", &Billboard::ratio)
        .Method("LookAt", &Billboard::LookAt);

    // Scripts see the field as "auto"; the member has a trailing underscore because auto is a C++
    // keyword.
    Script::Bind<Point2D>(domain, "Corvane.Support.Point2D")
        .Field("target", &Point2D::target)
        .Field("auto", &Point2D::auto_)
        .Method("SetTarget", &Point2D::SetTarget);

    // EventListener is not among the classes allowed here: Listen makes its objects, filling in
    // id, target and events before Init subscribes.
    Script::ComponentFactories::Allow<Trigger>();
    Script::ComponentFactories::Allow<CollisionReceiver>();
    Script::ComponentFactories::Allow<InputTrigger>();
    Script::ComponentFactories::Allow<Billboard>();
    Script::ComponentFactories::Allow<Point2D>();
}

}  // namespace Corvane::Support
