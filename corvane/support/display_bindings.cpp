/*
 * Exposes two display components, CameraScaler and Window, to the scripts of one domain. For each
 * class it first describes the members scripts may reach and then allows scripts to add the
 * component. Plain members are bound directly; values that need shaping first go through a small
 * lambda.
 */
#include "corvane/support/display_bindings.h"

#include "corvane/support/camera_scaler.h"
#include "corvane/support/window.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/value.h"

namespace Corvane::Support {

void BindDisplay(Script::Domain& domain) {
    Script::Bind<CameraScaler>(domain, "Corvane.Support.CameraScaler")
        .Extends<Engine::Behaviour>()
        .Field("referenceResolution", &CameraScaler::referenceResolution)
        .Field("autoFOV", &CameraScaler::autoFOV)
        .StaticField("PrefsKey", &CameraScaler::PrefsKey)
        .Property("prefs",
                  [](const CameraScaler& s) {
                      // The getter puts together a new table on each read, and no setter is given,
                      // so scripts have Refresh but no way to assign prefs as a whole.
                      return Script::Value::MakeTable(
                          {{"definition", Script::Value(s.prefs.definition)},
                           {"forced", Script::Value(s.prefs.forced)},
                           {"renderShadows", Script::Value(s.prefs.renderShadows)},
                           {"renderPostProcessing", Script::Value(s.prefs.renderPostProcessing)},
                           {"quality", Script::Value(s.prefs.quality)}});
                  })
        .Method("Refresh", &CameraScaler::Refresh);
    Script::ComponentFactories::Allow<CameraScaler>();

    // Scripts get the number of monitors as an int, not the container itself.
    Script::Bind<Window>(domain, "Corvane.Support.Window")
        .Extends<Engine::Behaviour>()
        .Field("renderCamera", &Window::renderCamera)
        .Field("render", &Window::render)
        .Field("hidden", &Window::hidden)
        .Field("interval", &Window::interval)
        .Field("duration", &Window::duration)
        .Property("monitorCount",
                  [](const Window& w) { return static_cast<int>(w.monitors().size()); })
        .Method("Monitoring", &Window::Monitoring)
        .Method("StopMonitoring", &Window::StopMonitoring)
        .Method("Draw", &Window::Draw);
    Script::ComponentFactories::Allow<Window>();
}

}  // namespace Corvane::Support
