// The shared blackboard: order of entries, matching of conditions, holding and freeing.

#include "tree_fixture.h"

namespace {

using namespace TreeTest;

std::string Keys(const SharedContext& board) {
    std::string out;
    for (const auto& e : board.stacks)
        out += (out.empty() ? "" : " ") + e->key + "=" + e->condition.value_or("-");
    return out;
}

TEST(SharedContextTest, PushAddsOrUpdatesInPlaceAndPullTakesTheFirstFreeMatch) {
    SharedContext board;
    board.Push("a", "idle");
    board.Push("b", "idle");
    board.Push("c", std::nullopt);
    board.Push("d", "");
    board.Push("a", "busy");  // keeps its place
    EXPECT_EQ(Keys(board), "a=busy b=idle c=- d=");
    EXPECT_EQ(board.Pull("idle")->key, "b");
    board.Push("a", "idle");
    EXPECT_EQ(board.Pull("idle")->key, "a");  // the earlier place wins
    // Absent matches only absent, empty only empty; comparison is exact.
    EXPECT_EQ(board.Pull(std::nullopt)->key, "c");
    EXPECT_EQ(board.Pull("")->key, "d");
    EXPECT_EQ(board.Pull("Idle"), nullptr);

    // Pull does not mark; an entry in use is skipped and fails Test.
    auto leaf = std::make_shared<BTPull>();
    board.Pull("idle")->SetUsing(leaf);
    EXPECT_FALSE(board.stacks[0]->Test("idle"));
    EXPECT_TRUE(board.stacks[1]->Test("idle"));
    EXPECT_EQ(board.Pull("idle")->key, "b");
    // The holder's reset frees it without a write; SetCondition and Push free it too.
    leaf->Reset();
    EXPECT_TRUE(board.stacks[0]->Test("idle"));
    board.stacks[0]->SetUsing(leaf);
    board.stacks[0]->SetCondition("idle");
    EXPECT_FALSE(board.stacks[0]->IsUsed());
    board.stacks[0]->SetUsing(leaf);
    board.Push("a", "idle");
    EXPECT_FALSE(board.stacks[0]->IsUsed());
    EXPECT_EQ(board.stacks[0]->ToString(), "a");

    EXPECT_THROW(board.Push(std::nullopt, "idle"), Engine::ArgumentNullError);
    EXPECT_EQ(board.stacks.size(), 4u);
    board.Reset();
    EXPECT_TRUE(board.stacks.empty());
}

class SharedBoardTest : public TreeFixture {};

TEST_F(SharedBoardTest, TreesSeeEachOthersHoldsAndScriptsCanMoveOrDropHeldEntries) {
    const std::string pull = Xml("<Sequences><Pull id='idle'/><Push id='next'/></Sequences>");
    const std::string hold = Xml("<Pull id='idle'/>");
    auto first = AddTree("First", hold);
    auto second = AddTree("Second", hold);
    auto third = AddTree("Third", hold);
    auto board = first->GetSharedContext();
    board->Push("x", "idle");
    board->Push("y", "idle");
    first->Tick();
    second->Tick();
    third->Tick();
    EXPECT_EQ(first->GetData(), "x");
    EXPECT_EQ(second->GetData(), "y");
    EXPECT_EQ(third->GetData(), std::nullopt);
    EXPECT_EQ(third->root->Tick(), BTStatus::Failure);

    // Pushing a held key moves and frees the entry; the tree still names it, and its push leaf
    // moves it again.
    auto mover = AddTree("Mover", Xml("<Sequences><Pull id='idle'/><Action/><Push id='done'/>"
                                      "</Sequences>"));
    board->Push("z", "idle");
    mover->Tick();
    EXPECT_EQ(mover->GetData(), "z");
    board->Push("z", "elsewhere");
    EXPECT_FALSE(board->stacks[2]->IsUsed());
    EXPECT_EQ(mover->GetData(), "z");
    mover->Callback(true);
    mover->Tick();
    EXPECT_EQ(board->stacks[2]->condition, "done");

    // Reset drops held entries too: later pulls find nothing; the holding tree keeps naming it.
    board->Reset();
    EXPECT_EQ(first->GetData(), "x");
    auto late = AddTree("Late", pull);
    late->Tick();
    EXPECT_EQ(late->root->Tick(), BTStatus::Failure);
    EXPECT_TRUE(board->stacks.empty());
}

}  // namespace
