/*
 * Gives UI objects their geometry, visibility, events and disposal, mostly by following the
 * _parent pointers upwards. A click enters at FireClick, changes the object's own state in
 * HandleClick and then bubbles: BubbleEvent fixes the path to the top and calls each object's
 * listeners in turn through CallListeners. DispatchEvent uses the same listener code but stays on
 * one object. Disposal ends in DestroyNow, which runs the subclass hook first and then removes
 * tweens, parent link and listeners.
 */
#include "platform/ui/object.h"

#include <algorithm>
#include <typeinfo>

#include "platform/engine/errors.h"
#include "platform/ui/component.h"
#include "platform/ui/controller.h"
#include "platform/ui/detail/guard.h"
#include "platform/ui/package.h"
#include "platform/ui/root.h"
#include "platform/ui/tweener.h"

namespace UI {

Object::Object() = default;

Object::~Object() = default;

Ref<Component> Object::parent() const {
    return _parent ? Engine::RefTo(_parent) : Ref<Component>();
}

// A tree whose topmost object is not a live Root is off stage, so the result is empty.
Ref<Root> Object::root() const {
    const Object* top = this;
    while (top->_parent)
        top = top->_parent;
    auto* root = dynamic_cast<const Root*>(top);
    if (!root || root->IsDestroyed()) return {};
    return Engine::RefTo(const_cast<Root*>(root));
}

bool Object::onStage() const {
    return static_cast<bool>(root());
}

void Object::RemoveFromParent() {
    if (_parent) _parent->DetachChild(this);
}

void Object::SetPosition(float x, float y) {
    _x = x;
    _y = y;
}

void Object::SetSize(float width, float height) {
    // Negative sizes become zero, which HitTest never hits.
    _width = std::max(width, 0.0f);
    _height = std::max(height, 0.0f);
}

void Object::SetScale(float sx, float sy) {
    _scaleX = sx;
    _scaleY = sy;
}

// Scales and then shifts at each level, innermost first. With the object at (10, 5) and scale 2 in
// a parent at (100, 50) and scale 1, point (3, 4) becomes (16, 13) and then (116, 63).
Vec2 Object::LocalToGlobal(Vec2 point) const {
    for (const Object* o = this; o; o = o->_parent) {
        point = Vec2{o->_x + point.x * o->_scaleX, o->_y + point.y * o->_scaleY};
    }
    return point;
}

Vec2 Object::GlobalToLocal(Vec2 point) const {
    std::vector<const Object*> chain;
    for (const Object* o = this; o; o = o->_parent)
        chain.push_back(o);
    // The steps of LocalToGlobal are undone outermost first, which is why the chain is collected
    // and walked backwards: (116, 63) becomes (16, 13) and then (3, 4).
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Object* o = *it;
        // A zero scale squeezes the axis to one point and cannot be inverted, so 0 is used instead
        // of dividing by zero.
        point.x = o->_scaleX == 0 ? 0 : (point.x - o->_x) / o->_scaleX;
        point.y = o->_scaleY == 0 ? 0 : (point.y - o->_y) / o->_scaleY;
    }
    return point;
}

Ref<Object> Object::HitTest(Vec2 point) {
    if (!_visible || !_touchable || !DisplayConditionMet() || IsDestroyed()) return {};
    // The point is in the object's own unscaled coordinates. The right and bottom edges are
    // outside, so of two touching neighbours only one claims the shared edge.
    if (point.x >= 0 && point.y >= 0 && point.x < _width && point.y < _height)
        return Engine::RefTo(this);
    return {};
}

// An empty controller removes the condition. A live controller with no pages hides the object on
// every page.
void Object::SetDisplayCondition(const Ref<Controller>& controller, std::vector<int> pages) {
    _conditionController = controller.shared();
    _conditionPages = controller.IsNull() ? std::vector<int>{} : std::move(pages);
}

bool Object::DisplayConditionMet() const {
    auto controller = _conditionController.lock();
    if (!controller || controller->IsDestroyed()) return true;  // the condition went with it
    return std::find(_conditionPages.begin(), _conditionPages.end(), controller->selectedIndex()) !=
           _conditionPages.end();
}

// One hidden ancestor, or one with an unmet condition, hides the whole branch.
bool Object::IsShown() const {
    for (const Object* o = this; o; o = o->_parent) {
        if (!o->_visible || !o->DisplayConditionMet()) return false;
    }
    return !IsDestroyed();
}

// --- events ------------------------------------------------------------------------------------

int Object::On(const std::string& type, EventCallback0 callback) {
    int id = _nextListenerId++;
    _listeners.push_back({id, type, std::move(callback), nullptr});
    return id;
}

int Object::On(const std::string& type, EventCallback1 callback) {
    int id = _nextListenerId++;
    _listeners.push_back({id, type, nullptr, std::move(callback)});
    return id;
}

void Object::Off(int listenerId) {
    std::erase_if(_listeners, [&](const Listener& l) { return l.id == listenerId; });
}

void Object::OffAll(const std::string& type) {
    std::erase_if(_listeners, [&](const Listener& l) { return l.type == type; });
}

