#pragma once
// Buttons: clickable labels, optionally check or radio buttons.

#include "platform/ui/label.h"

namespace UI {

/// How a button reacts to a click.
enum class ButtonMode {
    Common,  ///< only the click event
    Check,   ///< a click toggles `selected`
    Radio,   ///< a click selects (never unselects)
};

/// A label that reacts to clicks. Its children are not hit by the pointer: a press on the title
/// or icon hits the button. Package items of kind "button" become buttons.
class Button : public Label {
public:
    /// A common button; its children are not hit.
    Button();

    /// How the button reacts to a click.
    ButtonMode mode() const { return _mode; }
    /// See `mode`.
    void SetMode(ButtonMode mode) { _mode = mode; }
    /// Whether a check or radio button is selected.
    bool selected() const { return _selected; }
    /// Selects or unselects without a click.
    void SetSelected(bool selected) { _selected = selected; }

    void ConstructExtension(const PackageItem& item) override;
    void SetupAfterAdd(const ElementData& element) override;

protected:
    void HandleClick() override;

private:
    void Apply(const ElementData& data);
    ButtonMode _mode = ButtonMode::Common;
    bool _selected = false;
};

}  // namespace UI
