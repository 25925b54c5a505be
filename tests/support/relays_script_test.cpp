// The event relays driven through a real script assembly: the scripts listen to UI objects, fire
// synthetic events, subscribe pointer events and read contact partners, and every event arrives
// at their "OnEvent".

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "corvane/bridge/bridge_bindings.h"
#include "corvane/bridge/game.h"
#include "corvane/bridge/view.h"
#include "corvane/support/event_listener.h"
#include "corvane/support/relay_bindings.h"
#include "corvane/support/relays.h"
#include "platform/engine/assets/graphics.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics.h"
#include "platform/script/assembly.h"
#include "platform/script/engine_bindings.h"
#include "platform/script/physics_bindings.h"
#include "platform/ui/ui.h"
#include "script_game.h"

namespace {

using Corvane::Game;
using Corvane::View;
using Corvane::Support::CollisionReceiver;
using Corvane::Support::EventListener;
using Engine::Ref;

// Each event is recorded as "<eType>:<sender name>,<type>,<data>"; view events carry the view's
// instance id, so the scripts record "view" instead. Contact events add the partner the relay
// remembered.
const char* kSource = R"lua(
local events = {}
local views = {}
function Game.OnEvent(eType, eData)
    local sender = eData[1]
    local line = string.format("%s:%s,%s,%s", views[eType] or eType,
        sender and sender.name or "nil", eData[2], eData[3])
    local receiver = sender and sender.GetComponent and
        sender:GetComponent(Corvane.Support.CollisionReceiver)
    if receiver then line = line .. ",other=" .. tostring(receiver.OtherName) end
    events[#events + 1] = line
end

function Game.Watch(id) views[id] = "view" end
function Game.Listen(target, id, events)
    return Corvane.Support.EventListener.Listen(target, id, events).name
end
function Game.Dispatch(sender, type, data)
    Corvane.Support.EventListener.DispatchEvent(sender, type, data)
end
function Game.AddTrigger(object, view, kind, type)
    local trigger = object:GetComponent(Corvane.Support.Trigger)
    if not trigger then
        trigger = object:AddComponent(Corvane.Support.Trigger)
        trigger.view = view
    end
    trigger:Add(Engine.EventTriggerType[kind], type)
end
function Game.AddKeys(object, view)
    local keys = object:AddComponent(Corvane.Support.InputTrigger)
    keys.view = view
    keys.keyCode = Engine.KeyCode.Escape
    keys.isDown = true
    keys.isUp = true
end
-- Every relay class is a component: its object and transform, lookups through it, and
-- enabling of its own.
function Game.Components(object, listenerObject)
    local out = {}
    local function check(name, c)
        c.enabled = false
        out[#out + 1] = string.format("%s %s %s %s %s", name, tostring(c.gameObject == object),
            tostring(c.transform == object.transform),
            tostring(c:GetComponent(Corvane.Support[name]) == c), tostring(c.isActiveAndEnabled))
        c.enabled = true
    end
    for _, name in ipairs({"Trigger", "CollisionReceiver", "InputTrigger", "Billboard",
                           "Point2D"}) do
        check(name, object:AddComponent(Corvane.Support[name]))
    end
    object = listenerObject
    check("EventListener", listenerObject:GetComponent(Corvane.Support.EventListener))
    return table.concat(out, "|")
end
function Game.Follow(object, target)
    local follower = object:AddComponent(Corvane.Support.Point2D)
    follower:SetTarget(target, true)
    follower.enabled = false
end
function Game.SetKey(object, value)
    local keys = object:GetComponent(Corvane.Support.InputTrigger)
    local ok, err = pcall(function() keys.keyCode = value end)
    return ok and tostring(keys.keyCode) or tostring(err)
end
function Game.AddKind(object, kind)
    local ok, err = pcall(function()
        object:GetComponent(Corvane.Support.Trigger):Add(kind, "kind")
    end)
    return ok and "ok" or tostring(err)
end
function Game.Enable(object, name, on) object:GetComponent(Corvane.Support[name]).enabled = on end
function Game.Callback(listenerObject, initiator, type)
    local listener = listenerObject:GetComponent(Corvane.Support.EventListener)
    listener:OnCallback({type = type, initiator = initiator})
    return tostring(Corvane.Support.EventListener._Listeners == listenerObject.transform.parent)
end
polled = 0
function Game.Update()
    if Engine.Input.GetKeyDown(Engine.KeyCode.Escape) then polled = polled + 1 end
end
function Game.Polled() return tostring(polled) end
function Game.Events()
    local s = table.concat(events, "|")
    events = {}
    return s
end
return { ["OstelProject.Game"] = Game }
)lua";

const char* kPackage = R"({
  "id": "shop", "items": [
    {"id": "i0", "name": "Item", "type": "component", "width": 100, "height": 20}
  ]
})";

