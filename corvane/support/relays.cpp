/*
 * Turns pointer events, physics contacts and key changes on a scene object into `View::Trigger`
 * calls that carry the object, a type string and some text. Pointer listeners are hooked up by
 * `Add` and end in `OnTrigger`, contact callbacks funnel through `Relay`, and keys are polled in
 * `Update`. A relay without a view sends nothing, though `Add` still registers its listeners.
 */
#include "corvane/support/relays.h"

#include <memory>

#include "platform/engine/game_object.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"

namespace Corvane::Support {

namespace {

Engine::Ref<Engine::GameObject> Self(const Engine::Component& c) {
    return c.gameObject() ? Engine::RefTo(c.gameObject()) : nullptr;
}

}  // namespace

void Trigger::Add(Engine::EventTriggerType eventID, const std::string& triggerType) {
    if (!gameObject()) return;
    if (!eventTrigger) {
        eventTrigger = GetComponent<Engine::EventTrigger>();
        if (!eventTrigger) eventTrigger = gameObject()->AddComponent<Engine::EventTrigger>();
    }
    // The listener sits in the dispatcher's entry and may outlive this component, so it holds a
    // weak reference and checks for destruction at each event.
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    auto listener = [weak, triggerType](Engine::PointerEventData&) {
        auto self = std::static_pointer_cast<Trigger>(weak.lock());
        if (self && !self->IsDestroyed()) self->OnTrigger(triggerType);
    };
    auto& entries = eventTrigger->triggers;
    // Stopping at the first match matters when the list holds two entries of one kind: hooking
    // both could send one event twice.
    for (auto& entry : entries) {
        if (entry.eventID == eventID) {
            entry.AddListener(listener);
            return;
        }
    }
    Engine::EventTrigger::Entry entry;
    entry.eventID = eventID;
    entry.AddListener(listener);
    entries.push_back(std::move(entry));
}

void Trigger::OnTrigger(const std::string& type) {
    if (Engine::PointerEvents::IsPointerOverUI()) return;
    // `view` and `data` are read when the event fires, so changing them after `Add` also affects
    // listeners already registered.
    if (view) view->Trigger(Self(*this), type, data);
}

std::optional<std::string> CollisionReceiver::OtherName() const {
    auto component = Engine::RefCast<Engine::Component>(other);
    if (!component || !component->gameObject()) return std::nullopt;
    return component->gameObject()->name();
}

Engine::Ref<Engine::Collider> CollisionReceiver::OtherCollider() const {
    return Engine::RefCast<Engine::Collider>(other);
}

Engine::Ref<Engine::Collider2D> CollisionReceiver::OtherCollider2D() const {
    return Engine::RefCast<Engine::Collider2D>(other);
}

// `other` is set before the view is called, so a script handling the event already sees the new
// partner. An unwanted contact returns first and leaves the former one: with the default switches,
// a collision enter after a trigger enter still shows the trigger's partner.
void CollisionReceiver::Relay(bool wanted, const Engine::Ref<Engine::Object>& partner,
                              const char* type) {
    if (!wanted || !view) return;
    other = partner;
    view->Trigger(Self(*this), type, data);
}

void CollisionReceiver::OnTriggerEnter(Engine::Collider& partner) {
    Relay(triggerEnter, Engine::RefTo(&partner), "OnTriggerEnter");
}
void CollisionReceiver::OnTriggerExit(Engine::Collider& partner) {
    Relay(triggerExit, Engine::RefTo(&partner), "OnTriggerExit");
}
void CollisionReceiver::OnCollisionEnter(const Engine::Collision& collision) {
    Relay(collisionEnter, collision.collider, "OnCollisionEnter");
}
void CollisionReceiver::OnCollisionExit(const Engine::Collision& collision) {
    Relay(collisionExit, collision.collider, "OnCollisionExit");
}
// The 2D callbacks share their switches with the 3D ones; the "2D" suffix of the type tells
// scripts which kind arrived.
void CollisionReceiver::OnTriggerEnter2D(Engine::Collider2D& partner) {
    Relay(triggerEnter, Engine::RefTo(&partner), "OnTriggerEnter2D");
}
void CollisionReceiver::OnTriggerExit2D(Engine::Collider2D& partner) {
    Relay(triggerExit, Engine::RefTo(&partner), "OnTriggerExit2D");
}
void CollisionReceiver::OnCollisionEnter2D(const Engine::Collision2D& collision) {
    Relay(collisionEnter, collision.collider, "OnCollisionEnter2D");
}
void CollisionReceiver::OnCollisionExit2D(const Engine::Collision2D& collision) {
    Relay(collisionExit, collision.collider, "OnCollisionExit2D");
}

void InputTrigger::Update() {
    if (!view || keyCode == Engine::KeyCode::None) return;
    // The two tests are independent; when both hold in one frame, "KeyDown" goes out before
    // "KeyUp".
    if (isDown && Engine::Input::GetKeyDown(keyCode))
        view->Trigger(Self(*this), "KeyDown", Engine::KeyName(keyCode));
    if (isUp && Engine::Input::GetKeyUp(keyCode))
        view->Trigger(Self(*this), "KeyUp", Engine::KeyName(keyCode));
}

}  // namespace Corvane::Support
