#pragma once
// The scripts' view of the skeletal animation runtime: the animation component and its track
// entries with their start / complete / end callbacks.
//
//   local ani = hero:GetComponent(Skeleton.SkeletonAnimation)
//   local entry = ani:SetAnimation(0, "walk", true)
//   entry.complete = function(e) print(e.animationName .. " looped") end
//   ani:AddAnimation(0, "idle", true, 0)

#include "platform/script/convert.h"
#include "platform/skeleton/animation_state.h"

namespace Script {

class Domain;

// A track entry's start / complete / end callback, which script functions become.
CORVANE_NAMED_CALLBACK(Skeleton::TrackEntryCallback, "Skeleton.TrackEntryCallback")

}  // namespace Script

namespace Skeleton {

/// Binds `Skeleton.SkeletonAnimation` and `Skeleton.TrackEntry`.
void BindSkeleton(Script::Domain& domain);

}  // namespace Skeleton
