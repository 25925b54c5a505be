#include <gmock/gmock.h>

#include "ui_fixture.h"

using namespace UI;

namespace {

const char* kListPackage = R"({
  "id": "lst",
  "items": [
    {"id": "r0", "name": "Row", "type": "component", "kind": "button", "width": 200, "height": 30,
     "children": [{"type": "text", "name": "title", "width": 200, "height": 30}]},
    {"id": "r1", "name": "Wide", "type": "component", "width": 200, "height": 50},
    {"id": "v0", "name": "View", "type": "component", "width": 200, "height": 100,
     "children": [{"type": "list", "name": "list", "width": 200, "height": 100,
                   "defaultItem": "r0", "lineGap": 4}]}
  ]
})";

class ListTest : public UITest::UITestBase {
protected:
    Ref<Component> view;
    Ref<List> list;
    std::vector<int> rendered;

    void SetUp() override {
        Package::AddPackageFromText(kListPackage, "Lists");
        view = Engine::RefCast<Component>(Package::CreateObject("Lists", "View"));
        list = view->GetChild<List>("list");
        ASSERT_TRUE(list);
        list->SetItemRenderer([this](int index, Ref<Object> item) {
            rendered.push_back(index);
            item->SetText("item " + std::to_string(index));
        });
    }
};

TEST_F(ListTest, NumItemsMakesRendersAndPoolsItems) {
    EXPECT_EQ(list->defaultItem(), "ui://lstr0");  // the package's item id became an address
    list->SetNumItems(3);
    ASSERT_EQ(list->numChildren(), 3);
    EXPECT_EQ(rendered, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list->GetChildAt(2)->text(), "item 2");
    EXPECT_TRUE(Engine::RefCast<Button>(list->GetChildAt(0)));
    // Column layout with the line gap.
    EXPECT_EQ(list->GetChildAt(1)->y(), 34);
    EXPECT_EQ(list->GetChildAt(2)->y(), 68);

    // Shrinking pools the items; growing takes them back.
    Object* second = list->GetChildAt(1).get();
    list->SetNumItems(1);
    EXPECT_EQ(list->numChildren(), 1);
    list->SetNumItems(2);
    EXPECT_EQ(list->GetChildAt(1).get(), second);

    // The provider picks another item for some indices; those children are exchanged.
    list->SetItemProvider([](int index) { return index == 1 ? "ui://Lists/Wide" : ""; });
    rendered.clear();
    list->SetNumItems(3);
    EXPECT_EQ(list->GetChildAt(1)->resourceUrl(), "ui://lstr1");
    EXPECT_EQ(list->GetChildAt(2)->resourceUrl(), "ui://lstr0");
    EXPECT_EQ(list->GetChildAt(2)->y(), 34 + 54);  // the wide item is 50 high
    EXPECT_EQ(rendered, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(list->ChildIndexToItemIndex(2), 2);
    EXPECT_EQ(list->ChildIndexToItemIndex(3), -1);

    // Items whose package item is missing are logged and hold their place.
    list->SetItemProvider([](int index) { return index == 0 ? "ui://Lists/Missing" : ""; });
    list->SetNumItems(2);
    EXPECT_EQ(list->numChildren(), 2);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "ui://Lists/Missing"), 1);

    view->Dispose();
    EXPECT_FALSE(list);
}

