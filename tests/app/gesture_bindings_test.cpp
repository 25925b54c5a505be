// Gestures and the camera rig as scripts use them: gestures made and driven by hand with
// callbacks, a rig built from scripts, camera states kept and applied.

#include <gtest/gtest.h>

#include "app/host_bindings.h"
#include "app/register.h"
#include "platform/engine/engine.h"
#include "platform/script/domain.h"

namespace {

// Gives each test a running player and a domain with the host's classes bound. Tests leave results
// in Lua globals, which Eval reads afterwards from the same domain.
class GestureBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::DeviceProfile profile;
        profile.screenWidth = 720;
        Engine::Application::Configure(profile);
        player = std::make_unique<Engine::Player>();
        App::Register::All(domain);
        App::BindHost(domain);
    }
    void TearDown() override {
        // The player goes while the domain is still alive, since members are destroyed only after
        // TearDown; objects holding script callbacks therefore never outlast the Lua state behind
        // them.
        player.reset();
        Engine::Input::Reset();
        Engine::Application::Configure(Engine::DeviceProfile{});
    }
    // Takes an expression, not a statement. Numbers arrive in Lua's own notation, so a float shows
    // as "6.0" and an integer as "0", and the expected texts depend on that.
    std::string Eval(const std::string& expression) {
        return domain.Run("return tostring(" + expression + ")").AsText();
    }
    Engine::LogCapture log;
    std::unique_ptr<Engine::Player> player;
    Script::Domain domain = Script::Domain::Create();
};

TEST_F(GestureBindingsTest, ScriptsDriveGesturesByHandAndHearTheirCallbacks) {
    // No touch input or frame is involved: the script sets both positions and calls each phase
    // itself. Began receives the component, while Moved and Ended rely on the one remembered from
    // it. The delta is copied before Ended so that the check does not depend on what ending
    // resets.
    domain.Run(R"lua(
        local S = Corvane.Support
        local g = Engine.GameObject.Create("Touch"):AddComponent(S.Gestures)
        pinch = S.ScaleGesture.New()
        pinch.trigger = 4
        calls = ""
        pinch.onBegan = function() calls = calls .. "began " end
        pinch.onEnded = function() calls = calls .. "ended" end
        g.scale = pinch
        g.position0 = Engine.Vector2.new(100, 100)
        g.position1 = Engine.Vector2.new(200, 100)
        pinch:Began(g)
        g.position1 = Engine.Vector2.new(206, 100)
        pinch:Moved()
        sameOwner = pinch.behavior == g
        measured = pinch.delta
        pinch:Ended()
        press = S.PressGesture.New()
        slide = S.SlideGesture.New()
        twirl = S.TwirlGesture.New()
    )lua");
    EXPECT_EQ(Eval("calls"), "began ended");
    // The points start 100 apart and move to 106 apart, a change of 6, which is above the trigger
    // of 4.
    EXPECT_EQ(Eval("measured"), "6.0");
    EXPECT_EQ(Eval("sameOwner"), "true");
    EXPECT_EQ(Eval("pinch.started"), "false");
    // The script never sets these, so they are the defaults of a new gesture.
    EXPECT_EQ(Eval("press.trigger .. ' ' .. press.moveRadius"), "1.5 50.0");
    EXPECT_EQ(Eval("slide.trigger .. ' ' .. twirl.trigger"), "0 5.0");
    // The outer parentheses keep only pcall's first result, the success flag; false means that a
    // nil component raises an error.
    EXPECT_EQ(Eval("(pcall(function() pinch:Began(nil) end))"), "false");
}

TEST_F(GestureBindingsTest, ScriptsBuildARigAndCutToAKeptState) {
    // The rig stays inactive until the pivot and target are assigned, so the controller first
    // becomes active with both in place. The camera starts away from the state's position, which
    // makes the move visible.
    domain.Run(R"lua(
        local S = Corvane.Support
        local cam = Engine.GameObject.Create("Main Camera")
        cam.tag = "MainCamera"
        cam:AddComponent(Engine.Camera)
        cam.transform.position = Engine.Vector3.new(0, 5, -5)
        local rig = Engine.GameObject.Create("Rig")
        rig:SetActive(false)
        rig:AddComponent(Engine.BoxCollider)
        controller = rig:AddComponent(S.CameraController)
        local pivot = Engine.GameObject.Create("Pivot").transform
        pivot:SetParent(rig.transform)
        local target = Engine.GameObject.Create("Target").transform
        target:SetParent(pivot)
        controller.pivot = pivot
        controller.target = target
        rig:SetActive(true)

        states = {}
        local s = S.CameraState.New()
        s.position = Engine.Vector3.new(3, 10, -7)
        s.eulerAngles = Engine.Vector3.new(90, 30, 0)
        s.bounds = {center = Engine.Vector3.new(1, 0, 1), extents = Engine.Vector3.new(4, 0, 4)}
        s.minZoom, s.maxZoom = 2, 20
        states.top = s
        controller:SetState(states.top)
        controller:Lerp()
        camera = cam.transform
    )lua");
    // A single short frame must bring the camera all the way from (0, 5, -5); a gradual approach
    // would still be on its way.
    player->Step(0.02f);
    EXPECT_EQ(Eval("string.format('%.3f %.3f %.3f', camera.position.x, camera.position.y, "
                   "camera.position.z)"),
              "3.000 10.000 -7.000");
    // At a pitch of 90 degrees yaw and roll turn about the same axis, so this also checks that the
    // 30 degrees are reported as yaw.
    EXPECT_EQ(Eval("string.format('%.0f', camera.eulerAngles.y)"), "30");
    // Extents are half sizes, so 4 gives a box 8 wide. GetRoot is called with a dot and gets the
    // controller as a plain argument.
    EXPECT_EQ(Eval("controller.box.size.x .. ' ' .. controller.GetRoot(controller).name"),
              "8.0 Rig");
    EXPECT_EQ(Eval("states.top.bounds.extents.x"), "4.0");
    EXPECT_EQ(Eval("controller:GetTarget().position.y"), "10.0");
    EXPECT_EQ(Eval("controller.IsLock"), "false");
    // From height 4, the direction (0, -1, 1) needs 4 steps to reach height 0, and has then moved
    // 4 along z.
    EXPECT_EQ(Eval("string.format('%.1f', Corvane.Support.CameraController.GetPivot("
                   "Engine.Vector3.new(0, 4, 0), Engine.Vector3.new(0, -1, 1)).z)"),
              "4.0");
    // A pitch of 90 degrees looks straight down, and rounding to one decimal absorbs the
    // floating-point error of the rotation.
    EXPECT_EQ(Eval("string.format('%.1f', states.top:GetForward().y)"), "-1.0");
}

}  // namespace

