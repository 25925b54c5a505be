#pragma once
// Script bindings of physics (docs/scripting.md lists every member).
//
//   Engine.Collider, Engine.BoxCollider, Engine.SphereCollider, Engine.CapsuleCollider,
//   Engine.MeshCollider, Engine.Rigidbody                     3D colliders and bodies
//   Engine.Collider2D, Engine.BoxCollider2D, Engine.CircleCollider2D, Engine.Rigidbody2D
//   Engine.Physics     Raycast(origin, direction [, maxDistance [, queryTriggers]]) → hit or
//                      nil; gravity, fixedDeltaTime
//   Engine.Physics2D   gravity, OverlapPoint(point)
//   Engine.RaycastHit  collider, point, normal, distance, rigidbody
//   Engine.EventTriggerType  names of the pointer-event kinds
//
// The colliders and rigidbodies may be added by scripts.

#include "platform/script/domain.h"

namespace Script {

/// Binds the classes above in `domain`; call it once, after `BindEngine` and `BindAssets`.
void BindPhysics(Domain& domain);

}  // namespace Script
