/*
 * Turns screen pointer positions into touch and click events on UI objects. A press goes through
 * ObjectAt and HitTest to find an object, which is then held weakly as the press target; moves and
 * the release go to that target wherever the pointer is by then. Instance() supplies the root,
 * from the player state or a process-wide fallback, and makes a new one once the old one is
 * destroyed.
 */
#include "platform/ui/root.h"

#include <ranges>

#include "platform/engine/application.h"
#include "platform/engine/input.h"
#include "platform/ui/detail/player_state.h"

namespace UI {

namespace {
// `Engine::Input::IsPointerOverUI`: input points have their origin at the bottom left, the UI's
// at the top left.
bool PointerOverRoot(Engine::Vector2 point) {
    // On a screen 1080 high, an input y of 1000 becomes a UI y of 80.
    return Root::Instance()->IsPointerOverUI(
        {point.x, static_cast<float>(Engine::Screen::height()) - point.y});
}
}  // namespace

Root::Root() {
    SetName("Root");
    SetSize(static_cast<float>(Engine::Screen::width()),
            static_cast<float>(Engine::Screen::height()));
    SetOpaque(false);
    // The registered function asks Instance() at call time, so the test is not bound to the root
    // being built here.
    Engine::Input::SetPointerOverUITest(&PointerOverRoot);
}

Ref<Root> Root::Instance() {
    if (detail::PlayerState* state = detail::CurrentPlayerState()) {
        if (!state->root || state->root->IsDestroyed()) state->root = std::make_shared<Root>();
        return Ref<Root>(state->root);
    }
    static std::shared_ptr<Root> processRoot;
    if (!processRoot || processRoot->IsDestroyed()) processRoot = std::make_shared<Root>();
    return Ref<Root>(processRoot);
}

Ref<Object> Root::HitTest(Vec2 point) {
    if (!visible() || !touchable() || IsDestroyed()) return {};
    auto children = GetChildren();
    // Later children are tried first, so they win where siblings overlap.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto& child = *it;
        if (!child || child->scaleX() == 0 || child->scaleY() == 0) continue;
        // For a child at x 100 with scale 2, point x 140 becomes local x 20. The zero-scale check
        // above keeps this from dividing by zero.
        Vec2 local{(point.x - child->x()) / child->scaleX(),
                   (point.y - child->y()) / child->scaleY()};
        if (auto hit = child->HitTest(local)) return hit;
    }
    return {};
}

Ref<Object> Root::ObjectAt(Vec2 point) {
    if (scaleX() == 0 || scaleY() == 0) return {};
    return HitTest(Vec2{(point.x - x()) / scaleX(), (point.y - y()) / scaleY()});
}

bool Root::IsPointerOverUI() {
    return _hasPointer && IsPointerOverUI(_pointer);
}

Ref<Object> Root::touchTarget() const {
    auto pressed = std::static_pointer_cast<Object>(_pressed.lock());
    return pressed && !pressed->IsDestroyed() ? Ref<Object>(pressed) : Ref<Object>();
}

void Root::PointerDown(Vec2 point) {
    _pointer = point;
    _hasPointer = true;
    Ref<Object> hit = ObjectAt(point);
    // Stored before the early return, so a press on empty space also replaces an earlier target.
    _pressed = hit.shared();
    if (!hit) return;
    EventContext context;
    context.type = Events::TouchBegin;
    context.position = point;
    hit->BubbleEvent(context);
}

void Root::PointerMove(Vec2 point) {
    _pointer = point;
    _hasPointer = true;
    if (auto pressed = touchTarget()) {
        EventContext context;
        context.type = Events::TouchMove;
        context.position = point;
        pressed->BubbleEvent(context);
    }
}

void Root::PointerUp(Vec2 point) {
    _pointer = point;
    _hasPointer = true;
    Ref<Object> pressed = touchTarget();
    // Cleared before any event goes out, so TouchEnd and click handlers already see no touch
    // target.
    _pressed.reset();
    if (!pressed) return;
    EventContext context;
    context.type = Events::TouchEnd;
    context.position = point;
    pressed->BubbleEvent(context);
    // Tested again because a TouchEnd handler may have disposed the object; no click follows then.
    if (!pressed) return;
    // A click needs the release over the pressed object (or one of its children).
    for (Ref<Object> o = ObjectAt(point); o; o = o->parent()) {
        if (o.get() == pressed.get()) {
            pressed->FireClick(point);
            return;
        }
    }
}

}  // namespace UI
