#pragma once
// The base of every toolkit object: name, parent, position and size, visibility, custom data,
// events and disposal.

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/events.h"
#include "platform/ui/types.h"

namespace UI {

class DisplayObject;

/// A toolkit object. Objects are held by `std::shared_ptr` (create them with `UI::Create<T>()`
/// or `std::make_shared`); a component owns its children. `Dispose` (or `Engine::Object::Destroy`)
/// takes the object apart: it leaves its parent, its children are disposed with it, its listeners
/// and tweens are dropped, and every `Ref` to it reads as absent from then on.
///
/// Coordinates: the position is the top-left corner in the parent's coordinates, y grows
/// downwards, and the scale multiplies the object's own coordinates.
class Object : public Engine::Object {
public:
    /// An empty object at (0, 0) of size 0, visible and touchable.
    Object();
    ~Object() override;

    // --- hierarchy -----------------------------------------------------------------------------

    /// The component this object is a child of, or empty.
    Ref<Component> parent() const;
    /// The root this object is shown on (the top of its parent chain when that is a `Root`).
    Ref<Root> root() const;
    /// Whether the object sits, through its parents, on a `Root`.
    bool onStage() const;
    /// Removes the object from its parent (it is not disposed).
    void RemoveFromParent();
    /// The display object this object shows itself through (made on first use; empty once the
    /// object is disposed). See display_object.h.
    Ref<DisplayObject> displayObject();

    // --- geometry ------------------------------------------------------------------------------

    /// Position of the top-left corner in the parent's coordinates.
    float x() const { return _x; }
    /// See `x`.
    float y() const { return _y; }
    /// (x, y).
    Vec2 position() const { return {_x, _y}; }
    /// Moves the object within its parent.
    void SetPosition(float x, float y);
    /// Sets x only.
    void SetX(float x) { SetPosition(x, _y); }
    /// Sets y only.
    void SetY(float y) { SetPosition(_x, y); }
    /// Width in the object's own units (before its scale).
    float width() const { return _width; }
    /// Height in the object's own units (before its scale).
    float height() const { return _height; }
    /// Sets the size; negative values count as 0.
    virtual void SetSize(float width, float height);
    /// Horizontal scale (1 by default).
    float scaleX() const { return _scaleX; }
    /// Vertical scale (1 by default).
    float scaleY() const { return _scaleY; }
    /// Sets both scales.
    void SetScale(float sx, float sy);

    /// Converts a point of this object's coordinates to screen coordinates (through every parent,
    /// including the root's own position and scale).
    Vec2 LocalToGlobal(Vec2 point) const;
    /// Converts a screen point to this object's coordinates.
    Vec2 GlobalToLocal(Vec2 point) const;

    /// The shown, touchable object at `point` (this object's coordinates), or empty. Components
    /// test their children first, the topmost one first.
    virtual Ref<Object> HitTest(Vec2 point);

    // --- visibility and input ------------------------------------------------------------------

    /// The object's own visibility flag (see `IsShown` for the effective state).
    bool visible() const { return _visible; }
    /// Shows or hides the object (and its children).
    void SetVisible(bool visible) { _visible = visible; }
    /// Whether the pointer can hit this object (and, for components, its children).
    bool touchable() const { return _touchable; }
    /// See `touchable`.
    void SetTouchable(bool touchable) { _touchable = touchable; }
    /// Shows the object only while `controller` (normally one of the parent's) selects one of
    /// `pages`. An empty controller removes the condition.
    void SetDisplayCondition(const Ref<Controller>& controller, std::vector<int> pages);
    /// Whether the display condition (if any) lets the object show.
    bool DisplayConditionMet() const;
    /// Visible, display condition met, and every parent shown as well.
    bool IsShown() const;

    // --- data ----------------------------------------------------------------------------------

    /// Custom user data. Objects built from a package carry the element's "data" text here as a
    /// `std::string`; code may store anything.
    const std::any& data() const { return _data; }
    /// Replaces the user data.
    void SetData(std::any data) { _data = std::move(data); }
    /// The user data when it is a text, else null.
    const std::string* dataText() const { return std::any_cast<std::string>(&_data); }

