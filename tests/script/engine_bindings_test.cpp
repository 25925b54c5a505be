/*
 * Runs Lua snippets in a domain with the engine bound and compares what scripts see with what the
 * C++ engine reports. Run sends in plain code, while Vec and With wrap a snippet in a function and
 * adapt it to a typed host callback, so that vectors and objects can cross. Both sides work on the
 * same scene, clock and static services, so a test can make an object on one side and look it up
 * on the other. Globals set by one snippet remain for later ones in the same test, which makes
 * their order matter. Effects that depend on frames need a player step in between.
 */
#include "platform/script/engine_bindings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/engine/animator.h"
#include "platform/engine/application.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/preferences.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"
#include "platform/script/bind.h"
#include "script_fixture.h"

namespace {

using namespace ScriptTest;
using Engine::Quaternion;
using Engine::Vector3;
using Script::Value;
namespace Math = Engine::Math;

// Host functions taking and returning value types, bound beside the engine.
struct Echo {};

// A player, a domain with the engine bound, and a few ways to evaluate script code.
class EngineBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Script::BindEngine(domain);
        // Registers the two callback shapes that Vec and With adapt to; adapting an unregistered
        // shape throws a ConversionError. The result type comes first in the list, so the second
        // line serves a function that takes an object and returns a Value.
        domain.Delegates().RegisterFunction<Vector3>();
        domain.Delegates().RegisterFunction<Value, Engine::Ref<Engine::Object>>();
    }

    Value Run(const std::string& code) { return domain.Run(code); }
    // For code that is expected to fail: returns the text of the script error, in which the tests
    // look for a telling part.
    std::string RunError(const std::string& code) {
        return ScriptErrorOf([&] { domain.Run(code); });
    }
    // Runs `body` as a function and reads its result as a host Vector3.
    Vector3 Vec(const std::string& body) {
        // The body becomes the inside of a Lua function, so it needs its own `return`. Statements
        // may come before it, which lets a case set up a transform and then read it.
        Value fn = Run("return function() " + body + " end");
        return domain.Delegates().Adapt<std::function<Vector3()>>(fn.AsRef())();
    }
    // Passes `object` to a script function as `obj` and returns the function's result.
    Value With(const Engine::Ref<Engine::Object>& object, const std::string& body) {
        // Hands the object over as an argument, so an object that no scene search could find, such
        // as an asset, can reach a script. A body may store `obj` in a global to keep it for later
        // snippets.
        Value fn = Run("return function(obj) " + body + " end");
        using Fn = std::function<Value(Engine::Ref<Engine::Object>)>;
        return domain.Delegates().Adapt<Fn>(fn.AsRef())(object);
    }

    // Members are destroyed in reverse order: the domain goes first, while the player still
    // exists, and the log capture goes last.
    Engine::LogCapture log;
    Engine::Player player;
    Script::Domain domain = Script::Domain::Create();
};

