#pragma once
// The engine's built-in text element: a line (or lines) of text on a scene object, for displays
// such as the frame-rate readout. It holds what a renderer draws; drawing is the renderer's.
// Registered as "Text" with the fields "text", "fontSize" and "color".

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace Engine {

class Text : public Behaviour {
public:
    /// The text shown; "\n" breaks lines.
    std::string text;
    /// Height of a line in pixels.
    int fontSize = 14;
    Color color = Color::White();
};

}  // namespace Engine
