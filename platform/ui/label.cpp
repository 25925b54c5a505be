// Labels and buttons.

#include "platform/ui/label.h"
#include "platform/ui/button.h"
#include "platform/ui/package.h"

namespace UI {

std::string Label::title() const {
    if (auto field = GetTextField()) return field->text();
    return _title;
}

// The text is stored even when a "title" child shows it, so title() still has an answer if that
// child is gone later.
void Label::SetTitle(const std::string& title) {
    _title = title;
    if (auto field = GetTextField()) field->SetText(title);
}

void Label::SetIcon(const std::string& icon) {
    _icon = icon;
    if (auto child = GetIconObject()) child->SetIcon(icon);
}

void Label::ConstructExtension(const PackageItem& item) {
    Component::ConstructExtension(item);
    const ElementData& data = item.data();
    // Item data wins and is pushed down to the child. Without it the child's own text is copied
    // up, so the stored title and the child start out equal; the icon below works alike.
    if (data.Has("title"))
        SetTitle(data.GetString("title"));
    else if (auto field = GetTextField())
        _title = field->text();
    if (data.Has("icon"))
        SetIcon(data.GetString("icon"));
    else if (auto child = GetIconObject())
        _icon = child->icon();
}

void Label::SetupAfterAdd(const ElementData& element) {
    Component::SetupAfterAdd(element);
    if (element.Has("title")) SetTitle(element.GetString("title"));
    if (element.Has("icon")) SetIcon(element.GetString("icon"));
}

Button::Button() {
    SetTouchChildren(false);
}

// A missing or unknown mode keeps the current one, and a missing "selected" keeps the current
// flag. That lets this run for the item and again for the element: an item with mode "check" and
// an element with only "selected" gives a selected check button.
void Button::Apply(const ElementData& data) {
    std::string mode = data.GetString("mode");
    if (mode == "common") _mode = ButtonMode::Common;
    if (mode == "check") _mode = ButtonMode::Check;
    if (mode == "radio") _mode = ButtonMode::Radio;
    _selected = data.GetBool("selected", _selected);
}

void Button::ConstructExtension(const PackageItem& item) {
    Label::ConstructExtension(item);
    Apply(item.data());
}

void Button::SetupAfterAdd(const ElementData& element) {
    Label::SetupAfterAdd(element);
    Apply(element);
}

// FireClick runs this before the click event bubbles, so listeners read the new state. A second
// click clears a check button but leaves a radio button selected.
void Button::HandleClick() {
    if (_mode == ButtonMode::Check) _selected = !_selected;
    if (_mode == ButtonMode::Radio) _selected = true;
}

}  // namespace UI