// Tests act on engine or UI objects, then read what reached the scripts with `Call("Events")`.
// That call also empties the record, so an expected string covers only what happened since the
// previous read.
class RelaysScriptTest : public SupportTest::ScriptGameTest {
protected:
    void SetUp() override {
        // The counter is static and outlives a test. Starting from 0 keeps listener names such as
        // "1menu" independent of which tests ran before.
        EventListener::index = 0;
        Engine::Input::Reset();
        // The bindings go in after the assembly is loaded but before the bridge component exists,
        // because creating that component already runs script code.
        Boot(kSource, [](Script::Domain& domain) {
            Script::BindEngine(domain);
            Script::BindAssets(domain);
            Script::BindGraphics(domain);
            Script::BindPhysics(domain);
            Corvane::BindBridge(domain);
            Corvane::Support::BindSceneRelays(domain);
        });
        UI::Package::AddPackageFromText(kPackage, "shop");
    }

    // This override replaces the base version, so it has to call it explicitly; otherwise the
    // bridge object and the static script domain would carry over into the next test.
    void TearDown() override {
        UI::Package::RemoveAllPackages();
        ScriptGameTest::TearDown();
    }

    // Builds the script array of event types for `Listen`. An empty list subscribes to no toolkit
    // event, which leaves the listener reachable through `DispatchEvent` alone.
    static Script::Value Events(std::initializer_list<const char*> types) {
        Script::Value::Array a;
        for (auto t : types)
            a.emplace_back(t);
        return Script::Value(std::move(a));
    }
    // The name given here is the sender name in the recorded lines. Without a parent the object
    // stays detached, and the returned reference is what the test holds it by.
    template <class T = UI::Component>
    Ref<T> Make(const std::string& name, UI::Component* parent = nullptr) {
        auto o = UI::Create<T>();
        o->SetName(name);
        o->SetSize(100, 100);
        if (parent) parent->AddChild(o);
        return o;
    }
    // The default item and the final size are set before the list turns virtual. At 50 high with
    // items of 20, two fit whole and a third in part.
    Ref<UI::List> MakeList(bool virtualList) {
        auto list = Make<UI::List>("list");
        list->SetDefaultItem("ui://shopi0");
        list->SetSize(100, 50);  // room for about two items
        if (virtualList) list->SetVirtual();
        return list;
    }
    // The id is passed as text because a Lua table treats "12" and 12 as different keys, and it
    // must match the form in which the event type arrives. Until `Watch` has run, events of this
    // view would be recorded under the raw id.
    Ref<View> AddView(const Ref<Engine::GameObject>& object) {
        auto view = object->AddComponent<View>();
        Call("Watch", std::to_string(object->GetInstanceID()));
        return view;
    }
};

