#pragma once
// Measures the frame rate over fixed intervals of real time and can show it, with the device
// model and operating system, in the text element of a `target` object. The first interval is
// measured from the application's start. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"

namespace Corvane::Support {

class FPS : public Engine::Behaviour {
public:
    /// Seconds of real time in one measuring interval.
    float interval = 0.5f;
    /// Object carrying the text element that shows the rate; may be empty.
    Engine::Ref<Engine::GameObject> target;
    /// Receives each formatted reading; called directly, so an error it raises reaches the
    /// engine's log as an error of this component.
    std::function<void(const std::string&)> updateAction;

    /// Sets the format of the readings: each "{0}" is replaced by the rate with two decimals
    /// (any other text, braces included, stays as it is). With a format and a target: activates
    /// the target and, unless `updateAction` is set already, makes it write into the target's
    /// text element (when it carries one).
    void SetDebugTextFormat(std::optional<std::string> format);
    /// The format of the readings, or none.
    const std::optional<std::string>& textFormat() const { return _textFormat; }
    /// The last measured rate (0 before the first interval ends).
    float GetFPS() const { return _fps; }

    /// Registers the component as "FPS" for templates and scenes, with the fields "interval" and
    /// "target".
    static void RegisterComponent();

protected:
    /// Shows device model, operating system and rate when the target is active and no format
    /// is set yet.
    void Start() override;
    void Update() override;

private:
    std::optional<std::string> _textFormat;
    float _frames = 0;
    float _last = 0;
    float _fps = 0;
};

}  // namespace Corvane::Support
