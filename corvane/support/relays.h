#pragma once
// Relays of scene-object events to the scripts through a view (`View::Trigger`): pointer events
// (`Trigger`), physics contacts (`CollisionReceiver`) and a key going down or up
// (`InputTrigger`). The sender is always the relay's own scene object.

#include <optional>
#include <string>

#include "corvane/bridge/view.h"
#include "platform/engine/input.h"
#include "platform/physics/event_trigger.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"

namespace Corvane::Support {

/// Relays pointer events of its object, through the object's `Engine::EventTrigger`.
class Trigger : public Engine::Behaviour {
public:
    Engine::Ref<View> view;
    /// Sent as the events' data.
    std::string data;
    /// The dispatcher component; found or added on the first `Add`.
    Engine::Ref<Engine::EventTrigger> eventTrigger;

    /// Sends `triggerType` for every pointer event of kind `eventID`. The first entry of that
    /// kind gets the listener (a new entry is appended when there is none), so adding a kind
    /// twice sends both types, in the order they were added.
    void Add(Engine::EventTriggerType eventID, const std::string& triggerType);
    /// Sends one event of `type`, unless the pointer is over the UI or there is no view.
    void OnTrigger(const std::string& type);
};

/// Relays physics contacts of its object and remembers the last partner.
class CollisionReceiver : public Engine::Behaviour, public Engine::ContactHandler {
public:
    Engine::Ref<View> view;
    std::string data;
    bool triggerEnter = true;
    bool triggerExit = true;
    bool collisionEnter = false;
    bool collisionExit = false;
    /// The partner collider (3D or 2D) of the last relayed contact; kept after exits.
    Engine::Ref<Engine::Object> other;

    /// The partner's scene object name; nothing when no contact was recorded (or the partner
    /// is gone).
    std::optional<std::string> OtherName() const;
    Engine::Ref<Engine::Collider> OtherCollider() const;
    Engine::Ref<Engine::Collider2D> OtherCollider2D() const;

    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;
    void OnCollisionEnter(const Engine::Collision& collision) override;
    void OnCollisionExit(const Engine::Collision& collision) override;
    void OnTriggerEnter2D(Engine::Collider2D& other) override;
    void OnTriggerExit2D(Engine::Collider2D& other) override;
    void OnCollisionEnter2D(const Engine::Collision2D& collision) override;
    void OnCollisionExit2D(const Engine::Collision2D& collision) override;

private:
    void Relay(bool wanted, const Engine::Ref<Engine::Object>& partner, const char* type);
};

/// Relays one key: "KeyDown" and "KeyUp" with the key's name as data.
class InputTrigger : public Engine::Behaviour {
public:
    Engine::Ref<View> view;
    /// The key; `None` relays nothing.
    Engine::KeyCode keyCode = Engine::KeyCode::None;
    bool isDown = false;
    bool isUp = false;

protected:
    void Update() override;
};

}  // namespace Corvane::Support