TEST_F(RelaysScriptTest, ListenersRelayClicksItemsAndSyntheticEvents) {
    // A named button.
    auto button = Make<UI::Button>("btn_ok");
    EXPECT_EQ(Call("Listen", button, "menu", Events({UI::Events::Click})), "1menu");
    button->FireClick();
    EXPECT_EQ(Call("Events"), "menu:btn_ok,click,btn_ok");

    // An unnamed item of an ordinary list, the click bubbling to the list's listener; the list
    // asks the scripts to fill its items.
    auto list = MakeList(false);
    // Listening comes before `SetNumItems`, since that call is what makes the list ask for its
    // items; the data of those events is the zero-based item index.
    EXPECT_EQ(Call("Listen", list, "shop", Events({UI::Events::Click})), "2shop");
    list->SetNumItems(5);
    EXPECT_EQ(Call("Events"),
              "shop:Item,itemRenderer,0|shop:Item,itemRenderer,1|shop:Item,itemRenderer,2|"
              "shop:Item,itemRenderer,3|shop:Item,itemRenderer,4");
    // With no item name to send, a click's data becomes the list's name, "#" and the child index,
    // so child 3 gives "list#3".
    for (int i = 0; i < list->numChildren(); ++i)
        list->GetChildAt(i)->SetName("");
    list->GetChildAt(3)->FireClick();
    EXPECT_EQ(Call("Events"), "shop:,click,list#3");
    // A display object stands for its owner.
    auto shop = EventListener::_Listeners->GetChild(1)->gameObject()->GetComponent<EventListener>();
    // Child 1 of `_Listeners` belongs to the second `Listen` call, the one with id "shop".
    shop->TriggerByName(list->GetChildAt(1)->displayObject(), "tap");
    EXPECT_EQ(Call("Events"), "shop:,tap,list#1");

    // In a virtual list the scripts hear only about rendering.
    auto virtualList = MakeList(true);
    EXPECT_EQ(Call("Listen", virtualList, "bag", Events({UI::Events::Click})), "3bag");
    virtualList->SetNumItems(20);
    std::string rendered = Call("Events");
    // Only the start is compared, so the test does not depend on how many items beyond the first
    // two the list chooses to render.
    EXPECT_EQ(rendered.rfind("bag:Item,itemRenderer,0|bag:Item,itemRenderer,1", 0), 0u) << rendered;
    EXPECT_EQ(rendered.find("click"), std::string::npos);
    // The same steps produced "list#3" in the ordinary list; here nothing arrives, although the
    // click type was requested.
    virtualList->GetChildAt(0)->SetName("");
    virtualList->GetChildAt(0)->FireClick();
    EXPECT_EQ(Call("Events"), "");
}

TEST_F(RelaysScriptTest, DispatchEventReachesListenersOfTheChainLatestFirst) {
    auto panel = Make("panel");
    auto inner = Make<UI::Button>("btn", panel.get());
    // This object is not an ancestor of the button, so its listener must stay silent when the
    // button is the sender.
    auto other = Make("elsewhere");
    Call("Listen", panel, "outer", Events({}));
    Call("Listen", inner, "inner", Events({}));
    Call("Listen", other, "other", Events({}));
    Call("Dispatch", inner, "custom", "payload");
    EXPECT_EQ(Call("Events"), "inner:btn,custom,payload|outer:btn,custom,payload");
    // Without data the sender's name is sent, as for toolkit events.
    Call("Dispatch", inner, "custom", "");
    EXPECT_EQ(Call("Events"), "inner:btn,custom,btn|outer:btn,custom,btn");
    // A destroyed listener object drops out of synthetic events but keeps its subscription.
    Engine::Object::DestroyImmediate(
        EventListener::_Listeners->GetChild(1)->gameObject()->shared_from_this());
    // The destroyed child 1 was the "inner" listener, as the three were created in the order
    // outer, inner, other. Only "outer" is left on the button's chain.
    Call("Dispatch", inner, "custom", "x");
    EXPECT_EQ(Call("Events"), "outer:btn,custom,x");
}

TEST_F(RelaysScriptTest, CollisionReceiverRelaysTriggersByDefaultAndKeepsItsPartner) {
    auto zone = Engine::GameObject::Create("zone");
    zone->AddComponent<Engine::BoxCollider>()->isTrigger = true;
    auto ground = Engine::GameObject::Create("ground");
    ground->transform()->SetPosition({0, -10, 0});
    // With its centre at -10 and a height of 1, the ground's top lies at -9.5. The crate is 0.5
    // high and comes to rest near -9.25, far below the zone, so it has left the trigger before it
    // lands.
    ground->AddComponent<Engine::BoxCollider>()->size = {20, 1, 20};

    auto crate = Engine::GameObject::Create("crate");
    crate->transform()->SetPosition({0, 2, 0});
    crate->AddComponent<Engine::Rigidbody>();
    crate->AddComponent<Engine::BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
    auto receiver = crate->AddComponent<CollisionReceiver>();
    receiver->view = AddView(crate);
    receiver->data = "crate-data";

    player.StepFrames(200, 0.02f);  // through the zone and onto the ground
    EXPECT_EQ(Call("Events"),
              "view:crate,OnTriggerEnter,crate-data,other=zone|"
              "view:crate,OnTriggerExit,crate-data,other=zone");
    // The solid landing was not relayed and left the partner as it was.
    EXPECT_TRUE(receiver->OtherCollider() == zone->GetComponent<Engine::BoxCollider>());
    // The contacts here are all 3D, so the 2D partner is never filled.
    EXPECT_FALSE(receiver->OtherCollider2D());

    // Enabled only after the landing, so the one collision event still to come is the separation.
    receiver->collisionExit = true;
    crate->transform()->SetPosition({0, 5, 0});
    // Two short frames let physics notice the lost contact, yet 0.04 s is too little for the crate
    // to fall from 5 back into the zone.
    player.StepFrames(2, 0.02f);
    // The partner is now "ground" although the landing was never relayed: the exit event stores
    // its own partner.
    EXPECT_EQ(Call("Events"), "view:crate,OnCollisionExit,crate-data,other=ground");
}

