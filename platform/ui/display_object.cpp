// Display objects and their owners.

#include "platform/ui/display_object.h"

namespace UI {

// An expired link and an object that is disposed but still referenced elsewhere both give an empty
// result. The static cast relies on displayObject having set the link.
Ref<UI::Object> DisplayObject::owner() const {
    auto owner = std::static_pointer_cast<UI::Object>(_owner.lock());
    return owner && !owner->IsDisposed() ? Ref<UI::Object>(owner) : nullptr;
}

Ref<DisplayObject> Object::displayObject() {
    if (IsDisposed()) return {};
    if (!_displayObject) {
        _displayObject = std::make_shared<DisplayObject>();
        _displayObject->SetName(name());
        _displayObject->_owner = weak_from_this();
    }
    return _displayObject;
}

}  // namespace UI
