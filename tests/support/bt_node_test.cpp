// Tick and reset rules of the node kinds, on hand-built trees of recording leaves.

#include <limits>

#include "tree_fixture.h"

namespace {

using namespace TreeTest;

// Builds trees of recording leaves that share one record.
class Builder {
public:
    std::shared_ptr<std::string> record = std::make_shared<std::string>();

    std::shared_ptr<BTLeaf> Leaf(const std::string& name, BTStatus result) {
        return std::make_shared<RecordingLeaf>(name, result, record);
    }
    template <class T>
    std::shared_ptr<BTNode> Composite(std::vector<std::shared_ptr<BTNode>> children) {
        auto node = std::make_shared<T>();
        node->children = std::move(children);
        return node;
    }
    template <class T>
    std::shared_ptr<BTNode> Decorator(std::shared_ptr<BTNode> child) {
        auto node = std::make_shared<T>();
        node->child = std::move(child);
        return node;
    }
    /// The record since the last look.
    std::string Take() { return std::exchange(*record, std::string()); }
};

constexpr BTStatus S = BTStatus::Success;
constexpr BTStatus F = BTStatus::Failure;
constexpr BTStatus P = BTStatus::InProgress;

TEST(BTNodeTest, SequenceWalksFromItsFirstChildAndFinishedLeavesAnswerFromMemory) {
    Builder b;
    auto first = b.Leaf("a", P), second = b.Leaf("b", P);
    auto root = b.Composite<BTSequences>({first, second});
    EXPECT_EQ(root->Tick(), P);
    EXPECT_EQ(root->Tick(), P);  // no cursor, no second execution: "a" is still in progress
    EXPECT_EQ(b.Take(), "a");
    first->Callback(true);
    EXPECT_EQ(root->Tick(), P);
    EXPECT_EQ(b.Take(), "b");
    second->Callback(true);
    EXPECT_EQ(root->Tick(), S);
    EXPECT_EQ(b.Take(), "");

    // A first action answered with failure fails the sequence and never starts the second.
    Builder c;
    auto failing = c.Leaf("a", P);
    auto sequence = c.Composite<BTSequences>({failing, c.Leaf("b", P)});
    sequence->Tick();
    failing->Callback(false);
    EXPECT_EQ(sequence->Tick(), F);
    EXPECT_EQ(sequence->Tick(), F);
    EXPECT_EQ(c.Take(), "a");
}

TEST(BTNodeTest, SelectorStopsAtTheFirstChildThatDoesNotFailAndSucceedsWhenAllFail) {
    Builder b;
    EXPECT_EQ(b.Composite<BTSelector>({b.Leaf("a", F), b.Leaf("b", F)})->Tick(), S);
    EXPECT_EQ(b.Take(), "a b");
    EXPECT_EQ(b.Composite<BTSelector>({})->Tick(), S);
    EXPECT_EQ(b.Composite<BTSequences>({})->Tick(), S);
    EXPECT_EQ(b.Composite<BTSelector>({b.Leaf("a", F), b.Leaf("b", S), b.Leaf("c", S)})->Tick(), S);
    EXPECT_EQ(b.Take(), "a b");

    // A pending first child holds the selector; answered with failure, the next tick starts the
    // second child without executing the first again.
    auto pending = b.Leaf("a", P);
    auto selector = b.Composite<BTSelector>({pending, b.Leaf("b", P)});
    EXPECT_EQ(selector->Tick(), P);
    pending->Callback(false);
    EXPECT_EQ(selector->Tick(), P);
    EXPECT_EQ(b.Take(), "a b");
}

TEST(BTNodeTest, DecoratorsAndOnlyRepeatersReset) {
    Builder b;
    // A successor turns a finished child into success and passes progress through.
    auto action = b.Leaf("a", P);
    auto successor = b.Decorator<BTSuccessor>(action);
    EXPECT_EQ(successor->Tick(), P);
    action->Callback(false);
    EXPECT_EQ(successor->Tick(), S);
    EXPECT_EQ(b.Decorator<BTSuccessor>(b.Leaf("f", F))->Tick(), S);
    b.Take();

    // A repeater resets its finished subtree on every tick and is always in progress.
    auto repeated = b.Composite<BTSequences>({b.Leaf("a", S), b.Leaf("b", S)});
    auto repeater = b.Decorator<BTRepeater>(repeated);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(repeater->Tick(), P);
    EXPECT_EQ(b.Take(), "a b a b a b");
    EXPECT_EQ(At<BTLeaf>(repeater, {0, 1})->tag, 3);

    // ... but only its own subtree: the failed leaf beside it is not executed again.
    auto mixed = b.Composite<BTSelector>({b.Leaf("x", F), b.Decorator<BTRepeater>(b.Leaf("y", S))});
    mixed->Tick();
    mixed->Tick();
    EXPECT_EQ(b.Take(), "x y y");
    EXPECT_EQ(At<BTLeaf>(mixed, {0})->tag, 0);

    // Without a repeater every leaf runs at most once, however often the tree is ticked.
    auto once = b.Composite<BTSequences>(
        {b.Decorator<BTSuccessor>(b.Leaf("p", F)), b.Composite<BTSelector>({b.Leaf("q", S)})});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(once->Tick(), S);
    EXPECT_EQ(b.Take(), "p q");
}

TEST(BTNodeTest, LeafResetRaisesTheTagAndKeepsTheLastStatus) {
    Builder b;
    auto leaf = b.Leaf("a", F);
    EXPECT_EQ(leaf->status, S);  // the initial status
    EXPECT_EQ(leaf->Tick(), F);
    leaf->Reset();
    EXPECT_FALSE(leaf->activated);
    EXPECT_EQ(leaf->status, F);
    EXPECT_EQ(leaf->tag, 1);
    leaf->tag = std::numeric_limits<std::int32_t>::max();
    leaf->Reset();
    EXPECT_EQ(leaf->tag, std::numeric_limits<std::int32_t>::min());  // wraps like a 32-bit counter

    // Every leaf kind becomes the context's current when it begins.
    auto context = std::make_shared<BTContext>(Engine::Ref<Engine::GameObject>(),
                                               std::make_shared<SharedContext>());
    for (std::shared_ptr<BTLeaf> kind : std::initializer_list<std::shared_ptr<BTLeaf>>{
             std::make_shared<BTAction>(), std::make_shared<BTPull>(),
             std::make_shared<BTPush>()}) {
        kind->context = context;
        kind->Tick();
        EXPECT_EQ(context->current.lock(), kind);
    }
}

}  // namespace
