/*
 * Drives a View through the bridge and checks what scripts hear of it and how it finds objects
 * below its root. The bridge tests boot first, build a view with MakeView and read Calls() once to
 * drop what was recorded so far. They then act, step the player where the effect waits for a
 * frame, and compare the text of the next Calls(). The lookup test and the last test leave the
 * bridge unbooted.
 */
#include "corvane/bridge/view.h"
#include "bridge_fixture.h"

using namespace Engine;
using Corvane::View;
using Corvane::ViewType;

namespace {

class ViewTest : public BridgeTest::BridgeFixture {
protected:
    // Name and type are set after the component is added, so a caller must get the view back
    // before the first player.Step, which is where StartView is sent.
    Ref<View> MakeView(const std::string& name, ViewType type, bool withAnimator) {
        auto go = GameObject::Create(name + "Root");
        // Without an Animator there is no "Close" state, which sends Exit down its immediate path.
        if (withAnimator) {
            auto animator = go->AddComponent<Animator>();
            animator->AddState(0, "Idle");
            animator->AddState(0, "Open");
            animator->AddState(0, "Close");
        }
        auto view = go->AddComponent<View>();
        view->viewName = name;
        view->type = type;
        return view;
    }
};

TEST_F(ViewTest, BindViewAnnouncesStartAndCloseWithTheComponentId) {
    Boot();
    auto view = MakeView("main", ViewType::Bind, true);
    Calls();
    player.Step(0.01f);
    std::string id = std::to_string(view->GetInstanceID());
    EXPECT_EQ(Calls(), "StartView integer " + id + " main true");
    EXPECT_EQ(view->gameObject()->GetComponent<Animator>()->GetCurrentStateName(0), "Open");

    view->Dispose();
    player.Step(0.01f);
    EXPECT_EQ(Calls(), "CloseView " + id + " main");
    EXPECT_TRUE(view->IsDestroyed());
}

TEST_F(ViewTest, NormalViewPlaysOpenButIsNeverAnnounced) {
    Boot();
    auto view = MakeView("hud", ViewType::Normal, true);
    Calls();
    player.Step(0.01f);
    EXPECT_EQ(view->gameObject()->GetComponent<Animator>()->GetCurrentStateName(0), "Open");
    view->Dispose();
    player.Step(0.01f);
    // Calls() was not read after the first step, so this one check covers both the start and the
    // close.
    EXPECT_EQ(Calls(), "");
}

TEST_F(ViewTest, ExitPlaysCloseWhenPresentElseDestroysAtOnce) {
    Boot();
    auto animated = MakeView("animated", ViewType::Bind, true);
    auto plain = MakeView("plain", ViewType::Bind, false);
    player.Step(0.01f);
    Calls();
    animated->Exit();
    plain->Exit();
    player.Step(0.01f);
    // One step after Exit the animated view is only playing "Close". The single CloseView line
    // below belongs to the plain view, so the announcement goes with destruction and not with the
    // request to exit.
    EXPECT_FALSE(animated->IsDestroyed());
    EXPECT_EQ(animated->gameObject()->GetComponent<Animator>()->GetCurrentStateName(0), "Close");
    EXPECT_TRUE(plain->IsDestroyed());
    EXPECT_EQ(Calls(), "CloseView " + std::to_string(plain->GetInstanceID()) + " plain");
}

TEST_F(ViewTest, ScriptErrorInStartViewComesBackAsGlobalException) {
    Boot();
    MakeView("bad", ViewType::Bind, false);
    Calls();
    player.Step(0.01f);
    std::string calls = Calls();
    EXPECT_NE(calls.find("StartView integer"), std::string::npos);
    EXPECT_NE(calls.find("|Global bad "), std::string::npos);
    EXPECT_NE(calls.find("view failed"), std::string::npos);
    EXPECT_EQ(log.Count(LogLevel::Error, "view failed"), 1);
    EXPECT_EQ(log.Count(LogLevel::Error, "handler failed too"), 1);  // logged, no recursion
}

TEST_F(ViewTest, TriggerSendsTheSceneObjectIdAndThreeElements) {
    Boot();
    auto view = MakeView("shop", ViewType::Normal, false);
    auto button = GameObject::Create("buy");
    Calls();
    view->Trigger(button, "click", "item-7");
    // The id here is that of the game object, while StartView and CloseView carry the component's.
    // No step is needed, and a Normal view sends events too.
    EXPECT_EQ(Calls(), "Event " + std::to_string(view->gameObject()->GetInstanceID()) +
                           " true click item-7");
}

TEST_F(ViewTest, GetViewObjectIndexAndPathRules) {
    auto view = MakeView("v", ViewType::Normal, false);
    auto root = view->transform();
    auto makeChild = [&](const std::string& name, Transform* parent) {
        auto go = GameObject::Create(name);
        go->transform()->SetParent(parent);
        return go;
    };
    auto panel = makeChild("panel", root);
    auto title = makeChild("title", panel->transform());
    auto first = GameObject::Create("dup");
    auto second = GameObject::Create("dup");
    auto slashy = GameObject::Create("panel/title");
    // The empty reference sits in the middle, so building the index has to pass over it to reach
    // the second "dup".
    view->viewObjects = {first, Ref<GameObject>(), second, slashy};

    EXPECT_EQ(view->GetViewObject("dup"), second);         // the later element wins
    EXPECT_EQ(view->GetViewObject("panel/title"), title);  // a path never consults the list
    EXPECT_FALSE(view->GetViewObject(""));
    EXPECT_FALSE(view->GetViewObject("missing"));

    auto late = makeChild("late", root);
    view->viewObjects.push_back(GameObject::Create("late"));
    EXPECT_EQ(view->GetViewObject("late"), late);  // index built once; found as a child instead
    EXPECT_TRUE(view->GetViewComponent<Transform>("panel"));
    EXPECT_FALSE(view->GetViewComponent<Animator>("panel"));
}

TEST_F(ViewTest, WithoutBridgeAnnouncementsAreDropped) {
    auto view = MakeView("quiet", ViewType::Bind, false);
    player.Step(0.01f);
    // An empty button reference is accepted here, and nothing is logged.
    view->Trigger({}, "t", "d");
    view->Dispose();
    player.Step(0.01f);
    EXPECT_TRUE(log.Entries().empty());
}

}  // namespace
