/*
 * Exposes the two display components to scripts and permits scripts to create them. Fields map
 * straight to members, while the frame-rate callback needs an adapter between a script function
 * and the component's own callback type.
 */
#include "corvane/render/audio_display_bindings.h"

#include <functional>
#include <optional>
#include <string>

#include "corvane/render/audio_visualization.h"
#include "corvane/render/fps.h"
#include "platform/script/bind.h"
#include "platform/script/delegates.h"
#include "platform/script/engine_bindings.h"

namespace Corvane::Render {

void BindAudioDisplays(Script::Domain& domain) {
    Script::Bind<AudioVisualization>(domain, "Corvane.Render.AudioVisualization")
        .Field("audioSource", &AudioVisualization::audioSource)
        .Field("dish", &AudioVisualization::dish)
        .Field("dishCopy", &AudioVisualization::dishCopy)
        .Field("food", &AudioVisualization::food)
        .Property("preSpectrum", &AudioVisualization::preSpectrum)
        .Method("GetSpectrum", [](const AudioVisualization& v) { return v.spectrum(); });
    Script::ComponentFactories::Allow<AudioVisualization>();

    using Support::FPS;
    using Reading = std::function<void(std::string)>;
    domain.Delegates().RegisterMethod<std::string>();
    // Reading updateAction from a script yields true or false, telling whether a callback is set,
    // not the function itself.
    Script::Bind<FPS>(domain, "Corvane.Support.FPS")
        .Field("interval", &FPS::interval)
        .Field("target", &FPS::target)
        .Property(
            "updateAction", [](const FPS& f) { return static_cast<bool>(f.updateAction); },
            [](FPS& f, std::optional<Reading> action) {
                // No value and an empty function both clear the callback, after which the property
                // reads false.
                if (!action || !*action) {
                    f.updateAction = nullptr;
                    return;
                }
                // The function is captured by value, so it lives as long as the callback stored in
                // the component.
                f.updateAction = [fn = *action](const std::string& reading) { fn(reading); };
            })
        .Property("textFormat", [](const FPS& f) { return f.textFormat(); })
        .Method("SetDebugTextFormat", &FPS::SetDebugTextFormat)
        .Method("GetFPS", &FPS::GetFPS);
    Script::ComponentFactories::Allow<FPS>();
}

}  // namespace Corvane::Render