bool Object::HasListener(const std::string& type) const {
    return std::any_of(_listeners.begin(), _listeners.end(),
                       [&](const Listener& l) { return l.type == type; });
}

void Object::CallListeners(EventContext& context) {
    // Listeners added during the dispatch wait for the next event; removed ones are skipped.
    std::vector<int> ids;
    // Ids are noted rather than positions or iterators, since callbacks may change the listener
    // list. They count up and are not handed out again, so an id cannot point to a later listener.
    for (const auto& l : _listeners) {
        if (l.type == context.type) ids.push_back(l.id);
    }
    for (int id : ids) {
        // An earlier listener may have destroyed this object; the rest are then not called.
        if (IsDestroyed()) return;
        auto it = std::find_if(_listeners.begin(), _listeners.end(),
                               [&](const Listener& l) { return l.id == id; });
        if (it == _listeners.end()) continue;
        // Copy the callbacks: the listener may remove itself while it runs.
        EventCallback0 call0 = it->call0;
        EventCallback1 call1 = it->call1;
        detail::Guarded("event listener", [&] {
            if (call1)
                call1(context);
            else if (call0)
                call0();
        });
    }
}

bool Object::DispatchEvent(const std::string& type, const std::string& data) {
    EventContext context;
    context.type = type;
    context.data = data;
    return DispatchEvent(context);
}

bool Object::DispatchEvent(EventContext& context) {
    if (IsDestroyed()) return false;
    auto self = Engine::RefTo(this);
    // An initiator that is already set is kept, so a passed-on context still names where the event
    // began.
    if (context.initiator.IsNull()) context.initiator = self;
    context.sender = self;
    CallListeners(context);
    return context.isPropagationStopped();
}

void Object::BubbleEvent(const std::string& type, const std::string& data) {
    EventContext context;
    context.type = type;
    context.data = data;
    BubbleEvent(context);
}

void Object::BubbleEvent(EventContext& context) {
    if (IsDestroyed()) return;
    // The route is fixed before any listener runs, so moving an object to another parent midway
    // does not redirect the event.
    std::vector<Ref<Object>> path;
    for (Object* o = this; o; o = o->_parent)
        path.push_back(Engine::RefTo(o));
    if (context.initiator.IsNull()) context.initiator = path.front();
    for (auto& o : path) {
        // Skips an ancestor that a listener destroyed on the way; the ones above it still get the
        // event.
        if (!o) continue;
        context.sender = o;
        o->CallListeners(context);
        if (context.isPropagationStopped()) break;
    }
}

void Object::FireClick(Vec2 position) {
    if (IsDestroyed()) return;
    auto keep = Engine::RefTo(this);
    // State changes first, so click listeners see the result, such as a check button already
    // toggled.
    HandleClick();
    EventContext context;
    context.type = Events::Click;
    context.position = position;
    BubbleEvent(context);
}

// --- disposal ----------------------------------------------------------------------------------

void Object::Dispose() {
    // Covers repeated calls, including one made from OnDispose while disposal is under way.
    if (IsDestroyed() || _disposing) return;
    // An object held by no shared pointer cannot be handed to the engine, so it is torn down
    // directly.
    if (auto self = weak_from_this().lock())
        Engine::Object::DestroyImmediate(self);
    else
        DestroyNow();
}

void Object::DestroyNow() {
    // Checked here as well because this can be entered without going through Dispose.
    if (_disposing) return;
    _disposing = true;
    auto keep = weak_from_this().lock();  // leaving the parent may drop the last owner
    // The hook comes first, while parent, listeners and data are still in place for subclasses to
    // use.
    OnDispose();
    Tween::Kill(this);
    RemoveFromParent();
    _listeners.clear();
    _data.reset();
    Engine::Object::DestroyNow();
}

// --- setup -------------------------------------------------------------------------------------

void Object::SetupBeforeAdd(const ElementData& e) {
    if (e.Has("name")) SetName(e.GetString("name"));
    // A missing key falls back to the current value: an element with only "x" moves the object
    // sideways and keeps its y.
    SetPosition(static_cast<float>(e.GetNumber("x", _x)), static_cast<float>(e.GetNumber("y", _y)));
    SetSize(static_cast<float>(e.GetNumber("width", _width)),
            static_cast<float>(e.GetNumber("height", _height)));
    SetScale(static_cast<float>(e.GetNumber("scaleX", _scaleX)),
             static_cast<float>(e.GetNumber("scaleY", _scaleY)));
    SetVisible(e.GetBool("visible", _visible));
    SetTouchable(e.GetBool("touchable", _touchable));
    if (e.Has("data")) SetData(e.GetString("data"));
}

void Object::SetupAfterAdd(const ElementData& element) {
    (void)element;
}

std::string Object::ToString() const {
    // The spelling of this type name depends on the compiler, so it suits messages but not
    // comparisons.
    const char* type = typeid(*this).name();
    return name().empty() ? std::string("UI object (") + type + ")"
                          : "UI object '" + name() + "' (" + type + ")";
}

}  // namespace UI
