#pragma once
// Script bindings of the event relays, billboards and screen-point followers, registered by the
// boot sequence.
//
//   Corvane.Support.EventListener      Listen(target, id, events) → listener object,
//                                      DispatchEvent(sender, type [, data]), index; id, mTarget,
//                                      mEvents, Init(), Trigger(), TriggerByName(),
//                                      OnItemRenderer()
//   Corvane.Support.Trigger            view, data, eventTrigger, Add(kind, type), OnTrigger(type)
//   Corvane.Support.CollisionReceiver  view, data, triggerEnter, triggerExit, collisionEnter,
//                                      collisionExit, other, OtherName, OtherCollider,
//                                      OtherCollider2D
//   Corvane.Support.InputTrigger       view, keyCode, isDown, isUp
//   Corvane.Support.Billboard          targetCamera, is2d, ratio, LookAt()
//   Corvane.Support.Point2D            target, auto, SetTarget(target, auto)
//
// All of the components may be added by scripts.

#include "platform/script/domain.h"

namespace Corvane::Support {

/// Binds the classes above in `domain`.
void BindSceneRelays(Script::Domain& domain);

}  // namespace Corvane::Support
