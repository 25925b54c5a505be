#pragma once
// Display objects: what a UI object shows on the stage. Input and drawing code meets display
// objects and finds the UI object behind one through its owner.

#include <memory>

#include "platform/ui/object.h"

namespace UI {

/// The stage-side counterpart of one UI object (`Object::displayObject()`), made on first use and
/// owned by that object. It outlives nothing: once its UI object is disposed, `owner` reads as
/// absent.
class DisplayObject : public Engine::Object {
public:
    /// The UI object that owns this display object, or empty once it has been disposed.
    Ref<UI::Object> owner() const;

private:
    friend class UI::Object;
    std::weak_ptr<Engine::Object> _owner;
};

}  // namespace UI
