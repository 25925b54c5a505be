#pragma once
// The root: the top of the UI, screen coordinates and pointer input.

#include "platform/ui/component.h"

namespace UI {

/// The top of a UI tree. Its position and scale map screen coordinates (pixels, origin top
/// left, y down) to UI units: screen = position + scale × root point. `Root::Instance()` is the
/// root of the running player, made on first use (size of the screen, scale 1) and disposed when
/// that player ends; without a running player it is one process-wide root. Further roots can be
/// made with `UI::Create<Root>()`.
///
/// The root itself is never hit: a point is "over the UI" only when a shown, touchable object
/// on it is there.
class Root : public Component {
public:
    /// A root of the screen's size at (0, 0), scale 1.
    Root();

    /// The root of the running player (see the class comment).
    static Ref<Root> Instance();

    /// The shown, touchable object at the screen point `point`, or empty.
    Ref<Object> ObjectAt(Vec2 point);
    /// Whether a UI object is at the screen point `point`.
    bool IsPointerOverUI(Vec2 point) { return static_cast<bool>(ObjectAt(point)); }
    /// Whether a UI object is under the last known pointer position (false before any pointer
    /// input).
    bool IsPointerOverUI();

    /// Pointer input, in screen coordinates. A press raises `Events::TouchBegin` on the object
    /// hit; moves and the release go to that object (`TouchMove`, `TouchEnd`); a release still
    /// over it (or over one of its children) clicks it (`Object::FireClick`).
    void PointerDown(Vec2 point);
    /// See `PointerDown`.
    void PointerMove(Vec2 point);
    /// See `PointerDown`.
    void PointerUp(Vec2 point);
    /// The last known pointer position.
    Vec2 pointerPosition() const { return _pointer; }
    /// Whether any pointer input arrived yet.
    bool hasPointer() const { return _hasPointer; }
    /// The object the current press began on, or empty.
    Ref<Object> touchTarget() const;

    Ref<Object> HitTest(Vec2 point) override;

private:
    Vec2 _pointer{0, 0};
    bool _hasPointer = false;
    std::weak_ptr<Engine::Object> _pressed;
};

}  // namespace UI
