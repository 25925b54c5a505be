/*
 * Manages the ordered children, the controllers and the transitions of a UI container, and finds
 * the object under a point. The component shares ownership of its parts, while they point back
 * with plain pointers, so both sides must change together. `AddChildAt` checks everything first,
 * then detaches the child from its former parent and inserts it; `DetachChild` and `TakeChildren`
 * undo the link. Changes to the child list are reported through `OnChildrenChanged`, and its order
 * decides which child is hit first.
 */
#include "platform/ui/component.h"

#include <algorithm>

#include "platform/engine/errors.h"
#include "platform/ui/controller.h"
#include "platform/ui/package.h"
#include "platform/ui/transition.h"

namespace UI {

Component::Component() = default;

// Other references can keep the parts alive longer than this component, so their back pointers are
// cleared here; otherwise they would dangle.
Component::~Component() {
    for (auto& child : _children)
        child->_parent = nullptr;
    for (auto& c : _controllers)
        c->_parent = nullptr;
    for (auto& t : _transitions)
        t->_owner = nullptr;
}

Ref<Object> Component::GetChildAt(int index) const {
    if (index < 0 || index >= numChildren())
        throw Engine::IndexError("child index " + std::to_string(index) + " is outside 0.." +
                                 std::to_string(numChildren()));
    return Ref<Object>(_children[index]);
}

Ref<Object> Component::GetChild(std::string_view name) const {
    for (const auto& child : _children) {
        if (child->name() == name) return Ref<Object>(child);
    }
    return {};
}

// Resolves one name per pass: for "panel.ok" the first finds `panel`, the second looks for `ok`
// inside it. The result is empty when a name is missing or an inner part is no component. Only the
// first child of a given name is followed, and a name containing a dot cannot be reached.
Ref<Object> Component::GetChildByPath(std::string_view path) const {
    const Component* current = this;
    Ref<Object> found;
    while (true) {
        size_t dot = path.find('.');
        found = current->GetChild(path.substr(0, dot));
        if (!found || dot == std::string_view::npos) return found;
        current = dynamic_cast<const Component*>(found.get());
        if (!current) return {};
        path.remove_prefix(dot + 1);
    }
}

int Component::GetChildIndex(const Ref<Object>& child) const {
    for (size_t i = 0; i < _children.size(); ++i) {
        if (_children[i].get() == child.get()) return static_cast<int>(i);
    }
    return -1;
}

std::vector<Ref<Object>> Component::GetChildren() const {
    return {_children.begin(), _children.end()};
}

Ref<Object> Component::AddChild(const Ref<Object>& child) {
    // A child already in this list is taken out before it is put back, so its last position is one
    // lower: with 3 children, adding one of them again moves it to index 2. Null passes through to
    // the error in `AddChildAt`.
    return AddChildAt(child,
                      child.get() && child->_parent == this ? numChildren() - 1 : numChildren());
}

Ref<Object> Component::AddChildAt(const Ref<Object>& child, int index) {
    if (child.IsNull()) throw Engine::ArgumentNullError("child");
    if (!child) throw Engine::ArgumentError("cannot add the disposed " + child->ToString());
    if (IsDestroyed())
        throw Engine::InvalidOperationError("cannot add to the disposed " + ToString());
    // Walks up from this component to the root. Meeting the child there means that adding it would
    // close a ring, and walks along `_parent` like this one would not end.
    for (const Object* o = this; o; o = o->_parent) {
        if (o == child.get())
            throw Engine::ArgumentError("cannot add " + child->ToString() +
                                        " to itself or to one of its descendants");
    }
    // Also fails inside a constructor, where no shared pointer owns the component yet.
    if (weak_from_this().expired())
        throw Engine::InvalidOperationError("UI components must be held by std::shared_ptr");
    int limit = child->_parent == this ? numChildren() - 1 : numChildren();
    if (index < 0 || index > limit)
        throw Engine::IndexError("child index " + std::to_string(index) + " is outside 0.." +
                                 std::to_string(limit));
    // `keep` holds the child alive between leaving the old list and entering the new one. The
    // checks are all above, so a rejected call changes neither parent. A move within one parent
    // calls `OnChildrenChanged` twice.
    auto keep = child.shared();
    if (child->_parent) child->_parent->DetachChild(child.get());
    InsertChild(keep, index);
    return child;
}

void Component::InsertChild(const std::shared_ptr<Object>& child, int index) {
    _children.insert(_children.begin() + index, child);
    child->_parent = this;
    OnChildrenChanged();
}

void Component::DetachChild(Object* child) {
    auto it = std::find_if(_children.begin(), _children.end(),
                           [&](const auto& c) { return c.get() == child; });
    if (it == _children.end()) return;
    // The list may hold the last reference, and `child` is a plain pointer that is still written
    // to after the erase.
    auto keep = *it;
    _children.erase(it);
    child->_parent = nullptr;
    OnChildrenChanged();
}

void Component::RemoveChild(const Ref<Object>& child, bool dispose) {
    if (child.IsNull() || child->_parent != this) return;
    auto keep = child.shared();
    // Detached first, so the child has no parent by the time it is disposed.
    DetachChild(child.get());
    if (dispose) keep->Dispose();
}

// With `dispose` set, the returned reference names an object that is already disposed.
Ref<Object> Component::RemoveChildAt(int index, bool dispose) {
    Ref<Object> child = GetChildAt(index);
    RemoveChild(child, dispose);
    return child;
}

void Component::RemoveChildren(bool dispose) {
    auto children = TakeChildren();
    if (dispose) {
        for (auto& child : children)
            child->Dispose();
    }
}

// Hands ownership of all children to the caller with one notification instead of one per child.
// The parent links are cleared before that notification runs.
std::vector<std::shared_ptr<Object>> Component::TakeChildren() {
    auto children = std::move(_children);
    _children.clear();
    for (auto& child : children)
        child->_parent = nullptr;
    if (!children.empty()) OnChildrenChanged();
    return children;
}

void Component::SetChildIndex(const Ref<Object>& child, int index) {
    int from = GetChildIndex(child);
    if (from < 0) return;
    // The index counts in the finished list: moving A to 2 in A, B, C, D gives B, C, A, D. Values
    // out of range are clamped rather than refused.
    index = std::clamp(index, 0, numChildren() - 1);
    if (index == from) return;
    auto keep = _children[from];
    _children.erase(_children.begin() + from);
    _children.insert(_children.begin() + index, keep);
    OnChildrenChanged();
}

Ref<Controller> Component::AddController(const std::string& name, std::vector<std::string> pages) {
    if (GetController(name))
        throw Engine::ArgumentError("controller '" + name + "' exists already in " + ToString());
    auto controller = std::make_shared<Controller>(name, std::move(pages));
    controller->_parent = this;
    _controllers.push_back(controller);
    return Ref<Controller>(controller);
}

Ref<Controller> Component::GetController(std::string_view name) const {
    for (const auto& c : _controllers) {
        if (c->name() == name) return Ref<Controller>(c);
    }
    return {};
}

Ref<Controller> Component::GetControllerAt(int index) const {
    if (index < 0 || index >= numControllers())
        throw Engine::IndexError("controller index " + std::to_string(index) + " is outside");
    return Ref<Controller>(_controllers[index]);
}

Ref<Transition> Component::AddTransition(const Ref<Transition>& transition) {
    if (transition.IsNull()) throw Engine::ArgumentNullError("transition");
    if (GetTransition(transition->name()))
        throw Engine::ArgumentError("transition '" + transition->name() + "' exists already in " +
                                    ToString());
    // Unlike a child, a transition is not moved over from another owner; it is refused.
    if (transition->_owner && transition->_owner != this)
        throw Engine::ArgumentError("transition '" + transition->name() +
                                    "' belongs to another component");
    transition->_owner = this;
    _transitions.push_back(transition.shared());
    return transition;
}

Ref<Transition> Component::GetTransition(std::string_view name) const {
    for (const auto& t : _transitions) {
        if (t->name() == name) return Ref<Transition>(t);
    }
    return {};
}

void Component::ConstructExtension(const PackageItem& item) {
    (void)item;
}

// Takes `point` in this component's own coordinates and returns the deepest object hit. The left
// and top edges belong to the area, the right and bottom edges do not.
Ref<Object> Component::HitTest(Vec2 point) {
    if (!visible() || !touchable() || !DisplayConditionMet() || IsDestroyed()) return {};
    bool inside = point.x >= 0 && point.y >= 0 && point.x < width() && point.y < height();
    if (!inside && !HitsOutside()) return {};
    if (touchChildren()) {
        auto children = _children;  // a hit test never changes them, but stay safe
        // Goes from last to first, so of overlapping children the later one wins. A zero scale is
        // skipped because the conversion below divides by it.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            Object& child = **it;
            if (child.scaleX() == 0 || child.scaleY() == 0) continue;
            // For a child at x = 100 with scale 2, a point at x = 150 becomes (150 - 100) / 2 =
            // 25.
            Vec2 local{(point.x - child.x()) / child.scaleX(),
                       (point.y - child.y()) / child.scaleY()};
            if (auto hit = child.HitTest(local)) return hit;
        }
    }
    // `HitsOutside` lets children be hit beyond the bounds, but the component itself only within
    // them. When it is not opaque, the point falls through to whatever the caller tries next.
    if (inside && _opaque) return Engine::RefTo<Object>(this);
    return {};
}

void Component::SetupBeforeAdd(const ElementData& element) {
    Object::SetupBeforeAdd(element);
    SetOpaque(element.GetBool("opaque", _opaque));
}

// Transitions are stopped and destroyed while the children are still in place. The children are
// then disposed from the vector `TakeChildren` returned, so `_children` is already empty; the base
// class comes last.
void Component::OnDispose() {
    for (auto& t : _transitions) {
        t->Stop();
        Engine::Object::DestroyImmediate(t);
    }
    // The children leave together: each leaving its parent on its own would search and shift
    // the whole list every time.
    for (auto& child : TakeChildren())
        child->Dispose();
    for (auto& c : _controllers)
        Engine::Object::DestroyImmediate(c);
    Object::OnDispose();
}

}  // namespace UI
