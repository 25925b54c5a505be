/*
 * Exposes the two display components to scripts: fields, read-only values and methods are bound by
 * member pointer or small lambda, then each type is allowed as a component scripts can add. The
 * part with logic of its own is `updateAction`, whose C++ signature differs from the function type
 * scripts exchange, so a getter and a setter convert between the two. `ScriptReading` marks a
 * callback that came through the setter, which lets the getter tell it from one installed in C++.
 */
#include "corvane/display/audio_display_bindings.h"

#include <functional>
#include <optional>
#include <string>

#include "corvane/display/audio_visualization.h"
#include "corvane/display/fps.h"
#include "platform/script/bind.h"
#include "platform/script/delegates.h"
#include "platform/script/engine_bindings.h"

namespace Corvane::Render {

namespace {

using Reading = std::function<void(std::string)>;

// The display callback as scripts set it; kept whole so that reading the property gives their
// function back.
struct ScriptReading {
    Reading fn;
    void operator()(const std::string& reading) const { fn(reading); }
};

}  // namespace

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
    domain.Delegates().RegisterMethod<std::string>();
    Script::Bind<FPS>(domain, "Corvane.Support.FPS")
        .Field("interval", &FPS::interval)
        .Field("target", &FPS::target)
        .Property(
            "updateAction",
            [](const FPS& f) {
                // A callback the scripts set reads back as their function, the host's own
                // (the text display) as a function calling it.
                if (const auto* script = f.updateAction.target<ScriptReading>()) return script->fn;
                // Without this check an empty callback would read back as a non-empty function
                // that throws `std::bad_function_call` when called.
                if (!f.updateAction) return Reading();
                return Reading([host = f.updateAction](const std::string& r) { host(r); });
            },
            [](FPS& f, std::optional<Reading> action) {
                // No value and an empty function both clear the callback. Wrapping an empty one
                // would leave `updateAction` testing as set, which would also keep
                // `FPS::SetDebugTextFormat` from installing its text writer.
                if (!action || !*action) {
                    f.updateAction = nullptr;
                    return;
                }
                f.updateAction = ScriptReading{*action};
            })
        .Property("textFormat", [](const FPS& f) { return f.textFormat(); })
        .Method("SetDebugTextFormat", &FPS::SetDebugTextFormat)
        .Method("GetFPS", &FPS::GetFPS);
    Script::ComponentFactories::Allow<FPS>();
}

}  // namespace Corvane::Render
