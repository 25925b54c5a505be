// The UI package extensions and the host's UI components, driven by real Lua on packed content:
// the outside-image table, custom data, loaders, holders with skeletons, and steppers.

#include <gtest/gtest.h>

#include "app/gui_fixture.h"
#include "corvane/external/gui_holder.h"
#include "corvane/external/gui_loader.h"

namespace AppTesting {
namespace {

// Registers the host's classes and loads the "Bag" package, as a game's scripts would.
constexpr const char* kRegister = R"lua(
    local F = UI.ObjectFactory
    F.SetLoaderExtension(Corvane.External.GUILoader)
    F.SetPackageItemExtension("ui://bag01hl", Corvane.External.GUIHolder)
    F.SetPackageItemExtension("ui://Bag/Stepper", Corvane.External.GUINumericStepper)
    F.SetPackageItemExtension("ui://bag01st2", Corvane.External.GUINumericStepper)
    Corvane.Loader.LoadGUI("Bag")
)lua";

TEST_F(GuiTest, OutsideTableReadsPackageAndImageLines) {
    domain.Run(R"lua(
        local G = Corvane.External.GUIExtends
        before = G.GetAssetURL("ui://bag01icon1")
        G.Initial()
        pending = G.GetAssetURL("ui://bag01icon1")
    )lua");
    EXPECT_EQ(Eval("before"), "nil");
    EXPECT_EQ(Eval("pending"), "nil");
    Frames(3);
    struct Case {
        const char* url;
        const char* path;
    } cases[] = {
        {"ui://bag01icon1", "/images/potion.png"},  // folder path + file name
        {"ui://bag01holdr", "/Heroes/Knight.png"},
        {"ui://early", "/pre/first.png"},  // before any package line
        {"ui://bag01swap", "nil"},         // attributes in another order
        {"ui://bag01wide", "nil"},         // two spaces
        {"ui://shopmixed", "nil"},         // a line with both kinds is a package line
        {"ui://bag01mixed", "nil"},
        {"ui://shopb\u00e4r\u540d", "/shop/banner.png"},  // \w takes letters of every script
        {"", "nil"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval("Corvane.External.GUIExtends.GetAssetURL('" + std::string(c.url) + "')"),
                  c.path)
            << c.url;
    }

    // The same description parsed into a map of the scripts' own.
    domain.Run(R"lua(
        m = Corvane.Collections.StringMap.new()
        Corvane.External.GUIExtends.ParserXML(
            '<packageDescription id="p1">\n<image id="a" name="x.png" path="/f/"/>\n' ..
            '<packageDescription id="p2">\n<image id="a" name="y.png" path="/g/"/>', m)
        Corvane.External.GUIExtends.ParserXML(nil, m)
    )lua");
    EXPECT_EQ(Eval("m:Size()"), "2");
    EXPECT_EQ(Eval("m:Get('ui://p1a')"), "/f/x.png");
    EXPECT_EQ(Eval("m:Get('ui://p2a')"), "/g/y.png");
}

TEST_F(GuiTest, OutsideTableCallbackRunsAlsoWhenTheLoadCompletedInsideTheCall) {
    domain.Run("Corvane.External.GUIExtends.Initial()");
    Frames(3);
    ASSERT_EQ(Eval("Corvane.External.GUIExtends.GetAssetURL('ui://bag01icon1')"),
              "/images/potion.png");

    // Without the loader component the load is refused inside the call, before `Initial`
    // attaches its callback; the callback runs all the same, reports, and the table is empty.
    Engine::Object::DestroyImmediate(Corvane::Loader::Instance().shared());
    domain.Run("Corvane.External.GUIExtends.Initial()");
    EXPECT_TRUE(log.Contains("outside.txt did not load (status 500)"));
    EXPECT_EQ(Eval("Corvane.External.GUIExtends.GetAssetURL('ui://bag01icon1')"), "nil");
}

TEST_F(GuiTest, CustomDataCallsTheHandlerPerWellFormedPiece) {
    domain.Run(kRegister);
    domain.Run(R"lua(
        obj = UI.Package.CreateObject("Bag", "Btn")
        obj.data = " url = /a/b.png ;  scale = 2.5 ;nothing; a=b=c"
        seen = {}
        local function record(k, v) seen[#seen + 1] = k .. "|" .. v end
        Corvane.External.GUIExtends.Parser(obj, record)
        obj.data = ""
        Corvane.External.GUIExtends.Parser(obj, record)
        obj.data = "x=1"
        ok, err = pcall(Corvane.External.GUIExtends.Parser, obj, function() error("stop") end)
    )lua");
    EXPECT_EQ(Eval("table.concat(seen, ',')"), "url|/a/b.png,scale|2.5");
    EXPECT_EQ(Eval("ok"), "false");  // a handler's error reaches the caller
    EXPECT_NE(Eval("err").find("stop"), std::string::npos);

    // User data that is not a text calls nothing.
    auto numeric = UI::Create<UI::Object>();
    numeric->SetData(42);
    int calls = 0;
    Corvane::External::GUIExtends::Parser(*numeric, [&](auto&, auto&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(GuiTest, LoadersShowPackedOutsideAndAtlasImages) {
    domain.Run("Corvane.External.GUIExtends.Initial()");
    Frames(3);
    domain.Run(kRegister);
    domain.Run(R"lua(
        main = UI.Package.CreateObject("Bag", "Main")
        UI.Root.Instance():AddChild(main)
    )lua");
    Frames(4);
    // Packed: the package's texture, the outside table never consulted.
    EXPECT_EQ(Eval("main:GetChild('packed').url"), "ui://bag01img2");
    EXPECT_EQ(Eval("main:GetChild('packed').status"), "Ready");
    // Outside: loaded from Loader.PathOfArts + the path without its leading "/".
    EXPECT_EQ(Eval("main:GetChild('outside').url"), "/images/potion.png");
    EXPECT_EQ(Eval("main:GetChild('outside').status"), "Ready");
    EXPECT_EQ(Eval("main:GetChild('outside').texture.width"), "100");
    // Atlas: the custom data's address, asked of the atlas without its extension.
    EXPECT_EQ(Eval("main:GetChild('atlas').url"), "icon/item/sword.png");
    EXPECT_EQ(Eval("main:GetChild('atlas').status"), "Ready");
    EXPECT_EQ(Eval("main:GetChild('atlas').texture.name"), "sword");
    EXPECT_EQ(Eval("main:GetChild('atlas').sprite"), "nil");
    // A holder's icon never triggers the outside lookup.
    EXPECT_EQ(Eval("main:GetChild('pic'):GetChild('icon').url"), "ui://bag01holdr");

    // A sprite with its pivot at the centre, anchored at the middle of a 400 × 300 parent.
    domain.Run(R"lua(
        loaded = 0
        l = Corvane.External.GUILoader.new()
        l:SetSize(100, 100)
        l.useSprite = true
        l.axis = Engine.Vector2.new(0.5, 0.5)
        l.onLoaded = function() loaded = loaded + 1 end
        main:AddChild(l)
        l.url = "images/potion.png"
    )lua");
    Frames(3);
    EXPECT_EQ(Eval("l.x .. ',' .. l.y"), "150.0,100.0");
    EXPECT_EQ(Eval("l.sprite ~= nil"), "true");
    EXPECT_EQ(Eval("loaded"), "1");

    // Missing art is the error state; addresses without a usable "." are refused.
    domain.Run("l.url = 'images/none.png'");
    Frames(3);
    EXPECT_EQ(Eval("l.status"), "Failed");
    EXPECT_EQ(Eval("l.sprite"), "nil");
    EXPECT_EQ(Eval("loaded"), "1");
    // A new address drops the load in flight: only the latest one is delivered. A disposed
    // loader ignores its late completion.
    domain.Run(R"lua(
        l.url = "images/potion.png"
        l.url = "icon/item/sword.png"
        gone = Corvane.External.GUILoader.new()
        gone.onLoaded = function() loaded = loaded + 100 end
        gone.url = "images/potion.png"
        gone:Dispose()
    )lua");
    Frames(3);
    EXPECT_EQ(Eval("l.texture.name"), "sword");
    EXPECT_EQ(Eval("l.sprite"), "nil");
    EXPECT_EQ(Eval("loaded"), "1");
    for (const char* address : {"images/potion", ".png"}) {
        domain.Run(std::string("ok, err = pcall(function() l.url = '") + address + "' end)");
        EXPECT_EQ(Eval("ok"), "false") << address;
        EXPECT_NE(Eval("err").find("has no extension"), std::string::npos) << Eval("err");
    }
}

TEST_F(GuiTest, StaleLoadsNeverLand) {
    // Loose art still loading when the address moves on (to a package image, to nothing, to an
    // atlas sprite) or when a texture is set directly: the late completion changes nothing.
    domain.Run("Corvane.External.GUIExtends.Initial()");
    Frames(3);
    domain.Run(kRegister);
    domain.Run(R"lua(
        main = UI.Package.CreateObject("Bag", "Main")
        UI.Root.Instance():AddChild(main)
        own = Engine.Texture2D.New(4, 4)
        own.name = "own"
    )lua");
    Frames(4);
    struct Case {
        const char* then;  // what follows the start of the loose load, in the same frame
        const char* status;
        const char* texture;  // the name of the texture shown at the end
    } cases[] = {
        {"l.url = 'ui://bag01img2'", "Ready", "frame"},
        {"l.texture = own", "Ready", "own"},
        {"l.url = ''", "Empty", "nil"},
        {"l.url = 'icon/item/sword.png'", "Ready", "sword"},
    };
    for (const auto& c : cases) {
        domain.Run(std::string(R"lua(
            loaded = 0
            l = Corvane.External.GUILoader.new()
            l:SetSize(100, 100)
            l.useSprite = true
            l.axis = Engine.Vector2.new(0.5, 0.5)
            l.onLoaded = function() loaded = loaded + 1 end
            main:AddChild(l)
            l.url = "images/potion.png"
        )lua") + c.then);
        Frames(4);
        EXPECT_EQ(Eval("l.status"), c.status) << c.then;
        EXPECT_EQ(Eval("l.texture and l.texture.name"), c.texture) << c.then;
        EXPECT_EQ(Eval("l.sprite"), "nil") << c.then;
        EXPECT_EQ(Eval("l.x .. ',' .. l.y"), "0.0,0.0") << c.then;  // not placed by the axis
        EXPECT_EQ(Eval("loaded"), "0") << c.then;
        domain.Run("l:Dispose()");
    }
    // An atlas sprite still on its way when loose art is asked for does not cover it.
    domain.Run(R"lua(
        loaded = 0
        l = Corvane.External.GUILoader.new()
        l.useSprite = true
        l.onLoaded = function() loaded = loaded + 1 end
        main:AddChild(l)
        l.url = "icon/item/sword.png"
        l.url = "images/potion.png"
    )lua");
    Frames(4);
    EXPECT_EQ(Eval("l.texture.name"), "potion");
    EXPECT_EQ(Eval("l.sprite ~= nil"), "true");
    EXPECT_EQ(Eval("loaded"), "1");
}

TEST_F(GuiTest, TheFrameRateDisplayReadsFramesOverRealTime) {
    // Frames of 0.02 s of game time that really take 1/24 s each: the game's display reads 24,
    // not the 50 of the steps.
    player.SetRealtimeClock([] { return Engine::Time::frameCount() / 24.0; });
    domain.Run(R"lua(
        label = Engine.GameObject.Create("Label")
        text = label:AddComponent(Engine.Text)
        meter = Engine.GameObject.Create("Meter"):AddComponent(Corvane.Support.FPS)
        meter.target = label
        meter:SetDebugTextFormat("FPS {0}")
    )lua");
    Frames(40);
    EXPECT_EQ(Eval("text.text"), "FPS 24.00");
    EXPECT_EQ(Eval("string.format('%.1f', meter:GetFPS())"), "24.0");
}

TEST_F(GuiTest, HoldersShowTemplatesAndRememberAnimations) {
    domain.Run("Corvane.External.GUIExtends.Initial()");
    Frames(3);
    domain.Run(kRegister);
    domain.Run(R"lua(
        main = UI.Package.CreateObject("Bag", "Main")
        hero = main:GetChild("hero")
        pic = main:GetChild("pic")
        -- Before the template has loaded: remembered, applied once the instance exists.
        early = hero:SetAnimation(0, "raise", true)
        pic:SetAnimation(0, "raise", false)
        pic:ClearTracks()
        loads = 0
        hero.onLoaded = function() loads = loads + 1 end
    )lua");
    EXPECT_EQ(Eval("early"), "nil");
    EXPECT_EQ(Eval("hero.url"), "Heroes/Knight");  // from the custom data
    EXPECT_EQ(Eval("pic.url"), "Heroes/Knight");   // from the outside image of its icon
    EXPECT_EQ(Eval("hero:GetChild('icon').visible"), "false");
    Frames(4);
    EXPECT_EQ(Eval("loads"), "1");
    EXPECT_EQ(Eval("hero:GetTarget().transform.localScale.x"), "80.0");
    EXPECT_EQ(Eval("hero:GetDisplayObject().target == hero:GetTarget()"), "true");
    EXPECT_EQ(Eval("hero:Find('Body/Arm').name"), "Arm");
    EXPECT_EQ(Eval("hero:Find('Body/Leg')"), "nil");
    domain.Run(R"lua(
        ani = hero:GetTarget():GetComponent(Skeleton.SkeletonAnimation)
        picAni = pic:GetTarget():GetComponent(Skeleton.SkeletonAnimation)
    )lua");
    EXPECT_EQ(Eval("ani:GetCurrent(0).animationName"), "raise");
    EXPECT_EQ(Eval("picAni:GetCurrent(0)"), "nil");

    // Track callbacks through scripts: start, complete each loop, end.
    domain.Run(R"lua(
        events = {}
        local e = hero:SetAnimation(0, "raise", true)
        e.start = function(x) events[#events + 1] = "start " .. x.animationName end
        e.complete = function() events[#events + 1] = "complete" end
        e["end"] = function() events[#events + 1] = "end" end
        hero:SetTargetScale(50)
    )lua");
    EXPECT_EQ(Eval("hero:GetTarget().transform.localScale.y"), "50.0");
    for (int i = 0; i < 110; ++i)
        player.Step(0.02f);  // 2.2 s: two loops of one second
    domain.Run("hero:SetAnimation(0, 'raise', false)");
    EXPECT_EQ(Eval("table.concat(events, ',')"), "start raise,complete,complete,end");

    // The same url again loads nothing; an empty url removes the instance.
    domain.Run("hero.url = 'Heroes/Knight'");
    Frames(3);
    EXPECT_EQ(Eval("loads"), "1");
    domain.Run("old = hero:GetTarget() hero.url = ''");
    Frames(1);
    EXPECT_EQ(Eval("hero:GetTarget()"), "nil");
    EXPECT_EQ(Eval("old"), "Engine.GameObject (destroyed)");
    EXPECT_EQ(Eval("hero:GetDisplayObject().target"), "nil");
    Frames(3);
    EXPECT_EQ(Eval("loads"), "1");

    // A new url makes a new instance, with the remembered animation again.
    domain.Run("hero.url = 'Heroes/Knight'");
    Frames(4);
    EXPECT_EQ(Eval("loads"), "2");
    EXPECT_EQ(Eval("hero:GetTarget():GetComponent(Skeleton.SkeletonAnimation):GetCurrent(0)."
                   "animationName"),
              "raise");

    // Disposing the holder takes its object with it.
    domain.Run("last = hero:GetTarget() hero:Dispose()");
    Frames(1);
    EXPECT_EQ(Eval("last"), "Engine.GameObject (destroyed)");

    // A "scale" that is no number is a format error out of the setup.
    domain.Run("ok, err = pcall(UI.Package.CreateObject, 'Bag', 'BadScale')");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("err").find("not a decimal number"), std::string::npos) << Eval("err");
}

TEST_F(GuiTest, SteppersMoveByTheirStepWithinTheBounds) {
    domain.Run(kRegister);
    domain.Run(R"lua(
        main = UI.Package.CreateObject("Bag", "Main")
        count = main:GetChild("count")
        down = main:GetChild("down")
        local sub, add = count:GetChild("subtract"), count:GetChild("add")
        sub:FireClick()            -- at the minimum: ignored
        a = count.value
        add:FireClick() add:FireClick()
        b = count.value
        count.step = 3
        count.value = 9
        add:FireClick()            -- 12 would pass the maximum: nothing changes
        c = count.value
        sub:FireClick()
        d = count.value
        down:GetChild("subtract"):FireClick()
        e = down.value
    )lua");
    EXPECT_EQ(Eval("a .. ' ' .. b .. ' ' .. c .. ' ' .. d"), "0.0 2.0 9.0 6.0");
    EXPECT_EQ(Eval("down:GetChild('add')"), "nil");  // only subtract clicks exist
    EXPECT_EQ(Eval("e"), "4.0");
}

TEST_F(GuiTest, CallbackPropertiesReadBackTheFunctionTheyHold) {
    domain.Run(R"lua(
        loader, holder = Corvane.External.GUILoader.new(), Corvane.External.GUIHolder.new()
        done = function() end
        loader.onLoaded, holder.onLoaded = done, done
    )lua");
    EXPECT_EQ(Eval("loader.onLoaded == done and holder.onLoaded == done"), "true");
    domain.Run("loader.onLoaded = nil");
    EXPECT_EQ(Eval("loader.onLoaded"), "nil");
}

}  // namespace
}  // namespace AppTesting