TEST_F(RelaysScriptTest, PointerRelaysSkipTheUIAndSendEveryAddedType) {
    auto camera = Engine::GameObject::Create("Main Camera");
    camera->tag = "MainCamera";
    camera->AddComponent<Engine::Camera>();
    auto box = Engine::GameObject::Create("box");
    // Placed straight ahead of the camera, so a ray through the screen centre hits it.
    box->transform()->SetPosition({0, 0, 5});
    box->AddComponent<Engine::BoxCollider>();
    auto view = AddView(box);
    Call("AddTrigger", box, view, "PointerClick", "first");
    Call("AddTrigger", box, view, "PointerClick", "second");
    Call("AddTrigger", box, view, "PointerDown", "down");
    // Three additions give two entries because both PointerClick types share one; a second type
    // must extend the entry, not replace it.
    ASSERT_EQ(box->GetComponent<Engine::EventTrigger>()->triggers.size(), 2u);

    const Engine::Vector2 centre(Engine::Screen::width() / 2.0f, Engine::Screen::height() / 2.0f);
    // Press and release fall in separate frames, with the pointer moved first so that the press
    // already lands on the target.
    auto click = [&] {
        Engine::Input::SimulateMouseMove(centre);
        Engine::Input::SimulateKey(Engine::KeyCode::Mouse0, true);
        player.Step(0.02f);
        Engine::Input::SimulateKey(Engine::KeyCode::Mouse0, false);
        player.Step(0.02f);
    };
    click();
    // "down" comes first although it was added last, because the press precedes the click. The two
    // click types keep the order in which they were added.
    EXPECT_EQ(Call("Events"), "view:box,down,|view:box,first,|view:box,second,");

    // A panel over the object: the click stays in the UI.
    auto panel = Make("panel");
    panel->SetSize(400, 400);
    // UI y runs down from the top while pointer y runs up from the bottom, hence the flip. On a
    // screen 1000 high the centre 500 gives 1000 - 500 - 200 = 300, so the panel spans 300 to 700
    // around the pointer.
    panel->SetPosition(centre.x - 200, Engine::Screen::height() - centre.y - 200);
    UI::Root::Instance()->AddChild(panel);
    click();
    EXPECT_EQ(Call("Events"), "");
}

TEST_F(RelaysScriptTest, InputTriggerSendsKeyDownThenKeyUp) {
    auto object = Engine::GameObject::Create("keys");
    Call("AddKeys", object, AddView(object));
    Engine::Input::SimulateKey(Engine::KeyCode::Escape, true);
    player.Step(0.02f);
    EXPECT_EQ(Call("Events"), "view:keys,KeyDown,Escape");
    // A frame with the key merely held: the next read shows KeyUp alone, so holding does not
    // repeat KeyDown.
    player.Step(0.02f);
    Engine::Input::SimulateKey(Engine::KeyCode::Escape, false);
    Engine::Input::SimulateKey(Engine::KeyCode::A, true);  // another key: not relayed
    player.Step(0.02f);
    EXPECT_EQ(Call("Events"), "view:keys,KeyUp,Escape");
    // Down and up within one frame: both, down first.
    Engine::Input::SimulateKey(Engine::KeyCode::Escape, true);
    Engine::Input::SimulateKey(Engine::KeyCode::Escape, false);
    player.Step(0.02f);
    EXPECT_EQ(Call("Events"), "view:keys,KeyDown,Escape|view:keys,KeyUp,Escape");
}

