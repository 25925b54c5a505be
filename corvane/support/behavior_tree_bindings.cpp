#include "corvane/support/behavior_tree_bindings.h"

#include <memory>
#include <optional>
#include <string>

#include "corvane/support/behavior_tree.h"
#include "corvane/support/shared_context.h"
#include "platform/script/bind.h"

namespace Corvane::Support {

void BindBehaviorTrees(Script::Domain& domain) {
    Script::Bind<SharedContext>(domain, "Corvane.Support.SharedContext")
        .Static("New", [] { return Engine::Ref<SharedContext>(std::make_shared<SharedContext>()); })
        .Method("Reset", &SharedContext::Reset)
        .Method("Push", [](SharedContext& board, std::optional<std::string> key,
                           std::optional<std::string> condition) { board.Push(key, condition); });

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
                tree.sharedContext = board.shared();
            });
}

}  // namespace Corvane::Support
