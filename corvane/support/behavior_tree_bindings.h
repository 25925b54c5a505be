#pragma once
// Script bindings of the behaviour trees, registered by the boot sequence.
//
//   Corvane.Support.BehaviorTree     tree:Init(xml), tree:Tick(), tree:Callback(ok),
//                                    tree:GetSharedContext(), tree:GetData(),
//                                    tree.interval, tree.shared, tree.sharedContext
//   Corvane.Support.SharedContext    SharedContext.New(), board:Push(key, condition),
//                                    board:Reset()
//
// Errors of `Init` and of `Push` without a key reach the calling script as Lua errors.

#include "platform/script/domain.h"

namespace Corvane::Support {

/// Binds `BehaviorTree` and `SharedContext` in `domain`.
void BindBehaviorTrees(Script::Domain& domain);

}  // namespace Corvane::Support
