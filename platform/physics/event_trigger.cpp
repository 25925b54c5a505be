// The pointer dispatcher: hover, press, click, drag, drop and scroll on scene objects.

#include "platform/physics/event_trigger.h"

#include <exception>
#include <memory>

#include "platform/engine/application.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/engine/player_local.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"

namespace Engine {
namespace {

/// The nearest active and enabled `EventTrigger` on `object` or above it.
Ref<EventTrigger> HandlerOf(GameObject* object) {
    // A disabled trigger does not end the search: the walk goes on to the parents, so an enabled
    // one higher up can still receive the event.
    for (Transform* t = object ? object->transform() : nullptr; t; t = t->parent()) {
        for (auto& trigger : t->gameObject()->GetComponents<EventTrigger>()) {
            if (trigger->isActiveAndEnabled()) return trigger;
        }
    }
    return {};
}

struct Pointer {
    Vector2 position{0, 0};
    bool held = false, pressed = false, released = false, touch = false;
};

// Reads this frame's pointer. Any touch takes precedence over the mouse, and only touch 0 counts,
// so further fingers have no effect.
Pointer ReadPointer() {
    Pointer p;
    if (Input::touchCount() > 0) {
        const Touch t = Input::GetTouch(0);
        p.touch = true;
        p.position = t.position;
        p.pressed = t.phase == TouchPhase::Began;
        p.released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        // Also true in the frame a touch begins, which is why `Frame` tests `pressed` as well
        // before it considers a drag.
        p.held = !p.released;
        return p;
    }
    p.position = Input::mousePosition();
    p.held = Input::GetMouseButton(0);
    p.pressed = Input::GetMouseButtonDown(0);
    p.released = Input::GetMouseButtonUp(0);
    return p;
}

// Turns one pointer reading per frame into events by comparing it with what the last frame left
// here. The trigger that took the press keeps receiving the drag and release events even when the
// pointer has moved off it.
class Dispatcher {
public:
    void Frame();

private:
    void Send(const Ref<EventTrigger>& to, EventTriggerType kind) {
        // Checked at every send, because a listener of an earlier event in the same frame may have
        // disabled or destroyed the target.
        if (to && to->isActiveAndEnabled()) to->Raise(kind, _data);
    }

