// Scripts build colliders and bodies, cast rays, read cameras and input and name the
// enumerations of the physics bindings.

#include "platform/script/physics_bindings.h"

#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/script/engine_bindings.h"
#include "script_fixture.h"

namespace {

class PhysicsBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Script::BindEngine(domain);
        Script::BindAssets(domain);
        Script::BindGraphics(domain);
        Script::BindPhysics(domain);
    }
    std::string Eval(const std::string& code) { return domain.Run(code).AsText(); }

    Engine::LogCapture log;
    Engine::Player player;
    Script::Domain domain = Script::Domain::Create();
};

TEST_F(PhysicsBindingsTest, ScriptsBuildCollidersAndCastRays) {
    domain.Run(R"lua(
        local wall = Engine.GameObject.Create("wall")
        wall.transform.position = Engine.Vector3.new(0, 0, 5)
        local box = wall:AddComponent(Engine.BoxCollider)
        box.size = Engine.Vector3.new(2, 2, 2)
        local ball = Engine.GameObject.Create("ball")
        ball:AddComponent(Engine.Rigidbody).useGravity = false
        ball:AddComponent(Engine.SphereCollider).isTrigger = true
        ball.transform.position = Engine.Vector3.new(0, 0, 10)
    )lua");
    EXPECT_EQ(Eval(R"lua(
        local hit = Engine.Physics.Raycast(Engine.Vector3.new(0, 0, 0), Engine.Vector3.new(0, 0, 1))
        return string.format("%s %.2f %.2f %s", hit.collider.gameObject.name, hit.distance,
                             hit.point.z, tostring(hit.rigidbody))
    )lua"),
              "wall 4.00 4.00 nil");
    EXPECT_EQ(Eval(R"lua(
        local up = Engine.Physics.Raycast(Engine.Vector3.new(0, 0, 0), Engine.Vector3.new(0, 1, 0), 50)
        local far = Engine.Physics.Raycast(Engine.Vector3.new(0, 0, 20), Engine.Vector3.new(0, 0, -1), 20)
        return tostring(up) .. " " .. far.collider.gameObject.name .. " " ..
               tostring(far.rigidbody ~= nil)
    )lua"),
              "nil ball true");
    EXPECT_NE(Eval(R"lua(
        local ok, err = pcall(Engine.Physics.Raycast, Engine.Vector3.new(0, 0, 0), Engine.Vector3.new(0, 0, 0))
        return tostring(err)
    )lua")
                  .find("direction is zero"),
              std::string::npos);
}

TEST_F(PhysicsBindingsTest, CamerasInputAndNames) {
    Engine::Input::SimulateKey(Engine::KeyCode::Escape, true);
    player.Step(0.02f);
    EXPECT_EQ(Eval(R"lua(
        local cam = Engine.GameObject.Create("Main Camera")
        cam.tag = "MainCamera"
        cam:AddComponent(Engine.Camera)
        local p = Engine.Camera.main:WorldToScreenPoint(Engine.Vector3.new(0, 0, 10))
        return string.format("%d %d %d %s %s %s", p.x, p.y, p.z,
            tostring(Engine.Input.GetKeyDown(Engine.KeyCode.Escape)),
            tostring(Engine.Input.GetKey(Engine.KeyCode.A)), Engine.EventTriggerType.PointerClick)
    )lua"),
              std::to_string(Engine::Screen::width() / 2) + " " +
                  std::to_string(Engine::Screen::height() / 2) + " 10 true false PointerClick");
}

}  // namespace
