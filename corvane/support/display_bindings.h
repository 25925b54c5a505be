#pragma once
// Script bindings of the display settings and the window monitor:
//
//   Corvane.Support.CameraScaler   referenceResolution, autoFOV, PrefsKey (static), prefs (a
//                                  table of the five settings), Refresh()
//   Corvane.Support.Window         renderCamera, render, hidden, interval, duration,
//                                  Monitoring(target, width, height), StopMonitoring(target),
//                                  Draw(), monitorCount

#include "platform/script/domain.h"

namespace Corvane::Support {

/// Binds `CameraScaler` and `Window` in `domain` and lets scripts add them.
void BindDisplay(Script::Domain& domain);

}  // namespace Corvane::Support
