// Pointer events on scene objects from injected mouse and touch input: hover, press, click, drag
// and drop, scroll, 2D hits, and suppression under the UI.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "platform/physics/event_trigger.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics2d.h"
#include "platform/ui/ui.h"

namespace {

using namespace Engine;
using Journal = std::vector<std::string>;

// Gives the journal name of an event kind, or null for a kind these tests do not record. Target
// relies on that null to skip numbers.
const char* Kind(EventTriggerType t) {
    switch (t) {
        case EventTriggerType::PointerEnter:
            return "Enter";
        case EventTriggerType::PointerExit:
            return "Exit";
        case EventTriggerType::PointerDown:
            return "Down";
        case EventTriggerType::PointerUp:
            return "Up";
        case EventTriggerType::PointerClick:
            return "Click";
        case EventTriggerType::BeginDrag:
            return "BeginDrag";
        case EventTriggerType::Drag:
            return "Drag";
        case EventTriggerType::EndDrag:
            return "EndDrag";
        case EventTriggerType::Drop:
            return "Drop";
        case EventTriggerType::Scroll:
            return "Scroll";
        default:
            return nullptr;
    }
}

class PointerTest : public ::testing::Test {
protected:
    Player player;
    Journal journal;
    // The pixel at the centre of the screen. The camera of SetUp looks along +z from the origin,
    // so a target on the z axis, such as {0, 0, 5}, lies under this point.
    float cx = Screen::width() / 2.0f, cy = Screen::height() / 2.0f;

    void SetUp() override {
        // Input is static state, and the last test here ends with the button still held, so a
        // press could otherwise carry over into the next test.
        Input::Reset();
        auto cam = GameObject::Create("Main Camera");
        cam->tag = "MainCamera";
        cam->AddComponent<Camera>();  // at the origin, looking along +z
    }
    /// A box at `position` whose trigger logs every kind it is given as "<name>.<kind>".
    Ref<GameObject> Target(const std::string& name, Vector3 position) {
        auto go = GameObject::Create(name);
        go->transform()->SetPosition(position);
        go->AddComponent<BoxCollider>();
        auto trigger = go->AddComponent<EventTrigger>();
        // Walks the raw enumeration numbers and registers an entry for each number that Kind can
        // name.
        for (int k = 0; k <= 16; ++k) {
            auto kind = static_cast<EventTriggerType>(k);
            if (!Kind(kind)) continue;
            EventTrigger::Entry entry;
            entry.eventID = kind;
            // The name and kind are captured by value because the loop variable and the parameter
            // are gone when the event fires; the journal is reached through the fixture.
            entry.AddListener([this, name, kind](PointerEventData&) {
                journal.push_back(name + "." + Kind(kind));
            });
            trigger->triggers.push_back(std::move(entry));
        }
        return go;
    }
    // Moves the pointer, optionally changes the button, then runs one frame, so both changes are
    // seen in the same step. The default -1 leaves the button as it was, 1 presses it and 0
    // releases it.
    void Mouse(Vector2 at, int button = -1) {
        Input::SimulateMouseMove(at);
        if (button >= 0) Input::SimulateKey(KeyCode::Mouse0, button == 1);
        player.Step(0.02f);
    }
};

TEST_F(PointerTest, HoverPressAndReleaseClick) {
    Target("box", {0, 0, 5});
    Mouse({0, 0});  // off the box
    EXPECT_TRUE(journal.empty());
    Mouse({cx, cy}, 1);
    Mouse({cx + 2, cy}, 0);  // a small move is no drag
    Mouse({0, 0});
    EXPECT_EQ(journal, (Journal{"box.Enter", "box.Down", "box.Up", "box.Click", "box.Exit"}));
}

TEST_F(PointerTest, DragFromOneObjectAndDropOnAnother) {
    Target("a", {0, 0, 5});
    Target("b", {3, 0, 5});
    Vector2 overB = Vector2(Camera::main()->WorldToScreenPoint({3, 0, 5}));
    Mouse({cx, cy}, 1);
    // 50 pixels is enough to begin a drag, unlike the 2 pixels of the click test, and still lies
    // over "a": BeginDrag and Drag are logged before a.Exit.
    Mouse({cx + 50, cy});
    // Hover moves on to "b", yet Drag still goes to "a", where the press began.
    Mouse(overB);
    // On release "a" gets Up and EndDrag, and "b" gets Drop in between. No Click follows a drag.
    Mouse(overB, 0);
    EXPECT_EQ(journal, (Journal{"a.Enter", "a.Down", "a.BeginDrag", "a.Drag", "a.Exit", "b.Enter",
                                "a.Drag", "a.Up", "b.Drop", "a.EndDrag"}));
}

TEST_F(PointerTest, TouchesScrollAndTwoDimensionalHits) {
    auto sprite = GameObject::Create("sprite");  // on the 2D plane z = 0
    sprite->AddComponent<CircleCollider2D>()->SetRadius(1);
    // Moves the camera back so that the sprite's plane z = 0 lies 10 units in front of it.
    Camera::main()->transform()->SetPosition({0, 0, -10});
    auto trigger = sprite->AddComponent<EventTrigger>();
    EventTrigger::Entry click;
    click.eventID = EventTriggerType::PointerClick;
    // The cast cuts the hit position towards zero, so a tiny rounding error of either sign at the
    // centre still logs "@0".
    click.AddListener([&](PointerEventData& d) {
        journal.push_back("sprite.Click@" + std::to_string(static_cast<int>(d.worldPosition.x)));
    });
    trigger->triggers.push_back(click);
    Input::SimulateTouchDown(0, {cx, cy});
    player.Step(0.02f);
    Input::SimulateTouchUp(0, {cx, cy});
    player.Step(0.02f);
    EXPECT_EQ(journal, (Journal{"sprite.Click@0"}));

    journal.clear();
    Target("box", {0, 0, 0});  // a 3D collider in front wins over the 2D one
    // Injected before Mouse, whose single step then handles the scroll and the first hover
    // together.
    Input::SimulateScroll({0, 1});
    Mouse({cx, cy});
    EXPECT_EQ(journal, (Journal{"box.Enter", "box.Scroll"}));
}

TEST_F(PointerTest, NothingReachesSceneObjectsUnderTheUI) {
    Target("box", {0, 0, 5});
    auto panel = UI::Create<UI::Component>();
    panel->SetSize(200, 200);
    panel->SetOpaque(true);
    // Offsetting by half of the 200 pixel size centres the panel over the box.
    panel->SetPosition(cx - 100, cy - 100);
    UI::Root::Instance()->AddChild(panel);
    Mouse({cx, cy});
    // Makes sure the panel really covers the pointer, so that the empty journal below can be put
    // down to the UI.
    ASSERT_TRUE(Input::IsPointerOverUI());
    Mouse({cx, cy}, 1);
    Mouse({cx, cy}, 0);
    EXPECT_TRUE(journal.empty());
    // Once hidden, the panel no longer blocks: the same point gives Enter and Down in one frame.
    panel->SetVisible(false);
    Mouse({cx, cy}, 1);
    EXPECT_EQ(journal, (Journal{"box.Enter", "box.Down"}));
}

}  // namespace
