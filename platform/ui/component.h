#pragma once
// Components: objects with ordered children, controllers and transitions.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/object.h"

namespace UI {

/// An object that owns an ordered list of children (drawn and hit in order, the last one on
/// top), its controllers and its transitions. Children are found by name among the direct
/// children (`GetChild`) or by a dotted path (`GetChildByPath("panel.ok")`).
class Component : public Object {
public:
    /// An empty, opaque component whose children can be hit.
    Component();
    ~Component() override;

    // --- children ------------------------------------------------------------------------------

    /// Number of children.
    int numChildren() const { return static_cast<int>(_children.size()); }
    /// The child at `index`; fails with `Engine::IndexError` outside [0, numChildren).
    Ref<Object> GetChildAt(int index) const;
    /// The first direct child named `name`, or empty.
    Ref<Object> GetChild(std::string_view name) const;
    /// The first direct child named `name` that is a `T`, or empty.
    template <class T>
    Ref<T> GetChild(std::string_view name) const {
        return Engine::RefCast<T>(GetChild(name));
    }
    /// Follows names separated by "." through nested components ("a.b.c"); empty when a step is
    /// missing or not a component.
    Ref<Object> GetChildByPath(std::string_view path) const;
    /// Index of `child` among the children, or -1.
    int GetChildIndex(const Ref<Object>& child) const;
    /// A copy of the children, safe to walk while the children change.
    std::vector<Ref<Object>> GetChildren() const;

    /// Adds `child` on top (taking it from its previous parent). Fails with
    /// `Engine::ArgumentNullError` for an empty reference and `Engine::ArgumentError` for a
    /// disposed child, this component itself or one of its ancestors.
    Ref<Object> AddChild(const Ref<Object>& child);
    /// Adds `child` at `index` (0..numChildren); `Engine::IndexError` outside.
    Ref<Object> AddChildAt(const Ref<Object>& child, int index);
    /// Removes `child` if it is a child; disposes it when `dispose`.
    void RemoveChild(const Ref<Object>& child, bool dispose = false);
    /// Removes the child at `index` (`Engine::IndexError` outside) and returns it.
    Ref<Object> RemoveChildAt(int index, bool dispose = false);
    /// Removes every child; disposes them when `dispose`.
    void RemoveChildren(bool dispose = false);
    /// Moves `child` to `index` (clamped to the valid range).
    void SetChildIndex(const Ref<Object>& child, int index);

    /// Whether the component itself can be hit where no child is (default true).
    bool opaque() const { return _opaque; }
    /// See `opaque`.
    void SetOpaque(bool opaque) { _opaque = opaque; }
    /// Whether the pointer can hit the children; when false, the component is hit in their
    /// place (buttons work this way).
    bool touchChildren() const { return _touchChildren; }
    /// See `touchChildren`.
    void SetTouchChildren(bool touchChildren) { _touchChildren = touchChildren; }

    // --- controllers and transitions -----------------------------------------------------------

    /// Adds a controller with the given pages (page 0 selected when there is one). Fails with
    /// `Engine::ArgumentError` when a controller of that name exists.
    Ref<Controller> AddController(const std::string& name, std::vector<std::string> pages);
    /// The controller named `name`, or empty.
    Ref<Controller> GetController(std::string_view name) const;
    /// The controller at `index`; `Engine::IndexError` outside.
    Ref<Controller> GetControllerAt(int index) const;
    /// Number of controllers.
    int numControllers() const { return static_cast<int>(_controllers.size()); }

    /// Adds a transition (see `Transition`). Fails with `Engine::ArgumentError` when one of that
    /// name exists.
    Ref<Transition> AddTransition(const Ref<Transition>& transition);
    /// The transition named `name`, or empty.
    Ref<Transition> GetTransition(std::string_view name) const;
    /// Number of transitions.
    int numTransitions() const { return static_cast<int>(_transitions.size()); }

    /// Builds the kind-specific part after the component's children, controllers and
    /// transitions have been made from `item` (a button finds its title, a progress bar its
    /// bar). Extension classes override it and call the base first.
    virtual void ConstructExtension(const PackageItem& item);

    Ref<Object> HitTest(Vec2 point) override;
    void SetupBeforeAdd(const ElementData& element) override;

protected:
    /// Whether children outside the component's own rectangle can be hit (default true).
    virtual bool HitsOutside() const { return true; }
    /// Called after a child was added or removed.
    virtual void OnChildrenChanged() {}
    void OnDispose() override;
    /// Detaches every child at once (in linear time, where removing them one by one from the
    /// front would be quadratic) and returns them in order.
    std::vector<std::shared_ptr<Object>> TakeChildren();

private:
    friend class Object;
    void InsertChild(const std::shared_ptr<Object>& child, int index);
    void DetachChild(Object* child);

    std::vector<std::shared_ptr<Object>> _children;
    std::vector<std::shared_ptr<Controller>> _controllers;
    std::vector<std::shared_ptr<Transition>> _transitions;
    bool _opaque = true;
    bool _touchChildren = true;
};

}  // namespace UI
