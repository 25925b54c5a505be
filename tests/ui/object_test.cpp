/*
 * Checks the object tree from the outside: ownership and disposal, coordinate conversion, hit
 * testing, event dispatch and pointer input. A test builds a small tree in code, drives it through
 * public calls and looks at what a caller can observe. The base fixture supplies a running player,
 * so a frame passes just when a test calls player.Step, and its log capture shows the errors that
 * dispatch caught. The last test leaves the fixture out because it has to start and end players
 * itself.
 */
#include <gmock/gmock.h>

#include "ui_fixture.h"

using namespace UI;

namespace {

class ObjectTest : public UITest::UITestBase {
protected:
    // No package item stands behind these components, so name, position and size are all given by
    // hand. The name matters: paths, hit results and recorded events are compared by it.
    Ref<Component> Box(const std::string& name, float x, float y, float w, float h) {
        auto box = Create<Component>();
        box->SetName(name);
        box->SetPosition(x, y);
        box->SetSize(w, h);
        return box;
    }
};

TEST_F(ObjectTest, ChildrenAreOwnedMovedAndDisposedWithTheirParent) {
    auto a = Box("a", 0, 0, 10, 10);
    auto b = Box("b", 0, 0, 10, 10);
    auto c = Box("c", 0, 0, 10, 10);
    a->AddChild(b);
    b->AddChild(c);
    // The path is followed one name at a time, b under a and then c under b. A missing last name
    // and a step below the leaf both give an absent reference instead of throwing.
    EXPECT_EQ(a->GetChildByPath("b.c").get(), c.get());
    EXPECT_FALSE(a->GetChildByPath("b.x"));
    EXPECT_FALSE(a->GetChildByPath("b.c.d"));
    EXPECT_EQ(c->parent().get(), b.get());

    // a holds b and b holds c, so putting a under c would close a cycle. The check has to climb
    // through all ancestors, since a is not the direct parent of c.
    EXPECT_THROW(c->AddChild(a), Engine::ArgumentError);  // an ancestor
    EXPECT_THROW(a->AddChild(a), Engine::ArgumentError);
    EXPECT_THROW(a->AddChild(nullptr), Engine::ArgumentNullError);
    // a has one child here, so index 5 lies past the end for inserting, as 3 does for reading.
    EXPECT_THROW(a->AddChildAt(Create<TextField>(), 5), Engine::IndexError);
    EXPECT_THROW(a->GetChildAt(3), Engine::IndexError);

    // Adding to another parent moves the child.
    a->AddChild(c);
    // c leaves b and is appended to a, whose order becomes b, c. Index 1 also shows that the
    // refused calls above added nothing. SetChildIndex then turns the order into c, b.
    EXPECT_EQ(b->numChildren(), 0);
    EXPECT_EQ(a->GetChildIndex(c), 1);
    a->SetChildIndex(c, 0);
    EXPECT_EQ(a->GetChildAt(0).get(), c.get());

    // Disposal goes down the tree; references read as absent but keep the object.
    b->AddChild(c);
    // c is back under b, so disposal has to travel two levels, from a through b to c.
    a->Dispose();
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_FALSE(c);
    // A reference tests false once its object is disposed, while IsNull tells whether it points at
    // anything. The memory is still held, which is why parent() may be called on the next line.
    EXPECT_FALSE(c.IsNull());
    EXPECT_FALSE(c->parent());
    EXPECT_THROW(Create<Component>()->AddChild(c), Engine::ArgumentError);
}

TEST_F(ObjectTest, EngineDestroyIsDeferredToTheEndOfTheFrame) {
    auto parent = Box("p", 0, 0, 1, 1);
    auto child = Box("c", 0, 0, 1, 1);
    parent->AddChild(child);
    // Destroy leaves the child alive for the rest of the frame. Step finishes the frame, and the
    // parent must then have dropped the child from its list.
    Engine::Object::Destroy(child.shared());
    EXPECT_TRUE(child);
    player.Step(0.1f);
    EXPECT_FALSE(child);
    EXPECT_EQ(parent->numChildren(), 0);
}

TEST_F(ObjectTest, PointsConvertThroughScaledParents) {
    auto root = Create<Root>();
    root->SetPosition(10, 20);
    root->SetScale(2, 2);
    auto panel = Box("panel", 100, 50, 300, 300);
    panel->SetScale(0.5f, 0.5f);
    auto inner = Box("inner", 40, 60, 10, 10);
    root->AddChild(panel);
    panel->AddChild(inner);

    // screen x = 10 + 2 * (100 + 0.5 * (40 + x)), y = 20 + 2 * (50 + 0.5 * (60 + y))
    EXPECT_EQ(inner->LocalToGlobal({0, 0}), Vec2(250, 180));
    // x = 10 + 2 * (100 + 0.5 * 44) = 254 and y = 20 + 2 * (50 + 0.5 * 62) = 182. The scales 2 and
    // 0.5 cancel, so a move of (4, 2) inside inner is also (4, 2) on the screen.
    EXPECT_EQ(inner->LocalToGlobal({4, 2}), Vec2(254, 182));
    EXPECT_EQ(inner->GlobalToLocal({254, 182}), Vec2(4, 2));
    // The root's own offset and scale count too: (30 - 10) / 2 = 10 and (40 - 20) / 2 = 10.
    EXPECT_EQ(root->GlobalToLocal({30, 40}), Vec2(10, 10));
    EXPECT_TRUE(inner->onStage());
    EXPECT_FALSE(Box("loose", 0, 0, 1, 1)->onStage());
}

TEST_F(ObjectTest, HitTestFindsTheTopmostShownTouchableObject) {
    auto root = Create<Root>();
    root->SetSize(1000, 1000);
    auto panel = Box("panel", 100, 100, 400, 400);
    panel->SetOpaque(false);  // only its children count
    auto back = Box("back", 0, 0, 200, 200);
    auto front = Box("front", 100, 100, 200, 200);
    auto hidden = Box("hidden", 300, 0, 100, 100);
    hidden->SetVisible(false);
    auto ghost = Box("ghost", 0, 300, 100, 100);
    ghost->SetTouchable(false);
    auto button = Create<Button>();
    button->SetName("button");
    button->SetPosition(300, 300);
    button->SetSize(100, 100);
    auto title = Create<TextField>();
    title->SetName("title");
    title->SetSize(100, 100);
    button->AddChild(title);
    auto paged = Box("paged", 0, 0, 50, 50);
    auto state = panel->AddController("state", {"off", "on"});
    // The controller starts on page 0, "off", so paged stays hidden during the table below and
    // cannot cover back.
    paged->SetDisplayCondition(state, {1});
    root->AddChild(panel);
    // The order of adding is the stacking order, later children on top. The explicit Ref<Object>
    // gives the list a single element type.
    for (auto& o : {Ref<Object>(back), Ref<Object>(front), Ref<Object>(hidden), Ref<Object>(ghost),
                    Ref<Object>(button), Ref<Object>(paged)})
        panel->AddChild(o);

    struct Case {
        Vec2 point;
        const char* hit;  // null: nothing, the pointer is not over the UI
    };
    // Points are in root coordinates and the panel starts at (100, 100). So {250, 250} is (150,
    // 150) in the panel, where back (0 to 200) and front (100 to 300) overlap, and {350, 350} is
    // (250, 250), where front alone lies.
    for (const Case& c : std::vector<Case>{{{150, 150}, "back"},
                                           {{250, 250}, "front"},   // overlap: the later child
                                           {{450, 150}, nullptr},   // hidden
                                           {{150, 450}, nullptr},   // not touchable
                                           {{450, 450}, "button"},  // not its title child
                                           {{350, 350}, "front"},
                                           {{50, 50}, nullptr},  // outside the panel
                                           {{600, 600}, nullptr}}) {
        Ref<Object> hit = root->ObjectAt(c.point);
        if (c.hit) {
            ASSERT_TRUE(hit) << c.hit;
            EXPECT_EQ(hit->name(), c.hit);
        } else {
            EXPECT_FALSE(hit) << (hit ? hit->name() : "");
        }
        EXPECT_EQ(root->IsPointerOverUI(c.point), c.hit != nullptr);
    }
    // Page 1 shows paged. {120, 120} is (20, 20) in the panel, inside both back and paged, and
    // paged was added last.
    state->SetSelectedIndex(1);
    EXPECT_EQ(root->ObjectAt({120, 120})->name(), "paged");
    // An opaque panel takes hits on its own area. This point lies over the hidden child, which
    // still does not count, so the hit falls to the panel.
    panel->SetOpaque(true);
    EXPECT_EQ(root->ObjectAt({450, 150})->name(), "panel");
}

TEST_F(ObjectTest, EventsBubbleWithSenderInitiatorAndStopPropagation) {
    auto top = Box("top", 0, 0, 1, 1);
    auto mid = Box("mid", 0, 0, 1, 1);
    auto leaf = Box("leaf", 0, 0, 1, 1);
    top->AddChild(mid);
    mid->AddChild(leaf);
    std::vector<std::string> seen;
    // Records "sender<initiator:data": the sender is the object whose listener runs, the initiator
    // the one that raised the event.
    auto record = [&](EventContext& e) {
        seen.push_back(e.sender->name() + "<" + e.initiator->name() + ":" + e.data);
    };
    leaf->On("ping", record);
    mid->On("ping", record);
    top->On("ping", record);
    top->On("other", record);

    leaf->BubbleEvent("ping", "d");
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf<leaf:d", "mid<leaf:d", "top<leaf:d"}));

    seen.clear();
    // On returns an id that Off takes later. This listener stands behind record on mid, so mid is
    // still recorded while top hears nothing.
    int stopper = mid->On("ping", [](EventContext& e) { e.StopPropagation(); });
    leaf->BubbleEvent("ping");
    EXPECT_EQ(seen, (std::vector<std::string>{"leaf<leaf:", "mid<leaf:"}));  // mid's own all run

    seen.clear();
    mid->Off(stopper);
    mid->DispatchEvent("ping", "only");  // no bubbling
    EXPECT_EQ(seen, (std::vector<std::string>{"mid<mid:only"}));
    EXPECT_TRUE(top->HasListener("other"));
    top->OffAll("other");
    EXPECT_FALSE(top->HasListener("other"));
}

TEST_F(ObjectTest, ListenerFaultsAndChangesDuringDispatchAreContained) {
    auto parent = Box("parent", 0, 0, 1, 1);
    auto child = Box("child", 0, 0, 1, 1);
    parent->AddChild(child);
    std::vector<std::string> seen;
    child->OnClick([&] {
        seen.push_back("throws");
        throw std::runtime_error("boom");
    });
    // Declared ahead of its value because the listener below captures it by reference; the id is
    // known only after the third registration.
    int removed = 0;
    child->OnClick([&] {
        seen.push_back("removes");
        child->Off(removed);
    });
    removed = child->OnClick([&] { seen.push_back("removed"); });
    child->OnClick([&] {
        seen.push_back("adds");
        child->OnClick([&] { seen.push_back("added"); });
    });
    parent->OnClick([&] { seen.push_back("parent"); });

    // A listener removed during dispatch is skipped at once, and one added during dispatch waits
    // for a later event, so neither "removed" nor "added" appears. The exception is logged and the
    // rest go on.
    child->FireClick();
    EXPECT_EQ(seen, (std::vector<std::string>{"throws", "removes", "adds", "parent"}));
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "boom"), 1);

    // A listener that disposes the child: the child's other listeners stop, the parent still
    // hears the event (the path was fixed when it began).
    auto other = Box("other", 0, 0, 1, 1);
    parent->AddChild(other);
    seen.clear();
    other->OnClick([&] { other->Dispose(); });
    other->OnClick([&] { seen.push_back("after dispose"); });
    other->FireClick();
    EXPECT_EQ(seen, (std::vector<std::string>{"parent"}));
}

