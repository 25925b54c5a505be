#pragma once
// Event types and the context that every event callback receives.

#include <string>

#include "platform/ui/types.h"

namespace UI {

/// Event types raised by the toolkit itself. Any other text can be used for events of one's own.
namespace Events {
/// A click (pointer pressed and released on the same object, or `Object::FireClick`). Bubbles.
inline constexpr const char* Click = "click";
/// The pointer was pressed on the object. Bubbles.
inline constexpr const char* TouchBegin = "touchBegin";
/// The pointer moved while pressed; sent to the object the press began on. Bubbles.
inline constexpr const char* TouchMove = "touchMove";
/// The pointer was released; sent to the object the press began on. Bubbles.
inline constexpr const char* TouchEnd = "touchEnd";
/// A list item made by the list was clicked; sent to the list, `related` is the item and `data`
/// its item index in decimal.
inline constexpr const char* ClickItem = "clickItem";
}  // namespace Events

/// What an event callback learns about the event. One context travels along the whole bubbling
/// path; `sender` changes at every step, the rest stays.
struct EventContext {
    /// The event type, e.g. `Events::Click`.
    std::string type;
    /// The object whose listeners are being called now.
    Ref<Object> sender;
    /// The object the event started at (the deepest one for bubbling events).
    Ref<Object> initiator;
    /// Text data of the event (may be empty).
    std::string data;
    /// A further object the event concerns (e.g. the clicked list item), may be empty.
    Ref<Object> related;
    /// Pointer position in screen coordinates for pointer events, else (0, 0).
    Vec2 position{0, 0};

    /// Ends the bubbling after the listeners of the current sender have run.
    void StopPropagation() { _stopped = true; }
    /// Whether `StopPropagation` was called.
    bool isPropagationStopped() const { return _stopped; }

private:
    bool _stopped = false;
};

}  // namespace UI
