// Tree construction from descriptions, the tree-level operations, the automatic tick and the
// finding of the shared blackboard.

#include "tree_fixture.h"

namespace {

using namespace TreeTest;
using Engine::GameObject;

class BehaviorTreeTest : public TreeFixture {};

TEST_F(BehaviorTreeTest, DescriptionsBuildTheirNodes) {
    struct Case {
        const char* xml;
        const char* shape;
    };
    for (const Case& c : std::vector<Case>{
             {R"(<BehaviourTree>
                   <Repeater>
                     <Sequences>
                       <Pull id="idle"/>
                       <Action id="walk" value="3"/>
                       <Push id="done" value="x"/>
                     </Sequences>
                   </Repeater>
                 </BehaviourTree>)",
              "Repeater(Sequences(Pull[idle|-],Action[walk|3],Push[done|x]))"},
             // Absent and empty attributes differ; attributes of composites are ignored.
             {"<BehaviourTree a='1'><Selector id='s'><Action/><Action id='' value=''/></Selector>"
              "</BehaviourTree>",
              "Selector(Action[-|-],Action[|])"},
             // Unknown (also wrongly cased) elements are left out; a decorator takes its first
             // child only; children of leaves are ignored; further root children are ignored.
             {"<BehaviourTree><Sequences><Wait/><sequences/><Successor><Push/><Pull/></Successor>"
              "<Action id='a'><Pull/></Action></Sequences><Selector/></BehaviourTree>",
              "Sequences(Successor(Push[-|-]),Action[a|-])"},
             // Comments, processing instructions, text and CDATA are skipped everywhere and never
             // take the place of the root or of a decorator's child.
             {"<?xml version='1.0'?><!-- tree --><BehaviourTree>note<!-- a --><?pi x?>"
              "<Repeater>text<![CDATA[data]]><!-- b --><Sequences>one<Push id='p'/>two<?pi?>"
              "<![CDATA[three]]></Sequences></Repeater></BehaviourTree>",
              "Repeater(Sequences(Push[p|-]))"},
             {"<BehaviourTree><Sequences><Action/><Action/><Action/></Sequences></BehaviourTree>",
              "Sequences(Action[-|-],Action[-|-],Action[-|-])"},
             // A first child that names no node kind: no root, and no error.
             {"<BehaviourTree><Patrol><Action/></Patrol><Action/></BehaviourTree>", "none"},
         }) {
        auto tree = AddTree("Tree");
        tree->Init(c.xml);
        EXPECT_EQ(Shape(tree->root), c.shape) << c.xml;
        // Every node of the tree shares the tree's one context.
        if (auto leaf = At<BTLeaf>(tree->root, {0, 0})) {
            EXPECT_EQ(leaf->context.lock(), tree->context());
        }
    }
}

