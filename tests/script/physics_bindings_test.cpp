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
    // The result is read as text, so the scripts below format everything they found into a single
    // string in Lua.
    std::string Eval(const std::string& code) { return domain.Run(code).AsText(); }

    Engine::LogCapture log;
    Engine::Player player;
    Script::Domain domain = Script::Domain::Create();
};

TEST_F(PhysicsBindingsTest, ScriptsBuildCollidersAndCastRays) {
    // The wall is centred at z = 5 with a depth of 2, so it fills z from 4 to 6. The ball stands
    // behind it at z = 10 as a trigger with a body.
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
    // The ray meets the wall's near face first, at 5 - 1 = 4. The wall has no body, so
    // hit.rigidbody is nil.
    EXPECT_EQ(Eval(R"lua(
        local hit = Engine.Physics.Raycast(Engine.Vector3.new(0, 0, 0), Engine.Vector3.new(0, 0, 1))
        return string.format("%s %.2f %.2f %s", hit.collider.gameObject.name, hit.distance,
                             hit.point.z, tostring(hit.rigidbody))
    )lua"),
              "wall 4.00 4.00 nil");
    // A miss gives nil. Coming back from z = 20, the ray meets the ball before the wall, which
    // also shows that triggers count as hits.
    EXPECT_EQ(Eval(R"lua(
        local up = Engine.Physics.Raycast(Engine.Vector3.new(0, 0, 0), Engine.Vector3.new(0, 1, 0), 50)
        local far = Engine.Physics.Raycast(Engine.Vector3.new(0, 0, 20), Engine.Vector3.new(0, 0, -1), 20)
        return tostring(up) .. " " .. far.collider.gameObject.name .. " " ..
               tostring(far.rigidbody ~= nil)
    )lua"),
              "nil ball true");
    // pcall turns the host error into a value that can be returned. A zero vector has no direction
    // to cast along.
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

// Bad numbers through the bindings: each case ends in a script error naming the member and the
// value, leaves the member as it was, and the worlds go on stepping with every body finite.
TEST_F(PhysicsBindingsTest, BadNumbersAreScriptErrorsAndReachNoWorld) {
    domain.Run(R"lua(
        V2, V3 = Engine.Vector2.new, Engine.Vector3.new
        local function object(name, x, y)
            local go = Engine.GameObject.Create(name)
            go.transform.position = V3(x, y, 0)
            return go
        end
        -- Bodies the scripts below never touch: they must keep falling, finite.
        ball2 = object("ball2", 0, 2):AddComponent(Engine.Rigidbody2D)
        ball2.gameObject:AddComponent(Engine.CircleCollider2D)
        ball3 = object("ball3", 0, 2):AddComponent(Engine.Rigidbody)
        ball3.gameObject:AddComponent(Engine.SphereCollider)
        object("ground2", 0, -1):AddComponent(Engine.BoxCollider2D).size = V2(20, 1)
        object("ground3", 0, -1):AddComponent(Engine.BoxCollider).size = V3(20, 1, 20)
        -- The bodies the scripts set bad values on, next to the bystanders.
        local t2 = object("target2", 0.5, 3)
        rb2, circle2, box2 = t2:AddComponent(Engine.Rigidbody2D),
            t2:AddComponent(Engine.CircleCollider2D), t2:AddComponent(Engine.BoxCollider2D)
        local t3 = object("target3", 0.5, 3)
        rb3, box3, capsule3 = t3:AddComponent(Engine.Rigidbody), t3:AddComponent(Engine.BoxCollider),
            t3:AddComponent(Engine.CapsuleCollider)
        sphere3 = object("sphere3", -0.5, 3):AddComponent(Engine.SphereCollider)
        target3 = t3.transform
        function finite(v) return v == v and v > -math.huge and v < math.huge end
        function allFinite()
            for _, rb in ipairs({ball2, ball3, rb2, rb3}) do
                local p, v = rb.transform.position, rb.velocity
                if not (finite(p.x) and finite(p.y) and finite(p.z) and finite(v.x) and finite(v.y))
                then return rb.gameObject.name end
            end
            return "finite"
        end
        -- Plain tables: the value types' constructors refuse nothing the checks should see.
        function v2(x, y) return {x = x, y = y} end
        function v3(x, y, z) return {x = x, y = y, z = z} end
    )lua");
    struct Case {
        const char* assign;  // a Lua assignment
        const char* member;  // named in the error
        const char* value;   // named in the error
        const char* read;    // unchanged by the failed assignment
    };
    const Case cases[] = {
        {"rb2.velocity = v2(0/0, 0)", "Engine.Rigidbody2D.velocity", "nan", "rb2.velocity.x"},
        {"rb2.velocity = v2(0, math.huge)", "Engine.Rigidbody2D.velocity", "y = inf",
         "rb2.velocity.y"},
        {"circle2.radius = 1e38", "Engine.CircleCollider2D.radius", "1e+38", "circle2.radius"},
        {"box2.size = v2(0/0, 1)", "Engine.BoxCollider2D.size", "x = nan", "box2.size.x"},
        {"circle2.offset = v2(1e30, 0)", "Engine.Collider2D.offset", "1e+30", "circle2.offset.x"},
        {"rb2.mass = math.huge", "Engine.Rigidbody2D.mass", "inf", "rb2.mass"},
        {"rb2.gravityScale = 0/0", "Engine.Rigidbody2D.gravityScale", "nan", "rb2.gravityScale"},
        {"Engine.Physics2D.gravity = v2(0, 0/0)", "Engine.Physics2D.gravity", "nan",
         "Engine.Physics2D.gravity.y"},
        {"Engine.Physics2D.gravity = v2(0, -math.huge)", "Engine.Physics2D.gravity", "-inf",
         "Engine.Physics2D.gravity.y"},
        {"box3.size = v3(1e38, 1, 1)", "Engine.BoxCollider.size", "1e+38", "box3.size.x"},
        {"box3.center = v3(0, 0, 0/0)", "Engine.BoxCollider.center", "nan", "box3.center.z"},
        {"sphere3.radius = 0/0", "Engine.SphereCollider.radius", "nan", "sphere3.radius"},
        {"capsule3.height = -math.huge", "Engine.CapsuleCollider.height", "-inf",
         "capsule3.height"},
        {"rb3.velocity = v3(0, 0/0, 0)", "Engine.Rigidbody.velocity", "nan", "rb3.velocity.y"},
        {"rb3.mass = 1e30", "Engine.Rigidbody.mass", "1e+30", "rb3.mass"},
        {"Engine.Physics.gravity = v3(0, 0/0, 0)", "Engine.Physics.gravity", "nan",
         "Engine.Physics.gravity.y"},
        {"Engine.Physics.gravity = v3(0, math.huge, 0)", "Engine.Physics.gravity", "inf",
         "Engine.Physics.gravity.y"},
        {"Engine.Physics.fixedDeltaTime = 0/0", "Engine.Physics.fixedDeltaTime", "nan",
         "Engine.Physics.fixedDeltaTime"},
        {"Engine.Physics.fixedDeltaTime = 1e9", "Engine.Physics.fixedDeltaTime", "1e+09",
         "Engine.Physics.fixedDeltaTime"},
        {"target3.position = v3(0/0, 0, 0)", "Engine.Transform.position", "nan",
         "target3.position.y"},
        {"target3.localPosition = v3(0, 1e38, 0)", "Engine.Transform.localPosition", "1e+38",
         "target3.position.y"},
        {"target3.localScale = v3(1, math.huge, 1)", "Engine.Transform.localScale", "inf",
         "target3.localScale.y"},
        {"target3.rotation = {x = 0, y = 0, z = 0, w = 0}", "Engine.Transform.rotation", "length 0",
         "target3.rotation.w"},
        {"target3.eulerAngles = v3(0/0, 0, 0)", "Engine.Transform.eulerAngles", "nan",
         "target3.rotation.w"},
        {"target3:Translate(v3(0, math.huge, 0))", "Engine.Transform.Translate", "inf",
         "target3.position.y"},
        {"target3:Rotate(v3(0, 0, 1), 0/0)", "Engine.Transform.Rotate", "nan",
         "target3.rotation.w"},
        {"Engine.Physics.Raycast(v3(0, 0/0, 0), v3(0, 0, 1))", "Engine.Physics.Raycast", "nan",
         "0"},
        {"Engine.Physics.Raycast(v3(0, 0, 0), v3(0, 0, 1), 0/0)", "Engine.Physics.Raycast", "nan",
         "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assign);
        const std::string before = Eval(std::string("return tostring(") + c.read + ")");
        const std::string error = Eval(std::string("local ok, e = pcall(function() ") + c.assign +
                                       " end) return ok and 'accepted' or tostring(e)");
        EXPECT_NE(error.find(c.member), std::string::npos) << error;
        EXPECT_NE(error.find(c.value), std::string::npos) << error;
        EXPECT_EQ(Eval(std::string("return tostring(") + c.read + ")"), before);
        for (int i = 0; i < 3; ++i)
            player.Step(0.02f);
        EXPECT_EQ(Eval("return allFinite()"), "finite");
    }
    // The bystanders fell as they would have.
    EXPECT_EQ(
        Eval("return tostring(ball2.transform.position.y < 2 and ball3.transform.position.y < 2)"),
        "true");
    // Infinity stays the way to say "no limit" for a ray.
    EXPECT_EQ(Eval("return tostring(Engine.Physics.Raycast(V3(0, 5, 0), V3(0, -1, 0), math.huge) "
                   "~= nil)"),
              "true");
}

// Values that pass the bindings one by one can still combine beyond what the libraries handle
// (a large size on a large scale); such a collider takes no part, with a warning, and returns
// once it is usable again.
TEST_F(PhysicsBindingsTest, CollidersOutOfTheWorldsRangeTakeNoPart) {
    domain.Run(R"lua(
        V2, V3 = Engine.Vector2.new, Engine.Vector3.new
        local huge2 = Engine.GameObject.Create("huge2")
        huge2:AddComponent(Engine.Rigidbody2D)
        huge2:AddComponent(Engine.BoxCollider2D).size = V2(1e6, 1e6)
        huge2.transform.localScale = V3(1e6, 1e6, 1)
        local huge3 = Engine.GameObject.Create("huge3")
        huge3:AddComponent(Engine.Rigidbody)
        huge3:AddComponent(Engine.SphereCollider).radius = 1e6
        huge3.transform.localScale = V3(1e6, 1, 1)
        ball = Engine.GameObject.Create("ball"):AddComponent(Engine.Rigidbody2D)
        ball.gameObject:AddComponent(Engine.CircleCollider2D)
        ball.transform.position = V3(5, 0, 0)
        huge = {huge2 = huge2, huge3 = huge3}
    )lua");
    for (int i = 0; i < 5; ++i)
        player.Step(0.02f);
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "on 'huge2' takes no part: its size"), 1);
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "on 'huge3' takes no part: its size"), 1);
    EXPECT_EQ(Eval(R"lua(
        local p = ball.transform.position
        return string.format("%s %.1f %.1f", tostring(p.y == p.y and p.y < 0),
            huge.huge2.transform.position.y, huge.huge3.transform.position.y)
    )lua"),
              "true 0.0 0.0");
    // Back to a usable scale, the body joins and falls.
    domain.Run("huge.huge2.transform.localScale = V3(1e-6, 1e-6, 1)");
    for (int i = 0; i < 5; ++i)
        player.Step(0.02f);
    EXPECT_EQ(Eval("return tostring(huge.huge2.transform.position.y < 0)"), "true");
}

}  // namespace
