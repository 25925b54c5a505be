#pragma once
// Script binding of character assembly, registered by the boot sequence.
//
//   Corvane.Support.Anims   anims:LoadAsync(uri, layer, anims), anims:Combine(go, layer),
//                           anims:CombineObject(go, layer, anims), anims:IsLoading(),
//                           anims:SetInteger(name, value), anims:Play(state),
//                           anims:GetBoneTransform(), anims.rootBone, anims.source,
//                           anims.onLoaded (function or nil), anims.animator, anims.aoc,
//                           anims.bone; scripts may add it with
//                           go:AddComponent(Corvane.Support.Anims)

#include "platform/script/domain.h"

namespace Corvane::Support {

/// Binds `Anims` in `domain`.
void BindAnims(Script::Domain& domain);

}  // namespace Corvane::Support
