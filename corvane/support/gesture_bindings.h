#pragma once
// Script bindings of the gestures and the camera rig:
//
//   Corvane.Support.SlideGesture / PressGesture / ScaleGesture / TwirlGesture
//       New(); onBegan, onEnded, started, behavior; Began(gestures), Moved(), Ended(); the
//       measured fields and thresholds of each kind
//   Corvane.Support.Gestures          component: slide, press, scale, twirl, position0,
//                                     position1, lastPos; Execute(), ExecutePair()
//   Corvane.Support.CameraController  component (a Gestures): the rig's fields, IsLock,
//                                     GetRoot(), GetTarget(), Lerp(), SetState(state), static
//                                     GetPivot(point, direct)
//   Corvane.Support.CameraState       New(); eulerAngles, position, bounds ({center, extents}),
//                                     minZoom, maxZoom; GetForward(), SetFrom, SetFromTransform,
//                                     UpdateTransform, LerpTowards

#include "platform/script/domain.h"

namespace Corvane::Support {

/// Binds the classes above in `domain` and allows scripts to add the components.
void BindGestures(Script::Domain& domain);

}  // namespace Corvane::Support
