#pragma once
// Pointer events on scene objects. `EventTrigger` holds entries by kind of event, each with its
// listeners; the pointer dispatcher raises them from the engine's input (the first touch, else
// the mouse and its left button): a ray from the main camera picks the nearest 3D collider, else
// the 2D collider under the point on the plane z = 0, and the event goes to the nearest
// `EventTrigger` on that object or above it. Where a UI object of the UI toolkit is under the
// pointer, scene objects are not hit.

#include <functional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math.h"

namespace Engine {

/// Kinds of pointer-event entries.
enum class EventTriggerType : int {
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    Drag = 5,
    Drop = 6,
    Scroll = 7,
    UpdateSelected = 8,
    Select = 9,
    Deselect = 10,
    Move = 11,
    InitializePotentialDrag = 12,
    BeginDrag = 13,
    EndDrag = 14,
    Submit = 15,
    Cancel = 16,
};

/// What a pointer-event listener learns.
struct PointerEventData {
    /// Screen position now (pixels, origin bottom left), its change since the last frame, and
    /// where the press began.
    Vector2 position{0, 0};
    Vector2 delta{0, 0};
    Vector2 pressPosition{0, 0};
    Vector2 scrollDelta{0, 0};
    /// Where the ray met the object (3D hits; the point on z = 0 for 2D hits).
    Vector3 worldPosition{0, 0, 0};
    bool dragging = false;
    /// The object under the pointer, and the one the press began on.
    Ref<GameObject> pointerEnter;
    Ref<GameObject> pointerPress;
};

/// A scene object's pointer-event entries.
class EventTrigger : public Behaviour {
public:
    using Listener = std::function<void(PointerEventData&)>;

    /// One kind of event and its listeners, called in the order they were added.
    struct Entry {
        EventTriggerType eventID = EventTriggerType::PointerClick;
        std::vector<Listener> callback;
        void AddListener(Listener listener) { callback.push_back(std::move(listener)); }
    };

    /// The entries, in order. Several entries may have the same kind; all of them run.
    std::vector<Entry> triggers;

    /// Calls the listeners of every entry of `kind`, in order. A listener that throws is logged
    /// and the others still run.
    void Raise(EventTriggerType kind, PointerEventData& data);

protected:
    void OnEnable() override;
};

/// The pointer dispatcher of the running player. It runs once per frame, after the input of the
/// frame has been applied and before the updates.
class PointerEvents {
public:
    /// Distance in pixels the pointer must move while pressed before dragging begins.
    static inline float dragThreshold = 10;
    /// Whether a UI object is under the current pointer (the first touch, else the mouse), as
    /// `Input::IsPointerOverUI` tells.
    static bool IsPointerOverUI();
    /// The object the pointer would hit at `screenPoint` (see the file comment), or empty.
    static Ref<GameObject> Pick(Vector2 screenPoint, Vector3* worldPosition = nullptr);
};

}  // namespace Engine
