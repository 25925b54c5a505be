#pragma once
// Text fields: objects that show a text.

#include <string>

#include "platform/ui/object.h"

namespace UI {

/// An object showing a single text. Package elements of type "text" become text fields.
class TextField : public Object {
public:
    std::string text() const override { return _text; }
    void SetText(const std::string& text) override { _text = text; }
    void SetupBeforeAdd(const ElementData& element) override;

private:
    std::string _text;
};

}  // namespace UI