TEST_F(ListTest, VirtualListKeepsOnlyTheItemsInView) {
    list->SetLineGap(0);
    list->SetVirtual();
    list->SetNumItems(100);
    // 100 high, items 30 high: the partly visible ones count, so 5 children.
    ASSERT_EQ(list->numChildren(), 5);
    EXPECT_EQ(list->numItems(), 100);
    EXPECT_EQ(rendered, (std::vector<int>{0, 1, 2, 3, 4}));

    rendered.clear();
    list->SetScrollPosition(310);
    EXPECT_EQ(list->firstVisibleIndex(), 10);
    EXPECT_EQ(rendered, (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(list->GetChildAt(0)->y(), -10);  // item 10 starts at 300
    EXPECT_EQ(list->ChildIndexToItemIndex(2), 12);
    EXPECT_EQ(list->ItemIndexToChildIndex(12), 2);
    EXPECT_EQ(list->ItemIndexToChildIndex(9), -1);
    EXPECT_EQ(list->ItemIndexToChildIndex(15), -1);

    // The scroll position stops at the end of the content; fewer children remain there.
    list->ScrollToView(99);
    EXPECT_EQ(list->scrollPosition(), 100 * 30 - 100);
    EXPECT_EQ(list->firstVisibleIndex(), 96);
    EXPECT_EQ(list->numChildren(), 4);
    EXPECT_EQ(list->ChildIndexToItemIndex(3), 99);

    list->SetNumItems(2);
    EXPECT_EQ(list->scrollPosition(), 0);
    EXPECT_EQ(list->numChildren(), 2);
    list->SetNumItems(0);
    EXPECT_EQ(list->numChildren(), 0);
}

TEST_F(ListTest, ClickOnAnItemReportsItsItemIndex) {
    std::vector<std::string> clicks;
    list->On(Events::ClickItem, [&](EventContext& e) {
        clicks.push_back(e.data + ":" + e.related->text());
        EXPECT_EQ(e.sender.get(), list.get());
    });
    list->SetNumItems(4);
    list->GetChildAt(3)->FireClick();
    EXPECT_EQ(clicks, (std::vector<std::string>{"3:item 3"}));

    list->SetLineGap(0);
    list->SetVirtual();
    list->SetNumItems(50);
    list->ScrollToView(20);
    clicks.clear();
    list->GetChildAt(1)->FireClick();
    EXPECT_EQ(clicks, (std::vector<std::string>{"21:item 21"}));

    // Through the pointer: the list is on the root at (0, 0).
    auto root = Create<Root>();
    root->AddChild(view);
    clicks.clear();
    root->PointerDown({10, 35});
    root->PointerUp({10, 35});
    EXPECT_EQ(clicks, (std::vector<std::string>{"21:item 21"}));
    // The fifth item reaches below the list, which clips it.
    EXPECT_EQ(list->GetChildAt(4)->y(), 120);
    EXPECT_FALSE(root->IsPointerOverUI({10, 125}));
}

}  // namespace

// Children leave a component together when it is torn down or emptied: one change, not one per
// child (each single removal searches and shifts the whole list, which made tearing down a list
// of a million items take minutes).
TEST_F(ListTest, ChildrenLeaveTogetherWhenTornDownOrEmptied) {
    struct Counting : Component {
        int changes = 0;
        void OnChildrenChanged() override { ++changes; }
    };
    for (const char* way : {"RemoveChildren", "RemoveChildren(dispose)", "Dispose"}) {
        SCOPED_TRACE(way);
        auto parent = std::make_shared<Counting>();
        std::vector<Ref<Object>> children;
        for (int i = 0; i < 5; ++i)
            children.push_back(parent->AddChild(Ref<Object>(std::make_shared<Component>())));
        parent->changes = 0;
        if (std::string(way) == "Dispose")
            parent->Dispose();
        else
            parent->RemoveChildren(std::string(way) != "RemoveChildren");
        EXPECT_EQ(parent->changes, 1);
        EXPECT_EQ(parent->numChildren(), 0);
        for (auto& child : children) {
            EXPECT_FALSE(child->parent());
            EXPECT_EQ(child->IsDestroyed(), std::string(way) != "RemoveChildren");
        }
    }

    // A large plain list fills, pools all its items and is torn down within the test's run.
    list->SetItemProvider([](int) { return "ui://Lists/Wide"; });
    list->SetItemRenderer(nullptr);
    list->SetNumItems(100000);
    ASSERT_EQ(list->numChildren(), 100000);
    Object* first = list->GetChildAt(0).get();
    list->RemoveChildrenToPool();
    EXPECT_EQ(list->numChildren(), 0);
    list->SetNumItems(100000);
    EXPECT_EQ(list->GetChildAt(99999).get(), first);  // the pool gives the last pooled first
    view->Dispose();
    EXPECT_FALSE(list);
}
