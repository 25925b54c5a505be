/*
 * Runs a behaviour tree by polling it from the root. Composites and decorators turn their
 * children's results into their own, while a leaf works once per activation and then repeats its
 * stored status until reset. Actions leave that status open for a callback; pull and push finish
 * at once and pass a blackboard entry through the shared context.
 */
#include "corvane/support/bt_node.h"

#include <string>
#include <utility>

#include "corvane/bridge/game.h"
#include "platform/script/value.h"

namespace Corvane::Support {

// `_id` reads the member `sceneObject` because the parameter has already been moved from; this
// relies on `sceneObject` being declared before `_id`.
BTContext::BTContext(Engine::Ref<Engine::GameObject> object, std::shared_ptr<SharedContext> board)
    : sceneObject(std::move(object)),
      _id(sceneObject.IsNull() ? std::string() : std::to_string(sceneObject->GetInstanceID())),
      shared(std::move(board)) {}

BTNode::~BTNode() = default;

void BTComposite::Reset() {
    for (const auto& child : children)
        child->Reset();
}

BTStatus BTSequences::Tick() {
    for (const auto& child : children) {
        BTStatus result = child->Tick();
        if (result != BTStatus::Success) return result;
    }
    return BTStatus::Success;
}

BTStatus BTSelector::Tick() {
    for (const auto& child : children) {
        BTStatus result = child->Tick();
        if (result != BTStatus::Failure) return result;
    }
    return BTStatus::Success;
}

void BTDecorator::Reset() {
    child->Reset();
}

BTStatus BTRepeater::Tick() {
    // The reset falls in the tick that finished the child, but its leaves execute again only on
    // the next tick, so a child that finishes at once cannot loop here.
    if (child->Tick() != BTStatus::InProgress) child->Reset();
    return BTStatus::InProgress;
}

BTStatus BTSuccessor::Tick() {
    return child->Tick() == BTStatus::InProgress ? BTStatus::InProgress : BTStatus::Success;
}

void BTLeaf::Reset() {
    // A stale `status` does no harm: with `activated` false, the next Tick overwrites it before
    // executing.
    activated = false;
    // Wraps like the 32-bit counter it is; only equality with a recorded tag matters.
    tag = static_cast<std::int32_t>(static_cast<std::uint32_t>(tag) + 1u);
}

BTStatus BTLeaf::Tick() {
    if (activated) return status;
    activated = true;
    // `status` and `current` are set before Execute because an action may be answered during its
    // own dispatch; setting InProgress afterwards would erase that answer.
    status = BTStatus::InProgress;
    if (auto ctx = context.lock()) ctx->current = weak_from_this();
    Execute();
    return status;
}

void BTLeaf::Callback(bool success) {
    status = success ? BTStatus::Success : BTStatus::Failure;
}

void BTAction::Execute() {
    auto ctx = context.lock();
    if (!ctx || !Game::IsLive()) return;
    auto text = [](const std::optional<std::string>& s) {
        return s ? Script::Value(*s) : Script::Value();
    };
    // The sender place stays empty: an action has no sending scene object.
    Game::sharedGame->DispatchEvent(ctx->_id, {Script::Value(), text(id), text(value)});
}

void BTPull::Execute() {
    auto ctx = context.lock();
    std::shared_ptr<SharedData> entry = ctx && ctx->shared ? ctx->shared->Pull(id) : nullptr;
    if (!entry) {
        status = BTStatus::Failure;
        return;
    }
    entry->SetUsing(std::static_pointer_cast<BTLeaf>(shared_from_this()));
    ctx->data = std::move(entry);
    status = BTStatus::Success;
}

void BTPush::Execute() {
    auto ctx = context.lock();
    if (!ctx || !ctx->data) {
        status = BTStatus::Failure;
        return;
    }
    std::shared_ptr<SharedData> entry = std::move(ctx->data);
    ctx->data.reset();
    entry->SetCondition(id);
    status = BTStatus::Success;
}

}  // namespace Corvane::Support
