#pragma once
// Text fields: objects that show a text.

#include <string>

#include "platform/ui/object.h"

namespace UI {

/// An object showing a single text. Package elements of type "text" become text fields; their
/// "fontSize" (pixels, 24 by default) and "color" ("#RRGGBB" or "#RRGGBBAA", white by default)
/// set how the renderer draws the text; "wordWrap" (false by default) breaks its lines to fit the
/// field's width where the Unicode line breaking rules allow. Text is shaped and put in
/// bidirectional order; a paragraph that reads right to left stands at the field's right edge.
class TextField : public Object {
public:
    float fontSize = 24;
    Engine::Color color = Engine::Color::White();
    bool wordWrap = false;
    std::string text() const override { return _text; }
    /// The text without a copy (the renderer reads it each frame).
    const std::string& textView() const { return _text; }
    void SetText(const std::string& text) override { _text = text; }
    void SetupBeforeAdd(const ElementData& element) override;

private:
    std::string _text;
};

}  // namespace UI
