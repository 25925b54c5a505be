/*
 * Publishes the event relays, the billboard and the point follower to one script domain, each
 * under its full dotted name. Most entries hand a C++ member straight to the binder, so a script
 * reads or calls the component itself. Two calls of the event listener go through small adapters
 * first, because their script arguments need converting. After the classes are bound, the
 * components among them are separately allowed for creation by scripts.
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

namespace {

// `OnCallback` from scripts, given an event context as the UI callbacks hand it to them (a
// table with `type` and `initiator`).
void OnCallback(EventListener& listener, const Script::Value& context) {
    // Only the outer shape is strict: anything but a table throws before the listener is touched.
    if (context.kind() != Script::Value::Kind::Table)
        throw Engine::ArgumentError("EventListener.OnCallback: an event context expected, got " +
                                    context.ToString());
    // Starts from the defaults, and a field of the wrong kind is skipped instead of rejected. A
    // table whose `type` is not text therefore still reaches the listener, with the default type.
    UI::EventContext e;
    const Script::Value& type = context["type"];
    if (type.kind() == Script::Value::Kind::Text) e.type = type.AsText();
    const Script::Value& initiator = context["initiator"];
    if (initiator.kind() == Script::Value::Kind::Object)
        e.initiator = Engine::RefCast<UI::Object>(initiator.AsObject());
    listener.OnCallback(e);
}

}  // namespace

void BindSceneRelays(Script::Domain& domain) {
    using Engine::Ref;
    // `OnCallback` binds the free function above, not the member of the same name; its first
    // parameter receives the listener. `_Listeners` has a getter and no setter here, unlike
    // `index`, which is bound as a field.
    Script::Bind<EventListener>(domain, "Corvane.Support.EventListener")
        .Static("Listen", &EventListener::Listen)
        .Static("DispatchEvent",
                [](Ref<Engine::Object> sender, const std::string& type,
                   std::optional<std::string> data) {
                    // Data left out by the script becomes empty text, so the listener side can't
                    // tell a missing argument from "".
                    EventListener::DispatchEvent(sender, type, data.value_or(""));
                })
        .StaticField("index", &EventListener::index)
        .StaticProperty("_Listeners", [] { return EventListener::_Listeners; })
        .Field("id", &EventListener::id)
        .Field("mTarget", &EventListener::mTarget)
        .Field("mEvents", &EventListener::mEvents)
        .Method("Init", &EventListener::Init)
        .Method("Trigger", &EventListener::Trigger)
        .Method("TriggerByName", &EventListener::TriggerByName)
        .Method("OnCallback", &OnCallback)
        .Method("OnItemRenderer", &EventListener::OnItemRenderer);

    Script::Bind<Trigger>(domain, "Corvane.Support.Trigger")
        .Field("view", &Trigger::view)
        .Field("data", &Trigger::data)
        .Field("eventTrigger", &Trigger::eventTrigger, true)
        .Method("Add", &Trigger::Add)
        .Method("OnTrigger", &Trigger::OnTrigger);

    // The three partner lookups are const methods bound as properties, so scripts read them
    // without a call. The physics handlers themselves are not bound.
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

    // Settings only: `Update` is protected and is not offered to scripts.
    Script::Bind<InputTrigger>(domain, "Corvane.Support.InputTrigger")
        .Field("view", &InputTrigger::view)
        .Field("keyCode", &InputTrigger::keyCode)
        .Field("isDown", &InputTrigger::isDown)
        .Field("isUp", &InputTrigger::isUp);

    Script::Bind<Billboard>(domain, "Corvane.Support.Billboard")
        .Field("targetCamera", &Billboard::targetCamera)
        .Field("is2d", &Billboard::is2d)
        .Field("ratio", &Billboard::ratio)
        .Method("LookAt", &Billboard::LookAt);

    // The member is `auto_` because `auto` is a C++ keyword; scripts see the plain name.
    Script::Bind<Point2D>(domain, "Corvane.Support.Point2D")
        .Field("target", &Point2D::target)
        .Field("auto", &Point2D::auto_)
        .Method("SetTarget", &Point2D::SetTarget);

    // Binding a class and allowing its creation are separate steps, so a new component needs both.
    // `Allow` takes no domain, unlike the bindings above. `EventListener` is absent here; scripts
    // obtain one through `Listen`.
    Script::ComponentFactories::Allow<Trigger>();
    Script::ComponentFactories::Allow<CollisionReceiver>();
    Script::ComponentFactories::Allow<InputTrigger>();
    Script::ComponentFactories::Allow<Billboard>();
    Script::ComponentFactories::Allow<Point2D>();
}

}  // namespace Corvane::Support
