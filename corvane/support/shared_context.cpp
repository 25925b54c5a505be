/*
 * Keeps an ordered list of keyed entries and hands out the first free one in a requested
 * condition. `Push` sets conditions and `Pull` filters through `Test`. Recording the holder with
 * `SetUsing` is left to the caller of `Pull`, so two pulls in a row can return the same entry.
 */
#include "corvane/support/shared_context.h"

#include <utility>

#include "corvane/support/bt_node.h"
#include "platform/engine/errors.h"

namespace Corvane::Support {

// The base is initialised before the members, so it reads `key` while the parameter still holds
// its text.
SharedData::SharedData(std::string key, std::optional<std::string> condition)
    : Engine::Object(key), key(std::move(key)), condition(std::move(condition)) {}

void SharedData::SetCondition(std::optional<std::string> value) {
    condition = std::move(value);
    usingNode.reset();
}

bool SharedData::Test(const std::optional<std::string>& value) const {
    return !IsUsed() && condition == value;
}

void SharedData::SetUsing(const std::shared_ptr<BTLeaf>& node) {
    usingNode = node;
    usingTag = node ? node->tag : 0;
}

bool SharedData::IsUsed() const {
    // Taken at tag 3, an entry is free once the leaf's tag is 4, although `usingNode` is still
    // set.
    return usingNode && usingNode->tag == usingTag;
}

SharedContext::SharedContext() : Engine::Object("SharedContext") {}

void SharedContext::Reset() {
    stacks.clear();
}

void SharedContext::Push(const std::optional<std::string>& key,
                         const std::optional<std::string>& condition) {
    if (!key) throw Engine::ArgumentNullError("key");
    for (const auto& entry : stacks) {
        if (entry->key == *key) {
            entry->SetCondition(condition);
            return;
        }
    }
    stacks.push_back(std::make_shared<SharedData>(*key, condition));
}

std::shared_ptr<SharedData> SharedContext::Pull(const std::optional<std::string>& condition) const {
    for (const auto& entry : stacks) {
        if (entry->Test(condition)) return entry;
    }
    return nullptr;
}

}  // namespace Corvane::Support
