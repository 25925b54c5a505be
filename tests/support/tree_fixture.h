#pragma once
// Shared pieces of the behaviour-tree tests: a player, trees on fresh scene objects, a short
// text form of a built tree, and a leaf that records its executions.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvane/support/behavior_tree.h"
#include "corvane/support/bt_node.h"
#include "platform/engine/engine.h"

namespace TreeTest {

using namespace Corvane::Support;

/// "<BehaviourTree>" + body + "</BehaviourTree>".
inline std::string Xml(const std::string& body) {
    return "<BehaviourTree>" + body + "</BehaviourTree>";
}

/// A text form of a subtree: "Sequences(Pull[idle|-],Action[a|5])", "-" for an absent
/// attribute.
inline std::string Shape(const std::shared_ptr<BTNode>& node) {
    if (!node) return "none";
    auto text = [](const std::optional<std::string>& s) { return s ? *s : std::string("-"); };
    auto list = [](const std::vector<std::shared_ptr<BTNode>>& children) {
        std::string out;
        for (const auto& c : children)
            out += (out.empty() ? "" : ",") + Shape(c);
        return "(" + out + ")";
    };
    if (auto n = std::dynamic_pointer_cast<BTSequences>(node))
        return "Sequences" + list(n->children);
    if (auto n = std::dynamic_pointer_cast<BTSelector>(node)) return "Selector" + list(n->children);
    if (auto n = std::dynamic_pointer_cast<BTRepeater>(node))
        return "Repeater(" + Shape(n->child) + ")";
    if (auto n = std::dynamic_pointer_cast<BTSuccessor>(node))
        return "Successor(" + Shape(n->child) + ")";
    std::string kind = std::dynamic_pointer_cast<BTAction>(node) ? "Action"
                       : std::dynamic_pointer_cast<BTPull>(node) ? "Pull"
                                                                 : "Push";
    auto leaf = std::static_pointer_cast<BTLeaf>(node);
    return kind + "[" + text(leaf->id) + "|" + text(leaf->value) + "]";
}

/// The node reached from `node` by child indexes (a decorator's child is index 0).
template <class T = BTNode>
std::shared_ptr<T> At(std::shared_ptr<BTNode> node, std::initializer_list<int> path) {
    for (int i : path) {
        if (auto c = std::dynamic_pointer_cast<BTComposite>(node))
            node = c->children.at(static_cast<std::size_t>(i));
        else if (auto d = std::dynamic_pointer_cast<BTDecorator>(node))
            node = d->child;
        else
            return nullptr;
    }
    return std::dynamic_pointer_cast<T>(node);
}

/// A leaf that appends its name to a shared record each time it executes, and finishes with
/// `result` at once (or stays in progress for `InProgress`).
class RecordingLeaf final : public BTLeaf {
public:
    RecordingLeaf(std::string name, BTStatus result, std::shared_ptr<std::string> record)
        : _name(std::move(name)), _result(result), _record(std::move(record)) {}
    void Execute() override {
        *_record += (_record->empty() ? "" : " ") + _name;
        if (_result != BTStatus::InProgress) status = _result;
    }

private:
    std::string _name;
    BTStatus _result;
    std::shared_ptr<std::string> _record;
};

class TreeFixture : public ::testing::Test {
protected:
    Engine::LogCapture log;
    Engine::Player player;

    /// A tree on a new top-level object, without automatic ticks, built from `xml` if given.
    Engine::Ref<BehaviorTree> AddTree(const std::string& name, const std::string& xml = {}) {
        auto object = Engine::GameObject::Create(name);
        auto tree = object->AddComponent<BehaviorTree>();
        tree->interval = 0;
        if (!xml.empty()) tree->Init(xml);
        return tree;
    }
};

}  // namespace TreeTest