TEST_F(BehaviorTreeTest, BadDescriptionsFailAndKeepThePreviousTree) {
    auto tree = AddTree("Tree", Xml("<Sequences><Pull id='idle'/></Sequences>"));
    auto root = tree->root;
    auto context = tree->context();
    for (const char* xml : {
             "<BehaviourTree><Sequences></BehaviourTree>",  // not well-formed
             "<BehaviourTree><Action id='a></BehaviourTree>",
             "",
             "plain text",
             "<BehaviorTree><Action/></BehaviorTree>",  // the element is spelled with "ou"
             "<BehaviourTree/>",
             "<BehaviourTree>  text <!-- only --> </BehaviourTree>",
             "<BehaviourTree><Repeater/></BehaviourTree>",
             "<BehaviourTree><Successor>text</Successor></BehaviourTree>",
             "<BehaviourTree><Repeater><Wait/><Action/></Repeater></BehaviourTree>",
             "<BehaviourTree><Sequences><Successor/></Sequences></BehaviourTree>",
         }) {
        EXPECT_THROW(tree->Init(xml), Engine::FormatError) << xml;
        EXPECT_EQ(tree->root, root) << xml;
        EXPECT_EQ(tree->context(), context) << xml;
    }
    // Nesting is bounded (a deep description once overflowed the stack); the limit itself builds.
    auto nested = [](int levels, const char* open, const char* close) {
        std::string xml = "<BehaviourTree>";
        for (int i = 0; i < levels; ++i)
            xml += open;
        xml += "<Action id='a'/>";
        for (int i = 0; i < levels; ++i)
            xml += close;
        return xml + "</BehaviourTree>";
    };
    for (auto [open, close] :
         {std::pair{"<Repeater>", "</Repeater>"}, std::pair{"<Sequences>", "</Sequences>"}}) {
        try {
            tree->Init(nested(200'000, open, close));
            ADD_FAILURE() << open << ": built";
        } catch (const Engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("deeper than 256 levels"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(tree->root, root);
    }
    tree->Init(nested(255, "<Successor>", "</Successor>"));
    EXPECT_NE(tree->root, root);
    tree->Tick();

    // A root-less tree drops the earlier root; ticks and reads then do nothing.
    tree->Init(Xml("<Unknown/>"));
    EXPECT_EQ(tree->root, nullptr);
    tree->Tick();
    EXPECT_EQ(tree->GetData(), std::nullopt);
    EXPECT_EQ(log.Entries().size(), 0u);  // nothing is logged
}

TEST_F(BehaviorTreeTest, PullActionPushMovesAnEntryAndTheRepeaterFreesItOnFailure) {
    auto tree = AddTree("Worker", Xml("<Repeater><Sequences><Pull id='idle'/><Action id='work'/>"
                                      "<Push id='done'/></Sequences></Repeater>"));
    auto board = tree->GetSharedContext();
    board->Push("crate", "idle");
    board->Push("barrel", "idle");
    auto crate = board->stacks[0];

    tree->Tick();
    EXPECT_EQ(tree->GetData(), "crate");
    EXPECT_TRUE(crate->IsUsed());
    tree->Callback(true);
    tree->Tick();  // push: the crate is done and free, the tree holds nothing
    EXPECT_EQ(crate->condition, "done");
    EXPECT_FALSE(crate->IsUsed());
    EXPECT_EQ(tree->GetData(), std::nullopt);

    tree->Tick();  // the repeater began again: the barrel is next
    EXPECT_EQ(tree->GetData(), "barrel");
    tree->Callback(false);
    tree->Tick();  // the sequence failed; the reset frees the barrel without writing to it
    auto barrel = board->stacks[1];
    EXPECT_FALSE(barrel->IsUsed());
    EXPECT_EQ(barrel->condition, "idle");
    EXPECT_EQ(tree->GetData(), "barrel");  // still named until the next pull
    EXPECT_EQ(board->Pull("idle"), barrel);

    tree->Tick();  // the same condition, so the next pull takes it again
    EXPECT_EQ(tree->GetData(), "barrel");
    EXPECT_TRUE(barrel->IsUsed());
}

TEST_F(BehaviorTreeTest, CallbackActsOnlyOnTheCurrentAction) {
    auto tree =
        AddTree("Tree", Xml("<Repeater><Sequences><Action id='a'/><Pull id='x'/><Action id='b'/>"
                            "</Sequences></Repeater>"));
    auto first = At<BTLeaf>(tree->root, {0, 0});
    auto pull = At<BTLeaf>(tree->root, {0, 1});
    tree->Tick();
    EXPECT_EQ(first->status, BTStatus::InProgress);  // no script bridge: the event is dropped
    tree->Callback(true);
    tree->Tick();  // the pull fails: it is the current leaf, the sequence is reset
    EXPECT_EQ(pull->status, BTStatus::Failure);
    EXPECT_EQ(tree->context()->current.lock(), pull);
    tree->Callback(true);
    EXPECT_EQ(pull->status, BTStatus::Failure);
    EXPECT_EQ(first->status, BTStatus::Success);

    // After the reset the first action begins again; a late answer applies to that execution.
    tree->Tick();
    EXPECT_EQ(first->status, BTStatus::InProgress);
    tree->Callback(false);
    EXPECT_EQ(first->status, BTStatus::Failure);

    // Without a root the callback does nothing.
    auto empty = AddTree("Empty");
    empty->Callback(true);
}

TEST_F(BehaviorTreeTest, PullWhileHoldingAndInitAgainLeaveEarlierEntriesHeld) {
    auto tree =
        AddTree("Tree", Xml("<Sequences><Pull id='a'/><Pull id='b'/><Push id='c'/></Sequences>"));
    auto board = tree->GetSharedContext();
    board->Push("one", "a");
    board->Push("two", "b");
    tree->Tick();
    // The second pull replaced the held entry; the push moved only that one.
    EXPECT_TRUE(board->stacks[0]->IsUsed());
    EXPECT_EQ(board->stacks[1]->condition, "c");
    EXPECT_FALSE(board->stacks[1]->IsUsed());
    // A push leaf in a tree that holds nothing fails.
    EXPECT_EQ(At<BTLeaf>(tree->root, {2})->status, BTStatus::Success);
    auto lone = AddTree("Lone", Xml("<Push id='x'/>"));
    lone->Tick();
    EXPECT_EQ(lone->root->Tick(), BTStatus::Failure);

    // Rebuilding leaves the entry held by a leaf of the old tree until the scripts push it.
    tree->Init(Xml("<Pull id='a'/>"));
    EXPECT_EQ(tree->GetData(), std::nullopt);
    tree->Tick();
    EXPECT_EQ(tree->root->Tick(), BTStatus::Failure);
    board->Push("one", "a");
    tree->Init(Xml("<Pull id='a'/>"));
    tree->Tick();
    EXPECT_EQ(tree->GetData(), "one");
}

TEST_F(BehaviorTreeTest, AutomaticTickStartsOneIntervalAfterStartAndOnlyForPositiveIntervals) {
    // A repeater over a push raises the push leaf's tag once per tick.
    const std::string xml = Xml("<Repeater><Push/></Repeater>");
    auto object = GameObject::Create("Auto");
    auto ticking = object->AddComponent<BehaviorTree>();  // default interval 1.0
    ticking->Init(xml);
    auto off = AddTree("Off", xml);
    auto negative = AddTree("Negative", xml);
    negative->interval = -1;
    auto ticks = [](const Engine::Ref<BehaviorTree>& t) { return At<BTLeaf>(t->root, {0})->tag; };

    player.Step(0.25f);        // the components start at 0.25: the first tick is due at 1.25
    ticking->interval = 0.1f;  // read once, at the start
    std::string seen;
    for (int frame = 0; frame < 12; ++frame) {
        player.Step(0.25f);
        seen += std::to_string(ticks(ticking));
    }
    EXPECT_EQ(seen, "000111122223");  // 0.5 ... 3.25
    EXPECT_EQ(ticks(off), 0);
    EXPECT_EQ(ticks(negative), 0);
    const std::int64_t totalBefore = BehaviorTree::totalTicks();
    off->Tick();
    EXPECT_EQ(ticks(off), 1);
    // The counters follow the root's ticks: automatic and called alike.
    EXPECT_EQ(ticking->tickCount(), 3);
    EXPECT_EQ(off->tickCount(), 1);
    EXPECT_EQ(negative->tickCount(), 0);
    EXPECT_EQ(BehaviorTree::totalTicks(), totalBefore + 1);
}

TEST_F(BehaviorTreeTest, TreesShareOneHolderCreatedByTheFirstThatAsks) {
    auto a = AddTree("A");
    auto b = AddTree("B");
    EXPECT_FALSE(GameObject::Find("/SharedBehaviorContext"));
    a->Init(Xml("<Pull id='x'/>"));
    auto holder = GameObject::Find("/SharedBehaviorContext");
    ASSERT_TRUE(holder);
    EXPECT_EQ(b->GetSharedContext(), a->sharedContext);
    EXPECT_EQ(a->shared, holder);
    EXPECT_EQ(holder->GetComponents<BehaviorTree>().size(), 1u);
    auto holderTree = holder->GetComponent<BehaviorTree>();
    EXPECT_EQ(holderTree->shared, holder);
    EXPECT_EQ(holderTree->sharedContext, a->sharedContext);
    EXPECT_EQ(holderTree->root, nullptr);
    int holders = 0;
    for (const auto& top : Engine::SceneManager::GetActiveScene()->GetRootGameObjects())
        holders += top->name() == "SharedBehaviorContext";
    EXPECT_EQ(holders, 1);

    // A `shared` object without a tree component gets one with a new blackboard.
    auto own = GameObject::Create("OwnBoard");
    auto c = AddTree("C");
    c->shared = own;
    auto board = c->GetSharedContext();
    EXPECT_NE(board, a->sharedContext);
    EXPECT_EQ(own->GetComponent<BehaviorTree>()->sharedContext, board);
    EXPECT_EQ(c->GetSharedContext(), board);

    // A holder whose tree component has no blackboard (placed by hand) is given one.
    auto bare = GameObject::Create("Bare");
    bare->AddComponent<BehaviorTree>();
    auto d = AddTree("D");
    d->shared = bare;
    ASSERT_TRUE(d->GetSharedContext());
    EXPECT_EQ(bare->GetComponent<BehaviorTree>()->sharedContext, d->sharedContext);
}

TEST_F(BehaviorTreeTest, ADestroyedTreeLetsGoOfItsSceneObject) {
    // The context refers to the tree's own object, which keeps its components once destroyed.
    std::weak_ptr<Engine::Object> object;
    {
        auto tree = AddTree("Gone", Xml("<Pull id='x'/>"));
        tree->GetSharedContext()->Push("k", "x");
        tree->Tick();
        object = tree->gameObject()->weak_from_this();
        Engine::Object::DestroyImmediate(object.lock());
    }
    EXPECT_TRUE(object.expired());
}

TEST_F(BehaviorTreeTest, AfterASceneChangeNewTreesGetANewHolder) {
    Engine::SceneManager::RegisterBuiltIn("Next", [](Engine::Scene&) {});
    auto early = AddTree("Early");
    GameObject::DontDestroyOnLoad(Engine::RefTo(early->gameObject()));
    auto oldBoard = early->GetSharedContext();
    oldBoard->Push("k", "c");
    Engine::SceneManager::LoadScene("Next");
    player.Step(0.1f);  // the old scene's objects go at the end of the frame
    EXPECT_FALSE(GameObject::Find("/SharedBehaviorContext"));
    auto late = AddTree("Late");
    auto newBoard = late->GetSharedContext();
    EXPECT_NE(newBoard, oldBoard);
    EXPECT_TRUE(newBoard->stacks.empty());
    EXPECT_EQ(early->GetSharedContext(), oldBoard);  // kept by the tree that already had it
}

}  // namespace
