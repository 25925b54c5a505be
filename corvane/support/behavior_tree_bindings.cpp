/*
 * Exposes behaviour trees, their blackboard and its entries to scripts. A script builds a tree
 * with `Init`, receives its action events while it ticks, and reports the outcome through
 * `Callback`. Conditions cross as optional strings, so an absent condition stays distinct from an
 * empty one.
 */
#include "corvane/support/behavior_tree_bindings.h"

#include <memory>
#include <optional>
#include <string>

#include "corvane/support/behavior_tree.h"
#include "corvane/support/shared_context.h"
#include "platform/script/bind.h"

namespace Corvane::Support {

void BindBehaviorTrees(Script::Domain& domain) {
    using Condition = std::optional<std::string>;
    // Key, condition and tag have getters only; a script changes the condition through
    // `SetCondition`.
    Script::Bind<SharedData>(domain, "Corvane.Support.SharedData")
        .Static("New",
                [](const std::string& key, Condition condition) {
                    return Engine::Ref<SharedData>(
                        std::make_shared<SharedData>(key, std::move(condition)));
                })
        .Property("key", [](const SharedData& entry) { return entry.key; })
        .Property("condition", [](const SharedData& entry) { return entry.condition; })
        .Property("usingTag", [](const SharedData& entry) { return entry.usingTag; })
        .Method("SetCondition",
                [](SharedData& entry, Condition condition) {
                    entry.SetCondition(std::move(condition));
                })
        .Method("Test", [](const SharedData& entry,
                           const Condition& condition) { return entry.Test(condition); })
        .Method("IsUsed", &SharedData::IsUsed)
        .Method("ToString", [](const SharedData& entry) { return entry.ToString(); });

    Script::Bind<SharedContext>(domain, "Corvane.Support.SharedContext")
        .Static("New", [] { return Engine::Ref<SharedContext>(std::make_shared<SharedContext>()); })
        .Method("Reset", &SharedContext::Reset)
        .Method("Push", [](SharedContext& board, std::optional<std::string> key,
                           std::optional<std::string> condition) { board.Push(key, condition); })
        .Method("Pull", [](const SharedContext& board, const Condition& condition) {
            // The entry is shared with the script, not copied, so `SetCondition` on it changes the
            // same object.
            return Engine::Ref<SharedData>(board.Pull(condition));
        });

    // `GetSharedContext` finds or creates the blackboard, while reading `sharedContext` returns
    // just what is stored, possibly nothing. Once a blackboard is stored, assigning `shared` no
    // longer alters the choice, because the stored one is returned first.
    Script::Bind<BehaviorTree>(domain, "Corvane.Support.BehaviorTree")
        .Method("Init", [](BehaviorTree& tree, const std::string& xml) { tree.Init(xml); })
        .Method("Tick", &BehaviorTree::Tick)
        .Method("Callback", &BehaviorTree::Callback)
        .Method(
            "GetSharedContext",
            [](BehaviorTree& tree) { return Engine::Ref<SharedContext>(tree.GetSharedContext()); })
        .Method("GetData", &BehaviorTree::GetData)
        .Property("tickCount", &BehaviorTree::tickCount)
        .Field("interval", &BehaviorTree::interval)
        .Field("shared", &BehaviorTree::shared)
        .Property(
            "sharedContext",
            [](const BehaviorTree& tree) { return Engine::Ref<SharedContext>(tree.sharedContext); },
            [](BehaviorTree& tree, Engine::Ref<SharedContext> board) {
                // Takes effect at the next `Init`: a tree already built keeps the blackboard its
                // context was given. Assigning an empty reference clears the stored one, so the
                // next `GetSharedContext` looks it up through `shared` again.
                tree.sharedContext = board.shared();
            });
}

}  // namespace Corvane::Support