    Ref<EventTrigger> _hovered, _pressed;
    bool _dragging = false;
    Vector2 _last{0, 0};
    PointerEventData _data;
};

void Dispatcher::Frame() {
    const Pointer p = ReadPointer();
    Vector3 world{0, 0, 0};
    Ref<GameObject> hit;
    // Over UI the hit stays empty, so a hovered trigger gets its exit and a press lands on
    // nothing.
    if (!Input::IsPointerOverUI()) hit = PointerEvents::Pick(p.position, &world);
    Ref<EventTrigger> over = hit ? HandlerOf(hit.get()) : nullptr;

    _data.position = p.position;
    _data.delta = p.position - _last;
    _data.worldPosition = world;
    _data.scrollDelta = Input::mouseScrollDelta();
    _data.pointerEnter = hit;
    _last = p.position;

    // The old trigger's exit goes out before the new one's enter. Either may be empty, and `Send`
    // then does nothing.
    if (!(over == _hovered)) {
        Send(_hovered, EventTriggerType::PointerExit);
        _hovered = over;
        Send(_hovered, EventTriggerType::PointerEnter);
    }
    if (p.pressed) {
        // May be empty. The drag and release blocks below are then skipped until another press.
        _pressed = over;
        _dragging = false;
        _data.pressPosition = p.position;
        _data.pointerPress = hit;
        Send(_pressed, EventTriggerType::PointerDown);
        Send(_pressed, EventTriggerType::InitializePotentialDrag);
    }
    if (p.held && _pressed && !p.pressed) {
        // The distance is measured from the press position, not from the last frame. With a
        // threshold of 10, a press at (100, 100) starts a drag at (106, 108), since the length of
        // (6, 8) is 10.
        if (!_dragging &&
            glm::length(p.position - _data.pressPosition) >= PointerEvents::dragThreshold) {
            _dragging = true;
            _data.dragging = true;
            Send(_pressed, EventTriggerType::BeginDrag);
        }
        // Can follow `BeginDrag` in the same frame; frames without movement send nothing.
        if (_dragging && _data.delta != Vector2(0, 0)) Send(_pressed, EventTriggerType::Drag);
    }
    if (p.released && _pressed) {
        // A local copy carries the target through the remaining sends, since the member is cleared
        // first.
        Ref<EventTrigger> pressed = _pressed;
        _pressed = nullptr;
        Send(pressed, EventTriggerType::PointerUp);
        if (over == pressed && !_dragging) Send(pressed, EventTriggerType::PointerClick);
        // A drag replaces the click. `Drop` goes to whatever is under the pointer now, and
        // `EndDrag` follows it to the trigger where the press began.
        if (_dragging) {
            Send(over, EventTriggerType::Drop);
            Send(pressed, EventTriggerType::EndDrag);
        }
        // Reset only after the sends, so listeners of the release events still see `dragging` and
        // `pointerPress`.
        _dragging = false;
        _data.dragging = false;
        _data.pointerPress = nullptr;
    }
    if (_data.scrollDelta != Vector2(0, 0)) Send(over, EventTriggerType::Scroll);
    // A lifted finger no longer hovers.
    if (p.touch && p.released && _hovered) {
        Send(_hovered, EventTriggerType::PointerExit);
        _hovered = nullptr;
    }
}

void EnsureDispatcher() {
    PlayerLocal<Dispatcher, FramePhase::FixedStep>::Get(true);
}

}  // namespace

void EventTrigger::Raise(EventTriggerType kind, PointerEventData& data) {
    // Entries and listeners added by a listener wait for the next event.
    const std::size_t entries = triggers.size();
    // Bounded by the starting count and the current size, since a listener may add or remove
    // entries.
    for (std::size_t i = 0; i < entries && i < triggers.size(); ++i) {
        if (triggers[i].eventID != kind) continue;
        // Iterates over a copy: a listener that changes this list would otherwise invalidate the
        // loop's iterators.
        const auto listeners = triggers[i].callback;
        for (const auto& listener : listeners) {
            if (!Object::IsAlive(this)) return;
            try {
                if (listener) listener(data);
            } catch (const std::exception& e) {
                Log::Error("{0}: pointer-event listener failed: {1}", ToString(), e.what());
            }
        }
    }
}

void EventTrigger::OnEnable() {
    EnsureDispatcher();
}

bool PointerEvents::IsPointerOverUI() {
    return Input::IsPointerOverUI();
}

// A 3D hit wins even when a 2D collider lies nearer to the camera. `worldPosition` is written only
// on a hit.
Ref<GameObject> PointerEvents::Pick(Vector2 screenPoint, Vector3* worldPosition) {
    Ref<Camera> camera = Camera::main();
    if (!camera) return {};
    const Ray ray = camera->ScreenPointToRay({screenPoint.x, screenPoint.y, 0});
    RaycastHit hit;
    if (Physics::Raycast(ray, hit, camera->farClipPlane)) {
        if (worldPosition) *worldPosition = hit.point;
        return RefTo(hit.collider->gameObject());
    }
    // 2D: the point where the ray crosses z = 0.
    if (std::abs(ray.direction.z) < 1e-6f) return {};
    // Solves origin.z + along * direction.z = 0. From z = -10, a direction z of 1 gives 10, while
    // -1 gives -10: the plane is behind the ray and nothing is hit.
    const float along = -ray.origin.z / ray.direction.z;
    if (along < 0) return {};
    const Vector3 onPlane = ray.GetPoint(along);
    if (Ref<Collider2D> c = Physics2D::OverlapPoint(Vector2(onPlane))) {
        if (worldPosition) *worldPosition = onPlane;
        return RefTo(c->gameObject());
    }
    return {};
}

}  // namespace Engine