void ExpectNear(Vector3 actual, Vector3 expected, const std::string& what) {
    // Compares with a tolerance, as rotations computed from angles carry rounding errors. The
    // message prints both vectors, since a bare false would not show which component is off.
    EXPECT_TRUE(Math::Approximately(actual, expected, 1e-4f))
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
        << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

TEST_F(EngineBindingsTest, ScriptsMakeFindAndArrangeSceneObjects) {
    // Made by the host so that its instance ID can later be compared with the one a script reads.
    auto lamp = Engine::GameObject::Create("Lamp");
    // The names are assigned without `local`, so hero, arm and spare stay reachable as globals for
    // the snippets below.
    Run(R"(
        hero = Engine.GameObject.new("Hero")
        hero.tag, hero.layer = "Player", 5
        arm = Engine.GameObject.Create("Arm")
        arm.transform.parent = hero.transform
        spare = Engine.GameObject.new()
    )");
    // Looking the objects up by path from the host also proves the parenting: "/Hero/Arm" exists
    // only if the script's assignment to `parent` took effect.
    auto hero = Engine::GameObject::Find("/Hero");
    auto arm = Engine::GameObject::Find("/Hero/Arm");
    ASSERT_TRUE(hero);
    ASSERT_TRUE(arm);
    EXPECT_EQ(hero->tag, "Player");
    EXPECT_EQ(hero->layer, 5);
    EXPECT_EQ(arm->transform()->parent(), hero->transform());
    EXPECT_TRUE(Engine::GameObject::Find("/GameObject"));  // the default name

    // Identity and host facts as scripts see them.
    EXPECT_TRUE(Run("return Engine.GameObject.Find('/Hero/Arm') == arm and "
                    "arm.transform.parent.gameObject == hero and hero.transform.childCount == 1 "
                    "and hero.transform:GetChild(0) == arm.transform and "
                    "hero.transform:Find('Arm') == arm.transform")
                    .AsBool());
    EXPECT_EQ(Run("return Engine.GameObject.Find('Lamp'):GetInstanceID()").AsInteger(),
              lamp->GetInstanceID());
    // Two different texts: `tostring` gives the script class path and the object's name, while
    // ToString is the engine's own description.
    EXPECT_EQ(Run("return tostring(hero) .. ' | ' .. hero:ToString()").AsText(),
              "Engine.GameObject: Hero | GameObject 'Hero'");
    Run("hero.name = 'Knight'");
    EXPECT_EQ(hero->name(), "Knight");

    // Deactivation reaches the child; the search without "/" skips inactive objects.
    Run("hero:SetActive(false)");
    EXPECT_FALSE(arm->activeInHierarchy());
    // The arm itself was never switched off, so activeSelf stays true while activeInHierarchy
    // turns false through its parent. The search by bare name then yields nil.
    EXPECT_EQ(Run("return tostring(arm.activeSelf) .. ' ' .. tostring(arm.activeInHierarchy) .. "
                  "' ' .. tostring(Engine.GameObject.Find('Arm'))")
                  .AsText(),
              "true false nil");
    // A transform made its own parent would form a cycle, so the engine refuses and the refusal
    // reaches the script as an error.
    EXPECT_NE(RunError("arm.transform.parent = arm.transform").find("cannot become a child"),
              std::string::npos);
    // The hero has one child, so index 3 is out of range. The error must carry the script position
    // "run:1:", which shows that the engine's failure was turned into a script error.
    EXPECT_NE(RunError("hero.transform:GetChild(3)").find("run:1:"), std::string::npos);

    Run("Engine.GameObject.DontDestroyOnLoad(hero)");
    EXPECT_NO_THROW(Script::BindEngine(domain));  // binding twice changes nothing
    // Checked after the second BindEngine. The object kept across scene loads now belongs to the
    // persistent scene.
    EXPECT_EQ(hero->scene(), Engine::SceneManager::PersistentScene());
}

TEST_F(EngineBindingsTest, DestroyedObjectsReadAsNil) {
    // Prepares references that go stale in different ways: `box` is destroyed directly, `lid` goes
    // with its parent, and `lidT` and `anim` are components of destroyed objects.
    Run(R"(
        box = Engine.GameObject.new("Box")
        lid = Engine.GameObject.new("Lid")
        lid.transform:SetParent(box.transform)
        lidT = lid.transform
        anim = box:AddComponent(Engine.Animator)
        Engine.Object.Destroy(box)
    )");
    // Destroy waits for the end of the frame.
    EXPECT_TRUE(Run("return Engine.Object.IsAlive(box) and Engine.GameObject.Find('/Box') == box")
                    .AsBool());
    // Ends the frame, which carries out the pending destruction.
    player.Step(0.1f);
    EXPECT_FALSE(Engine::GameObject::Find("/Box"));
    // The globals still hold their script objects after the destruction. Find returns a plain nil,
    // IsAlive tells the stale ones apart, and `tostring` still works and marks the object as
    // destroyed instead of raising an error.
    EXPECT_EQ(
        Run("return tostring(Engine.GameObject.Find('/Box')) .. ' ' .. "
            "tostring(Engine.Object.IsAlive(box)) .. ' ' .. tostring(Engine.Object.IsAlive(lid)) "
            ".. ' ' .. tostring(box)")
            .AsText(),
        "nil false false Engine.GameObject (destroyed)");
    // A use of a stale reference and the part of the message that must name the member and the
    // class.
    struct Case {
        const char* code;
        const char* message;
    };
    for (Case c : std::vector<Case>{
             {"return box.name", "property 'name' read on a destroyed Engine.GameObject"},
             {"box:SetActive(true)", "'SetActive' called on a destroyed Engine.GameObject"},
             {"return anim.gameObject",
              "property 'gameObject' read on a destroyed Engine.Animator"},
             {"anim:Play('Idle')", "'Play' called on a destroyed Engine.Animator"},
             // Handed to the host where it expects an object, it fails instead of meaning none
             // (which would un-parent here).
             {"Engine.GameObject.new('Other').transform:SetParent(lidT)",
              "bad argument #1 to 'Engine.Transform.SetParent' (a destroyed Engine.Transform)"},
         }) {
        std::string message = RunError(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << " -> " << message;
    }
    // Destroying again, or nil, is harmless.
    Run("Engine.Object.Destroy(box) Engine.Object.DestroyImmediate(nil)");

    // Objects the host destroys while scripts hold them, and destroyed objects the host hands
    // over, read the same way.
    auto keep = Engine::GameObject::Create("Keep");
    auto child = Engine::GameObject::Create("Child");
    child->transform()->SetParent(keep->transform());
    Run("keep = Engine.GameObject.Find('/Keep') child = Engine.GameObject.Find('/Keep/Child')");
    // Takes effect at once, with no frame in between. The host's `child` reference is still held,
    // so it can be passed to a script below although the object is destroyed.
    Engine::Object::DestroyImmediate(child.shared());
    // The parent's child count drops to 0 straight away, and the reference the script took earlier
    // reads as not alive.
    EXPECT_EQ(Run("return keep.transform.childCount .. ' ' .. "
                  "tostring(Engine.GameObject.Find('/Keep/Child')) .. ' ' .. "
                  "tostring(Engine.Object.IsAlive(child))")
                  .AsText(),
              "0 nil false");
    // A destroyed object that the host hands over arrives as a real nil, unlike `box` above, which
    // scripts held before it was destroyed.
    EXPECT_TRUE(With(child, "return obj == nil").AsBool());
}

TEST_F(EngineBindingsTest, TransformMathFollowsTheEngineConventions) {
    // P is moved, turned by 90 degrees about y and doubled in size. C is attached with `false`,
    // which keeps its local values, and sits one unit forward. Its world position is therefore (1,
    // 2, 3) plus 2 units along P's forward, which now points along +x, giving (3, 2, 3). T has no
    // parent and serves as a scratch transform.
    Run(R"(
        local V, Q = Engine.Vector3, Engine.Quaternion
        P = Engine.GameObject.new("P").transform
        P.position = V.new(1, 2, 3)
        P.rotation = Q.Euler(0, 90, 0)
        P.localScale = V.new(2, 2, 2)
        C = Engine.GameObject.new("C").transform
        C:SetParent(P, false)
        C.localPosition = V.forward
        T = Engine.GameObject.new("T").transform
    )");
    auto p = Engine::GameObject::Find("/P")->transform();
    auto c = p->GetChild(0);
    // The same angles as in the Lua composition case below, so the script's quaternion product is
    // checked against the engine's own.
    Quaternion a = Math::Euler(30, 45, 10), b = Math::Euler(-20, 5, 70);
    struct Case {
        const char* body;
        Vector3 expected;
    };
    // The cases run in order and share T, so those that use it first set the values their result
    // depends on. The world-space Translate case inherits the 90 degree turn of the case before
    // it: in its own space, forward would lead to +x, but in world space (0, 0, 1) plus (0, 1, 0)
    // gives (0, 1, 1). Euler angles are read back in positive form, so -90 returns as 270.
    for (const Case& k : std::vector<Case>{
             {"return Engine.Quaternion.Euler(0, 90, 0) * Engine.Vector3.forward", {1, 0, 0}},
             {"return Engine.Quaternion.Euler(90, 0, 0) * Engine.Vector3.forward", {0, -1, 0}},
             {"return Engine.Quaternion.AngleAxis(90, Engine.Vector3.up) * Engine.Vector3.forward",
              {1, 0, 0}},
             // Composition and rotation of vectors in Lua agree with the engine's.
             {"local Q = Engine.Quaternion return (Q.Euler(30, 45, 10) * Q.Euler(-20, 5, 70)) * "
              "Engine.Vector3.new(1, 2, 3)",
              (a * b) * Vector3{1, 2, 3}},
             {"local q = Engine.Quaternion.Euler(30, 45, 10) "
              "return Engine.Quaternion.Inverse(q) * (q * Engine.Vector3.new(1, 2, 3))",
              {1, 2, 3}},
             {"return Engine.Quaternion.Euler(30, 45, 10).eulerAngles", {30, 45, 10}},
             {"return Engine.Quaternion.LookRotation(Engine.Vector3.right) * "
              "Engine.Vector3.forward",
              {1, 0, 0}},
             {"return C.position", c->position()},
             {"return C.lossyScale", {2, 2, 2}},
             {"return C.forward", {1, 0, 0}},
             {"return P:TransformPoint(Engine.Vector3.new(1, 0, 0))", p->TransformPoint({1, 0, 0})},
             {"return P:InverseTransformPoint(Engine.Vector3.new(4, 5, 6))",
              p->InverseTransformPoint({4, 5, 6})},
             {"return P:TransformDirection(Engine.Vector3.forward)", {1, 0, 0}},
             {"T.eulerAngles = Engine.Vector3.new(-90, 0, 0) return T.eulerAngles", {270, 0, 0}},
             {"T.rotation = Engine.Quaternion.identity T:Rotate(Engine.Vector3.new(0, 90, 0)) "
              "return T.forward",
              {1, 0, 0}},
             {"T.rotation = Engine.Quaternion.identity T:Rotate(Engine.Vector3.right, 90) "
              "return T.forward",
              {0, -1, 0}},
             {"T.rotation = Engine.Quaternion.Euler(0, 90, 0) T.position = Engine.Vector3.zero "
              "T:Translate(Engine.Vector3.forward) return T.position",
              {1, 0, 0}},
             {"T.position = Engine.Vector3.zero T:Translate(Engine.Vector3.forward, "
              "Engine.Space.World) T:Translate(0, 1, 0, 'World') return T.position",
              {0, 1, 1}},
             {"T.position = Engine.Vector3.zero T:LookAt(Engine.Vector3.new(0, 0, -5)) "
              "return T.forward",
              {0, 0, -1}},
         }) {
        ExpectNear(Vec(k.body), k.expected, k.body);
    }
    // Space can be given by name, and an unknown name is refused with its argument position and
    // the enumeration's path instead of falling back to the default space.
    EXPECT_NE(RunError("T:Rotate(Engine.Vector3.up, 'Sideways')")
                  .find("bad argument #2 to 'Engine.Transform.Rotate' ('Sideways' is not a name of "
                        "Engine.Space)"),
              std::string::npos);
    EXPECT_NE(RunError("T:Translate(Engine.Vector3.up, 'Up')")
                  .find("('Up' is not a name of Engine.Space)"),
              std::string::npos);
}

TEST_F(EngineBindingsTest, ValueTypesRoundTripAndCompute) {
    // Most of these change the value on the host side, by doubling, adding or swapping, so a
    // result cannot come out right unless the fields really were converted both ways.
    Script::Bind<Echo>(domain, "Test.Echo")
        .Static("V2", [](Engine::Vector2 v) { return v * 2.0f; })
        .Static("V3", [](Vector3 v) { return v * 2.0f; })
        .Static("V4",
                [](Engine::Vector4 v) {
                    return v + Engine::Vector4{1, 1, 1, 1};
                })
        .Static("Q", [](Quaternion q) { return q; })
        .Static("Color",
                [](Engine::Color c) {
                    // Swaps red and blue, so {r = 1, g = 0.5, b = 0} must return as RGBA(0, 0.5,
                    // 1, 1). The alpha missing from that table is taken as 1.
                    return Engine::Color{c.b, c.g, c.r, c.a};
                })
        .Static("Rect", [](Engine::Rect r) { return r; })
        .Static("Same", [](Vector3 v) { return v; });

    // Used for both lists below: `expected` is the whole result text in the first and a part of
    // the error message in the second.
    struct Case {
        const char* code;
        const char* expected;
    };
    // Some results worked out: ((1, 2, 3) + (1, 1, 1)) * 2 is (4, 6, 8), and less half of up it is
    // (4, 5.5, 8). Lerp with 2 is clamped to the end point, (1, 1, 1). Half red has alpha 0.5 and
    // blue times white has alpha 1, so their sum has alpha 1.5: colour arithmetic does not clamp.
    // A Rect comes back as a plain table, without a metatable.
    for (const Case& c : std::vector<Case>{
             {"return tostring(Test.Echo.V2(Engine.Vector2.new(1, 2)))", "(2, 4)"},
             {"return tostring(Test.Echo.V3(Engine.Vector3.new(1, 2, 3)))", "(2, 4, 6)"},
             {"return tostring(Test.Echo.V3({x = 1, y = 2, z = 3}))", "(2, 4, 6)"},  // plain
             {"return tostring(Test.Echo.V4(Engine.Vector4.one))", "(2, 2, 2, 2)"},
             {"return tostring(Test.Echo.Q(Engine.Quaternion.new(0.5, -0.5, 0.5, 0.5)))",
              "(0.5, -0.5, 0.5, 0.5)"},
             {"return tostring(Test.Echo.Color({r = 1, g = 0.5, b = 0}))", "RGBA(0, 0.5, 1, 1)"},
             {"local r = Test.Echo.Rect({x = 1, y = 2, width = 3, height = 4}) "
              "return r.x + r.y + r.width + r.height .. ' ' .. tostring(getmetatable(r))",
              "10.0 nil"},
             {"return getmetatable(Engine.Vector3.zero) .. ' ' .. tostring(Engine.Color)",
              "Engine.Vector3 Engine.Color"},
             // Operators and helpers.
             {"local V = Engine.Vector3 return tostring((V.new(1, 2, 3) + V.one) * 2 - V.up / 2)",
              "(4, 5.5, 8)"},
             {"local V = Engine.Vector3 return tostring(-V.Cross(V.right, V.up))", "(0, 0, -1)"},
             {"local V = Engine.Vector3 return V.Dot(V.new(1, 2, 3), V.new(4, 5, 6)) .. ' ' .. "
              "V.new(3, 4, 0).magnitude .. ' ' .. tostring(V.new(0, 5, 0).normalized)",
              "32 5.0 (0, 1, 0)"},
             {"local V = Engine.Vector3 return tostring(V.Lerp(V.zero, V.one, 2)) .. ' ' .. "
              "V.Angle(V.right, V.up) .. ' ' .. V.Distance(V.zero, V.new(0, 3, 4))",
              "(1, 1, 1) 90.0 5.0"},
             {"local V = Engine.Vector2 return tostring(V.MoveTowards(V.zero, V.new(10, 0), 3))",
              "(3, 0)"},
             {"local C = Engine.Color return tostring(C.red * 0.5 + C.blue * C.white)",
              "RGBA(0.5, 0, 1, 1.5)"},
             // A float round trip through the host still compares equal.
             {"local v = Engine.Vector3.new(0.1, 0.2, 0.3) local w = Test.Echo.Same(v) "
              "return tostring(v == w) .. ' ' .. tostring(v.x == w.x) .. ' ' .. "
              "tostring(v == {x = 0.1, y = 0.2, z = 0.3})",
              "true false false"},
             {"local Q = Engine.Quaternion return tostring(Q.Euler(0, 90, 0) == "
              "Engine.Quaternion.new(0, -0.70710678, 0, -0.70710678))",
              "true"},  // q and -q are the same rotation
             // Constants are fresh values; class tables are read-only.
             {"local z = Engine.Vector3.zero z.x = 5 return tostring(Engine.Vector3.zero)",
              "(0, 0, 0)"},
             {"return Engine.Space.World .. ' ' .. Engine.LoadSceneMode.Additive",
              "World Additive"},
         }) {
        EXPECT_EQ(Run(c.code).AsText(), c.expected) << c.code;
    }
    // Wrong arguments must be named precisely: the position, the expected type and, for a table,
    // the field that is missing or of the wrong kind. A missing z is an error here, while a
    // missing alpha in a colour was accepted above.
    for (const Case& c : std::vector<Case>{
             {"Test.Echo.V3(5)",
              "bad argument #1 to 'Test.Echo.V3' (Engine.Vector3 expected, got number)"},
             {"Test.Echo.V3({x = 1, y = 2})",
              "(Engine.Vector3 expected, got table (field 'z' is nil))"},
             {"Test.Echo.Q({x = 1, y = 2, z = 3, w = 'one'})", "(field 'w' is string)"},
             {"Engine.Vector3.new = nil", "cannot assign 'new' in class Engine.Vector3"},
             {"Engine.Vector3.new('1', 2, 3)",
              "bad argument #1 to 'Engine.Vector3.new' (number expected, got string)"},
             {"return Engine.Vector3.one * Engine.Vector3.one",
              "Engine.Vector3 can only be multiplied by a number"},
         }) {
        std::string message = RunError(c.code);
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.code << " -> " << message;
    }
    // Callbacks with value-type parameters are named by the value types.
    EXPECT_EQ(Script::TypeName<std::function<void(Vector3, Engine::Color)>>::Get(),
              "Action<Engine.Vector3, Engine.Color>");
    // The stack top must be back at 1, so that neither the conversions nor the failed calls above
    // have left values behind.
    EXPECT_EQ(StackTop(domain), 1);
}

TEST_F(EngineBindingsTest, ComponentsFetchedAndAddedByTypeArgument) {
    auto go = Engine::GameObject::Create("Actor");
    // A component that is not there is an ordinary nil, not an error.
    Value none = With(go, "return obj:GetComponent(Engine.Animator)");
    EXPECT_TRUE(none.IsNil());
    // A base class also matches: asking for Engine.Component finds the transform, which is the
    // sole component so far.
    EXPECT_TRUE(With(go,
                     "return obj:GetComponent(Engine.Transform) == obj.transform and "
                     "obj:GetComponent(Engine.Component) == obj.transform")
                    .AsBool());

    With(go, "actor = obj anim = obj:AddComponent(Engine.Animator)");
    auto animator = go->GetComponent<Engine::Animator>();
    ASSERT_TRUE(animator);
    // The states are added by the host, on the animator the script has just created. The Play,
    // HasState and hash checks below depend on these two names.
    animator->AddState(0, "Idle", 1, true);
    animator->AddState(0, "Run", 0.5f);
    // Components can be looked up from the object, from the component itself or from its
    // transform, with the same result. The counts follow from the class tree: transform and
    // animator are both Components, but only the animator is a Behaviour.
    EXPECT_TRUE(Run("return actor:GetComponent(Engine.Behaviour) == anim and "
                    "anim:GetComponent(Engine.Animator) == anim and "
                    "anim.transform:GetComponent(Engine.Animator) == anim and "
                    "#actor:GetComponents(Engine.Component) == 2 and "
                    "#actor:GetComponents(Engine.Behaviour) == 1 and "
                    "anim.gameObject == actor and anim.transform == actor.transform")
                    .AsBool());

    // The arguments are the state, the layer and the normalized start time, which the host reads
    // back as 0.5 since no frame has run in between.
    Run("anim:Play('Run', 0, 0.5)");
    EXPECT_EQ(animator->GetCurrentStateName(0), "Run");
    EXPECT_FLOAT_EQ(animator->GetNormalizedTime(0), 0.5f);
    // Play takes a hash as well as a name. Without a start time it is enough here that the state
    // changes.
    Run("anim:Play(Engine.Animator.StringToHash('Idle'))");
    EXPECT_EQ(animator->GetCurrentStateName(0), "Idle");
    EXPECT_EQ(
        Run("local h = Engine.Animator.StringToHash return tostring(anim:HasState(0, h('Run'))) "
            ".. ' ' .. tostring(anim:HasState(0, h('Fly'))) .. ' ' .. anim:GetCurrentStateName(0)")
            .AsText(),
        "true false Idle");
    // Both sides must compute the same hash, or a number made by a script would not find a state
    // added by the host.
    EXPECT_EQ(Engine::Animator::StringToHash("Run"),
              Run("return Engine.Animator.StringToHash('Run')").AsInteger());
    Run("anim.enabled = false anim.speed = 2");
    EXPECT_FALSE(animator->enabled());
    EXPECT_FLOAT_EQ(animator->speed, 2);
    // Layer weights are clamped; the layer is not cross-fading.
    EXPECT_EQ(Run("anim:SetLayerWeight(0, 3) local a = anim:GetLayerWeight(0) "
                  "anim:SetLayerWeight(0, 0.25) return a .. ' ' .. anim:GetLayerWeight(0) .. ' ' "
                  ".. tostring(anim:IsInTransition(0))")
                  .AsText(),
              "1.0 0.25 false");

    struct Case {
        const char* code;
        const char* message;
    };
    // Covers a component scripts may not add, a class that is no component, and arguments of the
    // wrong kind. In Lua 0/0 is nan, which is refused at the binding before it can enter the
    // animator's state.
    for (Case c : std::vector<Case>{
             {"actor:AddComponent(Engine.Transform)",
              "Engine.Transform cannot be added by scripts"},
             {"actor:GetComponent(Engine.Time)", "Engine.Time is not a component type"},
             {"actor:GetComponent('Animator')",
              "bad argument #1 to 'Engine.GameObject.GetComponent' (type (a class table such as "
              "Engine.Sprite) expected, got string)"},
             {"anim:Play({})", "bad argument #1 to 'Engine.Animator.Play' (state name or hash"},
             {"anim:Play('Run', 0, 0/0)",
              "'Engine.Animator.Play' (a finite number expected, got nan)"},
             {"anim:SetLayerWeight(0, 0/0)",
              "'Engine.Animator.SetLayerWeight' (a finite number expected, got nan)"},
         }) {
        std::string message = RunError(c.code);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.code << " -> " << message;
    }
}

TEST_F(EngineBindingsTest, AGameAssemblySteppedFrameByFrame) {
    // Classes, `require` and the clock, in an assembly of two modules.
    Script::Domain game = Script::Domain::Create();
    Script::BindEngine(game);
    // Each module returns a table keyed by class path. Game therefore requires "Mover" and picks
    // "Demo.Mover" out of the result, and the host finds the methods under "Demo.Game".
    game.LoadAssembly(Assembly({{"Mover", R"(
        local Mover = {}
        Mover.__index = Mover
        function Mover.new(name, speed)
            local self = setmetatable({}, Mover)
            self.object = Engine.GameObject.new(name)
            self.speed = speed
            return self
        end
        function Mover:Step()
            local step = self.speed * Engine.Time.deltaTime
            self.object.transform:Translate(Engine.Vector3.forward * step)
        end
        return {["Demo.Mover"] = Mover}
    )"},
                                {"Game", R"(
        local Mover = require("Mover")["Demo.Mover"]
        local Game = {}
        function Game.Awake()
            Game.mover = Mover.new("Runner", 2)
        end
        function Game.Update()
            Game.mover:Step()
            if Engine.Time.frameCount == 5 then Engine.Time.timeScale = 0 end
        end
        return {["Demo.Game"] = Game}
    )"}}));
    // Must run before the first Update, which uses the mover that Awake creates.
    Method(game, "Demo.Game", "Awake", 0).Invoke();
    auto update = Method(game, "Demo.Game", "Update", 0);
    for (int i = 0; i < 10; ++i) {
        // The step comes first because it sets the deltaTime and frameCount that Update reads. In
        // the fifth frame Update moves the runner and then stops the clock, so the remaining five
        // calls see a deltaTime of 0 and move it no further.
        player.Step(0.1f);
        update.Invoke();
    }
    auto runner = Engine::GameObject::Find("/Runner");
    ASSERT_TRUE(runner);
    // Five frames of 0.1 s at 2 units per second; then the stopped clock gives no more time.
    EXPECT_NEAR(runner->transform()->position().z, 1.0f, 1e-5f);
    EXPECT_EQ(Engine::Time::timeScale(), 0.0f);
    // The time scale is static and would stay at 0 for the tests that follow.
    Engine::Time::SetTimeScale(1);
}

TEST_F(EngineBindingsTest, StaticServicesAndTheirLimits) {
    namespace fs = std::filesystem;
    // A scratch directory for the files of this test. It is removed before use as well as at the
    // end, so leftovers of an aborted run cannot supply old preferences.
    fs::path dir =
        fs::temp_directory_path() /
        ("corvane-bindings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir);
    // Sets recognisable values for the properties that scripts read below. The profile applies to
    // the whole process, so the default one is put back at the end.
    Engine::DeviceProfile profile;
    profile.persistentDataPath = (dir / "files").string();
    profile.preferencesPath = (dir / "prefs.db").string();
    profile.platform = Engine::RuntimePlatform::IPhonePlayer;
    profile.systemLanguage = Engine::SystemLanguage::ChineseSimplified;
    profile.identifier = "com.example.bindings";
    profile.screenWidth = 720;
    Engine::Application::Configure(profile);
    // Closes a store that may still be open from before the new path was set, so that the scripts
    // work on the scratch file.
    Engine::Preferences::Close();

    // 0.25 is exact in binary, so sums of these steps have no rounding error and the times can be
    // compared for equality.
    player.Step(0.25f);
    player.Step(0.25f);
    EXPECT_EQ(Run("return Engine.Time.time + Engine.Time.deltaTime").AsNumber(),
              Engine::Time::time() + Engine::Time::deltaTime());
    // The frame count must reach Lua as an integer. As a float it would print "2.0".
    EXPECT_EQ(
        Run("return math.type(Engine.Time.frameCount) .. ' ' .. Engine.Time.frameCount").AsText(),
        "integer 2");
    Run("Engine.Time.timeScale = 0.5");
    EXPECT_EQ(Engine::Time::timeScale(), 0.5f);
    Engine::Time::SetTimeScale(1);

    EXPECT_EQ(
        Run("local A = Engine.Application return A.platform .. ' ' .. A.systemLanguage .. "
            "' ' .. A.identifier .. ' ' .. tostring(A.isPlaying) .. ' ' .. Engine.Screen.width")
            .AsText(),
        "IPhonePlayer ChineseSimplified com.example.bindings true 720");
    EXPECT_EQ(Run("return Engine.Application.persistentDataPath").AsText(),
              profile.persistentDataPath);
    EXPECT_EQ(Run("return Engine.SystemInfo.deviceName").AsText(), profile.deviceName);

    // The key "gone" is written and deleted so that the checks below can tell a removed key from
    // one that never existed.
    Run(R"(
        local P = Engine.Preferences
        P.SetString("player.name", "Ada")
        P.SetInt("level", 7)
        P.SetString("gone", "x")
        P.DeleteKey("gone")
        P.Save()
    )");
    EXPECT_EQ(Engine::Preferences::GetString("player.name"), "Ada");
    // The joined text holds five answers: "Ada", 7, false for the deleted key, the given fallback
    // for reading it, and 0 for an integer that was never set and has no fallback.
    EXPECT_EQ(
        Run("local P = Engine.Preferences return P.GetString('player.name') .. P.GetInt('level') "
            ".. tostring(P.HasKey('gone')) .. P.GetString('gone', 'fallback') .. P.GetInt('none')")
            .AsText(),
        "Ada7falsefallback0");

    // The log functions take values of other kinds too: the number and nil are logged as the texts
    // "42" and "nil".
    Run("Engine.Log.Info('hello') Engine.Log.Warning(42) Engine.Log.Error(nil)");
    EXPECT_EQ(log.Count(Engine::LogLevel::Info, "hello"), 1);
    EXPECT_EQ(log.Count(Engine::LogLevel::Warning, "42"), 1);
    EXPECT_EQ(log.Count(Engine::LogLevel::Error, "nil"), 1);

    // The scene is built by a host function that creates one object, hence the root count of 1.
    Engine::SceneManager::RegisterBuiltIn(
        "Arena", [](Engine::Scene&) { Engine::GameObject::Create("Pillar"); });
    // The scene is loaded and active as soon as LoadScene returns: the same snippet reads its
    // name, its roots and the pillar without a frame in between.
    EXPECT_EQ(Run("local s = Engine.SceneManager.LoadScene('Arena') return s.name .. ' ' .. "
                  "Engine.SceneManager.GetActiveScene().name .. ' ' .. s.rootCount .. ' ' .. "
                  "tostring(Engine.GameObject.Find('Pillar') ~= nil) .. ' ' .. "
                  "tostring(Engine.SceneManager.CanLoad('Nowhere'))")
                  .AsText(),
              "Arena Arena 1 true false");
    EXPECT_EQ(Run("return Engine.SceneManager.LoadScene('Arena', 'Additive').name").AsText(),
              "Arena");
    EXPECT_NE(RunError("Engine.SceneManager.LoadScene('Nowhere')").find("run:1:"),
              std::string::npos);
    // Enumerations take their names or their numbers, nothing else.
    EXPECT_EQ(Run("return Engine.SceneManager.LoadScene('Arena', 1).name").AsText(), "Arena");
    // A number must belong to the enumeration: 1 was accepted above, while 2 is refused with the
    // enumeration's path.
    EXPECT_NE(RunError("Engine.SceneManager.LoadScene('Arena', 2)")
                  .find("(2 is not a value of Engine.LoadSceneMode)"),
              std::string::npos);
    EXPECT_NE(RunError("Engine.SceneManager.LoadScene('Arena', true)")
                  .find("(Engine.LoadSceneMode (a name such as \"Single\") expected, got boolean)"),
              std::string::npos);

    // Nothing reaches files or processes beyond what is bound on purpose.
    EXPECT_EQ(Run("local P = Engine.Preferences return tostring(P.Open) .. tostring(P.path) .. "
                  "tostring(P.Close) .. tostring(Engine.Application.Configure) .. tostring(io) .. "
                  "tostring(os.execute)")
                  .AsText(),
              "nilnilnilnilnilnil");

    // Quitting only raises a request on the player, so the test can go on and clean up.
    Run("Engine.Application.Quit()");
    EXPECT_TRUE(player.quitRequested());

    // The store is closed first, while its path is still configured, and the directory is removed
    // last, when the file is no longer in use.
    Engine::Preferences::Close();
    Engine::Application::Configure(Engine::DeviceProfile{});
    fs::remove_all(dir);
}

TEST_F(EngineBindingsTest, AssetTypes) {
    // The asset classes are bound by a call of their own, on top of the engine bindings from
    // SetUp.
    Script::BindAssets(domain);
    std::string text = "hello";
    // Assets are not part of a scene, so they are passed in through With.
    auto asset = std::make_shared<Engine::TextAsset>(
        "greeting", std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(With(asset, "return obj.text .. ' ' .. #obj.bytes .. ' ' .. tostring(obj)").AsText(),
              "hello 5 Engine.TextAsset: greeting");

    auto page = std::make_shared<Engine::Texture2D>(64, 32, "page");
    // A 16 by 8 area of the page, with its pivot at the centre, (8, 4). The script reads these
    // numbers back through the atlas.
    auto sword = std::make_shared<Engine::Sprite>("sword", page, Engine::Rect{0, 0, 16, 8},
                                                  Engine::Vector2{8, 4});
    auto atlas = std::make_shared<Engine::SpriteAtlas>(
        "icons$0", "icons", page, std::vector<std::shared_ptr<Engine::Sprite>>{sword});
    // The rectangle and pivot are floats and print as "16.0x8.0 8.0", while the texture width is
    // an integer and prints as "64". A name the atlas does not hold gives nil.
    EXPECT_EQ(With(atlas,
                   "local s = obj:GetSprite('sword') return obj.tag .. ' ' .. obj.spriteCount "
                   ".. ' ' .. s.rect.width .. 'x' .. s.rect.height .. ' ' .. s.pivot.x .. ' ' "
                   ".. s.texture.width .. ' ' .. tostring(obj:GetSprite('shield')) .. ' ' .. "
                   "table.concat(obj:GetSpriteNames(), ',')")
                  .AsText(),
              "icons 1 16.0x8.0 8.0 64 nil sword");

    // The template describes a parent and one child, so the instance must bring both.
    auto prefab = Engine::ObjectTemplate::FromJson(
        "Crate", R"({"name": "Crate", "children": [{"name": "Lid"}]})");
    ASSERT_TRUE(prefab);
    auto shelf = Engine::GameObject::Create("Shelf");
    // With passes a single object, so the parent for the new instance has to be a global already.
    Run("shelf = Engine.GameObject.Find('/Shelf')");
    // The `and` chain yields the child's name only when both comparisons hold. Otherwise it yields
    // false, which cannot match "Lid".
    EXPECT_EQ(With(prefab,
                   "local crate = obj:Instantiate(shelf.transform) "
                   "return crate.transform.parent == shelf.transform and "
                   "crate.transform:GetChild(0).gameObject.name")
                  .AsText(),
              "Lid");
}

}  // namespace

namespace {

// Bad numbers for the mixer, the screen, textures, cameras and the clock: each case ends in a
// script error naming the member and the value, and leaves the member as it was; the source
// keeps mixing finite samples.
TEST_F(EngineBindingsTest, BadNumbersForAudioScreenTexturesAndCamerasAreScriptErrors) {
    // Audio, screen, camera and texture members are needed here, so assets and graphics are bound
    // on top of the engine.
    Script::BindAssets(domain);
    Script::BindGraphics(domain);
    // A constant signal of 0.5, set to loop below so that the source is still playing when the
    // last case has run.
    auto clip = Engine::Ref<Engine::AudioClip>(
        std::make_shared<Engine::AudioClip>("tone", 1, 100, std::vector<float>(100, 0.5f)));
    // Sets up the globals that the cases use. finiteOutput reads 1024 mixed samples and rejects
    // bad ones: nan is the one value that differs from itself, so `v == v` finds it, and the
    // comparisons with math.huge exclude both infinities.
    With(clip, R"lua(
        clip = obj
        local go = Engine.GameObject.Create("Speaker")
        source = go:AddComponent(Engine.AudioSource)
        source.clip, source.loop = clip, true
        source:Play()
        cam = go:AddComponent(Engine.Camera)
        lamp = go:AddComponent(Engine.Light)
        function finiteOutput()
            for _, v in ipairs(source:GetOutputData(1024, 0)) do
                if not (v == v and v > -math.huge and v < math.huge) then return false end
            end
            return true
        end
    )lua");
    // A failing call, two parts the error must contain, and an expression read before and after
    // it. Where the call has no readable value of its own, as with creating a texture, another
    // value such as the screen width stands in for `read`.
    struct Case {
        const char* call;
        const char* member;
        const char* value;
        const char* read;  // unchanged by the failed call
    };
    // Sizes are limited twice: 16384 by 16384 keeps to the largest side, but at 4 bytes per pixel
    // it needs 16384 * 16384 * 4 = 1073741824 bytes and is refused for that. A spot angle must lie
    // strictly between 0 and 180, so both ends fail. A light range may not be negative.
    const Case cases[] = {
        {"source.pitch = math.huge", "Engine.AudioSource.pitch", "inf", "source.pitch"},
        {"source.pitch = 0/0", "Engine.AudioSource.pitch", "nan", "source.pitch"},
        {"source.volume = 0/0", "Engine.AudioSource.volume", "nan", "source.volume"},
        {"source.time = math.huge", "Engine.AudioSource.time", "inf", "source.isPlaying"},
        {"source:PlayOneShot(clip, math.huge)", "Engine.AudioSource.PlayOneShot", "inf",
         "source.isPlaying"},
        {"source:GetOutputData(10^9, 0)", "Engine.AudioSource.GetOutputData", "1000000000",
         "source.isPlaying"},
        {"Engine.Screen.SetResolution(10^6, 10^6)", "resolution 1000000 x 1000000", "16384",
         "Engine.Screen.width"},
        {"Engine.Texture2D.New(10^6, 10^6)", "Engine.Texture2D.New", "1000000 x 1000000",
         "Engine.Screen.width"},
        {"Engine.Texture2D.New(16384, 16384)", "Engine.Texture2D.New", "1073741824 bytes",
         "Engine.Screen.width"},
        {"Engine.RenderTexture.New(10^6, 4)", "render texture size 1000000 x 4", "16384",
         "Engine.Screen.width"},
        {"Engine.RenderTexture.GetTemporary(4, 10^6)", "render texture size 4 x 1000000", "16384",
         "Engine.Screen.width"},
        {"cam.fieldOfView = 0/0", "Engine.Camera.fieldOfView", "nan", "cam.fieldOfView"},
        {"cam.fieldOfView = 0", "Engine.Camera.fieldOfView", "got 0", "cam.fieldOfView"},
        {"cam.orthographicSize = 0", "Engine.Camera.orthographicSize", "got 0",
         "cam.orthographicSize"},
        {"cam.farClipPlane = math.huge", "Engine.Camera.farClipPlane", "inf", "cam.farClipPlane"},
        {"cam:ScreenPointToRay({x = 0/0, y = 0, z = 0})", "Engine.Camera.ScreenPointToRay", "nan",
         "cam.farClipPlane"},
        {"lamp.range = -1", "Engine.Light.range", "got -1", "lamp.range"},
        {"lamp.range = 0/0", "Engine.Light.range", "nan", "lamp.range"},
        {"lamp.spotAngle = 0", "Engine.Light.spotAngle", "got 0", "lamp.spotAngle"},
        {"lamp.spotAngle = 180", "Engine.Light.spotAngle", "got 180", "lamp.spotAngle"},
        {"lamp.spotAngle = math.huge", "Engine.Light.spotAngle", "inf", "lamp.spotAngle"},
        {"lamp.type = 'Area'", "Engine.Light.type", "Area", "lamp.type"},
        {"Engine.Time.timeScale = 0/0", "Engine.Time.timeScale", "nan", "Engine.Time.timeScale"},
        {"Engine.Time.timeScale = math.huge", "Engine.Time.timeScale", "inf",
         "Engine.Time.timeScale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Values are compared as text, which works alike for numbers, booleans and names.
        const std::string read = std::string("return tostring(") + c.read + ")";
        const std::string before = Run(read).AsText();
        // The error is caught inside Lua and returned as text. A call that wrongly succeeds
        // returns "accepted", so the two searches below fail and print that word.
        const std::string error = Run(std::string("local ok, e = pcall(function() ") + c.call +
                                      " end) return ok and 'accepted' or tostring(e)")
                                      .AsText();
        EXPECT_NE(error.find(c.member), std::string::npos) << error;
        EXPECT_NE(error.find(c.value), std::string::npos) << error;
        EXPECT_EQ(Run(read).AsText(), before);
        // Gives the mixer two frames after each failed call, so that a bad number that had slipped
        // in would show up in the output checked next.
        player.StepFrames(2, 0.05f);
        EXPECT_TRUE(Run("return finiteOutput()").AsBool());
    }
    // The refused calls have not stopped the source. The limit of 16384 named in the messages is
    // also the one scripts can read.
    EXPECT_TRUE(
        Run("return source.isPlaying and Engine.SystemInfo.maxTextureSize == 16384").AsBool());
    // The accepted side of the limits: a range of 0 and an angle of 179 pass, where -1 and 180
    // were refused.
    EXPECT_EQ(Run("lamp.type, lamp.range, lamp.spotAngle = Engine.LightType.Spot, 0, 179 "
                  "return string.format('%s %g %g', lamp.type, lamp.range, lamp.spotAngle)")
                  .AsText(),
              "Spot 0 179");

    // Host code may still set the field itself: the mixer holds such a source, as it holds one
    // at pitch 0.
    auto* source = Engine::GameObject::Find("Speaker")->GetComponent<Engine::AudioSource>().get();
    // Writes the field directly, without the check of the script property, which refused this same
    // value in the first case.
    source->pitch = std::numeric_limits<float>::infinity();
    player.StepFrames(2, 0.05f);
    // The output must stay finite even with an infinite pitch in place, so the mixer cannot rely
    // on the check in the bindings.
    EXPECT_TRUE(Run("return finiteOutput()").AsBool());
}

}  // namespace
