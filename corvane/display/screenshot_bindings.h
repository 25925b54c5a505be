#pragma once
// Script bindings of the screenshot components:
//
//   Corvane.Render.Screenshot    material, GetTexture(), GetRenderTexture(), Capture(callback),
//                                CaptureIntoRenderTexture(callback)
//   Corvane.Support.Screenshot   cameras (array), ScreenRect, GetTexture([rect]),
//                                GetSprite([rect])

#include "platform/script/domain.h"

namespace Corvane::Render {

/// Binds both `Screenshot` components in `domain` and lets scripts add them.
void BindScreenshots(Script::Domain& domain);

}  // namespace Corvane::Render