TEST_F(ObjectTest, PointerPressAndReleaseClickTheObjectPressed) {
    // Takes the running player's shared root instead of a new one, because this test also goes
    // through Engine::Input, which is not handed a root.
    auto root = Root::Instance();
    auto button = Create<Button>();
    button->SetSize(100, 50);
    button->SetPosition(10, 10);
    root->AddChild(button);
    std::vector<std::string> seen;
    for (const char* type : {Events::TouchBegin, Events::TouchEnd, Events::Click})
        button->On(type, [&, type](EventContext& e) {
            seen.push_back(std::string(type) + "@" + std::to_string(int(e.position.x)));
        });

    root->PointerDown({20, 20});
    EXPECT_EQ(root->touchTarget().get(), button.get());
    EXPECT_TRUE(root->IsPointerOverUI());
    // The engine's input asks the UI, in its own coordinates (origin bottom left).
    const float h = static_cast<float>(Engine::Screen::height());
    // h - 20 from the bottom is 20 from the top, inside the button (10 to 60); h - 200 is 200 from
    // the top, below it.
    Engine::Input::SimulateMouseMove({20, h - 20});
    EXPECT_TRUE(Engine::Input::IsPointerOverUI());
    Engine::Input::SimulateMouseMove({20, h - 200});
    EXPECT_FALSE(Engine::Input::IsPointerOverUI());
    Engine::Input::Reset();
    root->PointerUp({30, 20});
    // x = 30 is still within the button (10 to 110), so a click follows, carrying the position of
    // the release.
    EXPECT_EQ(seen, (std::vector<std::string>{"touchBegin@20", "touchEnd@30", "click@30"}));

    seen.clear();
    root->PointerDown({20, 20});
    root->PointerUp({500, 500});  // released elsewhere: no click
    // The end of the touch goes to the object that was pressed, even with the pointer far outside
    // it.
    EXPECT_EQ(seen, (std::vector<std::string>{"touchBegin@20", "touchEnd@500"}));
    EXPECT_FALSE(root->IsPointerOverUI());

    // Check buttons toggle before their click listeners run; radio buttons only select.
    button->SetMode(ButtonMode::Check);
    bool selectedInListener = false;
    button->OnClick([&] { selectedInListener = button->selected(); });
    button->FireClick();
    EXPECT_TRUE(selectedInListener);
    button->FireClick();
    EXPECT_FALSE(button->selected());
    button->SetMode(ButtonMode::Radio);
    // The button is unselected after the two check clicks, so the first click selects it and the
    // second must not undo that.
    button->FireClick();
    button->FireClick();
    EXPECT_TRUE(button->selected());
}

TEST(RootInstance, EachPlayerHasItsOwnRootWhichEndsWithIt) {
    Engine::LogCapture log;
    // Declared outside the blocks so that they outlive the players and can show that the roots
    // ended.
    Ref<Root> first, second;
    {
        Engine::Player player;
        first = Root::Instance();
        EXPECT_EQ(Root::Instance().get(), first.get());
        auto child = Create<TextField>();
        first->AddChild(child);
        EXPECT_EQ(child->root().get(), first.get());
    }
    EXPECT_FALSE(first);                  // disposed when its player ended
    auto processRoot = Root::Instance();  // no player runs
    EXPECT_TRUE(processRoot);
    {
        Engine::Player player;  // may even reuse the first player's address
        second = Root::Instance();
        EXPECT_TRUE(second);
        // The root made while no player ran must not be handed to the next player.
        EXPECT_NE(second.get(), processRoot.get());
        EXPECT_EQ(second->width(), Engine::Screen::width());
    }
    EXPECT_FALSE(second);
}

}  // namespace