TEST_F(RelaysScriptTest, RelaysAreComponentsThatScriptsEnableOnTheirOwn) {
    auto object = Engine::GameObject::Create("relays");
    auto button = Make<UI::Button>("btn_ok");
    Call("Listen", button, "menu", Events({}));
    Ref<Engine::GameObject> listenerObject =
        Engine::RefTo(EventListener::_Listeners->GetChild(0)->gameObject());
    EXPECT_EQ(Call("Components", object, listenerObject),
              "Trigger true true true false|CollisionReceiver true true true false|"
              "InputTrigger true true true false|Billboard true true true false|"
              "Point2D true true true false|EventListener true true true false");

    // A follower tied to its UI object hides it when the scripts disable the follower alone.
    auto label = Make("label");
    auto hero = Engine::GameObject::Create("hero");
    Call("Follow", hero, label);
    EXPECT_FALSE(label->visible());
    Call("Enable", hero, "Point2D", true);
    EXPECT_TRUE(label->visible());

    // The listener's subscription callback and container, called from scripts.
    EXPECT_EQ(Call("Callback", listenerObject, button, "tap"), "true");
    EXPECT_EQ(Call("Events"), "menu:btn_ok,tap,btn_ok");
}

TEST_F(RelaysScriptTest, KeysAndPointerKindsTravelAsNamesOrTheirNumbers) {
    auto object = Engine::GameObject::Create("keys");
    Call("AddKeys", object, AddView(object));
    EXPECT_EQ(Call("SetKey", object, "Space"), "Space");
    EXPECT_EQ(Call("SetKey", object, static_cast<int>(Engine::KeyCode::Escape)), "Escape");
    for (const auto& [value, message] : std::vector<std::pair<Script::Value, std::string>>{
             {Script::Value(99999), "99999 is not a value of Engine.KeyCode"},
             {Script::Value("Spacebar"), "'Spacebar' is not a name of Engine.KeyCode"},
             {Script::Value(1.5), "number has no integer representation"}}) {
        std::string error = Call("SetKey", object, value);
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    EXPECT_EQ(Call("SetKey", object, "Escape"), "Escape");  // refused values changed nothing

    // A disabled key relay sends nothing.
    Call("Enable", object, "InputTrigger", false);
    Engine::Input::SimulateKey(Engine::KeyCode::Escape, true);
    player.Step(0.02f);
    EXPECT_EQ(Call("Events"), "");

    auto view = AddView(object);
    Call("AddTrigger", object, view, "PointerDown", "down");
    EXPECT_EQ(Call("AddKind", object, "Drag"), "ok");
    EXPECT_EQ(Call("AddKind", object, 4), "ok");  // PointerClick
    std::string error = Call("AddKind", object, 17);
    EXPECT_NE(error.find("bad argument #1 to 'Corvane.Support.Trigger.Add' (17 is not a value of "
                         "Engine.EventTriggerType)"),
              std::string::npos)
        << error;
    const auto& entries = object->GetComponent<Engine::EventTrigger>()->triggers;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].eventID, Engine::EventTriggerType::PointerClick);
}

TEST_F(RelaysScriptTest, AtSixtyFramesARelayedKeySeesEveryPressThatThrottledPollingMisses) {
    auto object = Engine::GameObject::Create("keys");
    Call("AddKeys", object, AddView(object));
    const int before = std::stoi(Call("Polled"));
    // Six presses on six frames of 1/60 s: `Update` runs on about every second one.
    for (int i = 0; i < 6; ++i) {
        Engine::Input::SimulateKey(Engine::KeyCode::Escape, true);
        Engine::Input::SimulateKey(Engine::KeyCode::Escape, false);
        player.Step(1.0f / 60);
    }
    std::string events = Call("Events"), all;
    for (int i = 0; i < 6; ++i)
        all += std::string(i ? "|" : "") + "view:keys,KeyDown,Escape|view:keys,KeyUp,Escape";
    EXPECT_EQ(events, all);
    const int polled = std::stoi(Call("Polled")) - before;
    EXPECT_GE(polled, 2);
    EXPECT_LE(polled, 4);
}

}  // namespace