    /// Address ("ui://" + package id + item id) of the package item this object was built from;
    /// empty for objects made in code and for plain elements.
    const std::string& resourceUrl() const { return _resourceUrl; }
    /// Records the package item the object stands for (the factory and lists set it).
    void SetResourceUrl(std::string url) { _resourceUrl = std::move(url); }

    /// The object's main text. Text fields: their text; labels and buttons: the title; others:
    /// empty, and setting it does nothing.
    virtual std::string text() const { return {}; }
    /// Sets the main text (see `text`).
    virtual void SetText(const std::string& text) { (void)text; }
    /// The object's icon address. Loaders: their address; labels and buttons: their icon;
    /// others: empty, and setting it does nothing.
    virtual std::string icon() const { return {}; }
    /// Sets the icon address (see `icon`).
    virtual void SetIcon(const std::string& icon) { (void)icon; }

    // --- events --------------------------------------------------------------------------------

    /// Adds a listener for events of `type` on this object; returns its id for `Off`.
    int On(const std::string& type, EventCallback0 callback);
    /// Same with a callback that receives the event context.
    int On(const std::string& type, EventCallback1 callback);
    /// Removes one listener (by the id `On` returned). Safe during a dispatch.
    void Off(int listenerId);
    /// Removes every listener of `type`.
    void OffAll(const std::string& type);
    /// Whether a listener of `type` is registered.
    bool HasListener(const std::string& type) const;
    /// Listens to clicks (`Events::Click`).
    int OnClick(EventCallback0 callback) { return On(Events::Click, std::move(callback)); }
    /// Listens to clicks, with the event context.
    int OnClick(EventCallback1 callback) { return On(Events::Click, std::move(callback)); }

    /// Calls this object's listeners of `type` only (no bubbling). Returns whether a listener
    /// stopped propagation.
    bool DispatchEvent(const std::string& type, const std::string& data = {});
    /// Same with a prepared context; `sender` is set here, `initiator` when empty.
    bool DispatchEvent(EventContext& context);
    /// Calls the listeners of this object, then of its parent and so on up to the top, until one
    /// stops propagation. The path is fixed when the dispatch starts; disposed objects are
    /// skipped. A throwing listener is logged and the dispatch goes on.
    void BubbleEvent(const std::string& type, const std::string& data = {});
    /// Same with a prepared context (`initiator` is set when empty).
    void BubbleEvent(EventContext& context);
    /// Delivers a click as the pointer would: the object's own click behaviour (for example a
    /// check button toggles), then a bubbling `Events::Click`.
    void FireClick(Vec2 position = {0, 0});

    // --- disposal ------------------------------------------------------------------------------

    /// Disposes the object now (see the class comment). Disposing twice does nothing.
    void Dispose();
    /// Whether the object has been disposed (the same as `IsDestroyed`).
    bool IsDisposed() const { return IsDestroyed(); }

    // --- construction from packages ------------------------------------------------------------

    /// Applies an element's description before the object is added to its parent: name,
    /// position, size, scale, visibility, touchability, custom data, and the settings of the
    /// object's kind. Overrides call the base first.
    virtual void SetupBeforeAdd(const ElementData& element);
    /// Applies what needs the parent, after the object has been added to it. The base does
    /// nothing; overrides call the base first.
    virtual void SetupAfterAdd(const ElementData& element);

    /// "UI object 'name' (type)", for logs.
    std::string ToString() const override;

protected:
    /// The object's own reaction to a click, before the click event bubbles. Default: none.
    virtual void HandleClick() {}
    /// The class's part of disposal, run once when the object is disposed (before it leaves its
    /// parent); overrides do their own part and then call the base.
    virtual void OnDispose() {}
    void DestroyNow() final;

private:
    friend class Component;

    struct Listener {
        int id;
        std::string type;
        EventCallback0 call0;
        EventCallback1 call1;
    };
    void CallListeners(EventContext& context);

    Component* _parent = nullptr;
    float _x = 0, _y = 0, _width = 0, _height = 0, _scaleX = 1, _scaleY = 1;
    bool _visible = true;
    bool _touchable = true;
    bool _disposing = false;
    std::weak_ptr<Controller> _conditionController;
    std::vector<int> _conditionPages;
    std::any _data;
    std::string _resourceUrl;
    std::vector<Listener> _listeners;
    int _nextListenerId = 1;
    std::shared_ptr<DisplayObject> _displayObject;
};

}  // namespace UI
