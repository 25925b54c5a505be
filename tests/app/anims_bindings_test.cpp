// Character assembly and the animator's parameters driven by real Lua.

#include <gtest/gtest.h>

#include <memory>

#include "app/lua_fixture.h"
#include "corvane/foundation/map_bindings.h"
#include "corvane/support/anims_bindings.h"
#include "platform/engine/animator.h"
#include "platform/engine/engine.h"
#include "platform/script/engine_bindings.h"

namespace {

// Gives each test a fresh scene with an object Hero and a child named model that carries the
// animator. The tests reach both from Lua by these names, so renaming one here breaks their
// scripts.
class AnimsBindingsTest : public AppTesting::LuaTest {
protected:
    void SetUp() override {
        // The base set-up comes first: the bindings below go into the domain that the base class
        // provides.
        LuaTest::SetUp();
        Script::BindAssets(domain);
        Corvane::Support::BindAnims(domain);
        Corvane::Collections::BindMaps(domain);
        Script::BindGraphics(domain);
        // A character already in the scene: its model carries an animator with states walk
        // and weapon (the latter named like the integer parameter the scripts set).
        auto hero = Engine::GameObject::Create("Hero");
        auto model = Engine::GameObject::Create("model");
        model->transform()->SetParent(hero->transform(), false);
        std::string error;
        // The walk state has a clip, the weapon state has none. Walk is listed first and is the
        // state the animator is in until something else is played.
        auto controller = Engine::AnimatorController::FromJson("hero", R"({
            "clips": [{"name": "walk"}], "parameters": [{"name": "weapon", "type": "Int"}],
            "layers": [{"states": [{"name": "walk", "clip": "walk"}, {"name": "weapon"}]}]})",
                                                               error);
        // A fatal assertion returns from SetUp, so a null controller does not reach the animator,
        // and the parser's message appears in the report.
        ASSERT_TRUE(controller) << error;
        model->AddComponent<Engine::Animator>()->SetRuntimeAnimatorController(controller);
    }
};

// LoadAsync with an empty name loads nothing but still makes the component adopt the animator
// found below the hero. Afterwards "weapon" is used once as a parameter and once as a state, and
// the two must not be mixed up.
TEST_F(AnimsBindingsTest, ScriptsAdoptAnAnimatorAndSetItsIntegers) {
    domain.Run(R"lua(
        hero = Engine.GameObject.Find("/Hero")
        anims = hero:AddComponent(Corvane.Support.Anims)
        local model = hero.transform:Find("model"):GetComponent(Engine.Animator)
        anims.source = Engine.AnimatorOverrideController.New(model.runtimeAnimatorController)
        calls = 0
        anims.onLoaded = function() calls = calls + 1 end
        anims:LoadAsync("", -1, true)
        anims:SetInteger("weapon", 4)
        anims:Play("weapon")
    )lua");
    // The component sits on Hero, yet its animator belongs to the child.
    EXPECT_EQ(Eval("anims.animator.gameObject.name"), "model");
    EXPECT_EQ(Eval("anims.animator:GetInteger('weapon')"), "4");
    EXPECT_EQ(Eval("anims.animator:GetCurrentStateName(0)"), "weapon");
    EXPECT_EQ(Eval("anims.aoc:GetOverride('walk').length"), "1.0");
    // One clip for two states, since the weapon state refers to none.
    EXPECT_EQ(Eval("#anims.animator.runtimeAnimatorController.animationClips"), "1");
    EXPECT_EQ(Eval("anims:IsLoading()"), "false");
    // No skinned part has been combined yet, so there is no bone to return.
    EXPECT_EQ(Eval("anims:GetBoneTransform()"), "nil");
    EXPECT_EQ(Eval("calls"), "0");  // nothing was loaded
    // A script error leaves Run as a C++ exception. If none comes, ADD_FAILURE records it and the
    // test goes on.
    try {
        domain.Run("anims.animator:SetInteger({}, 1)");
        ADD_FAILURE() << "a table is no parameter";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("parameter name or hash expected"), std::string::npos)
            << e.what();
    }
}

// The script's globals hero and anims survive from one Run to the next, so the later chunks
// continue with the same character: first disabled, then enabled, then given parts and bones.
TEST_F(AnimsBindingsTest, ADisabledCharacterKeepsItsIntegersAndScriptsReachItsParts) {
    domain.Run(R"lua(
        hero = Engine.GameObject.Find("/Hero")
        anims = hero:AddComponent(Corvane.Support.Anims)
        local model = hero.transform:Find("model"):GetComponent(Engine.Animator)
        anims.source = Engine.AnimatorOverrideController.New(model.runtimeAnimatorController)
        anims:LoadAsync("", -1, true)
        anims:SetInteger("weapon", 4)
        anims.enabled = false
        anims:SetInteger("weapon", 7)
        anims:Play("weapon")
    )lua");
    // Held while disabled, remembered, and applied on enabling.
    EXPECT_EQ(Eval("anims.animator:GetInteger('weapon')"), "4");
    // The Play call made while disabled had no effect on the animator, which is still in its first
    // state.
    EXPECT_EQ(Eval("anims.animator:GetCurrentStateName(0)"), "walk");
    // Setting weapon to 4 and then to 7 leaves a single entry holding the later value; [1] is the
    // first element of a Lua table.
    EXPECT_EQ(Eval("anims.intValues:CopyValues()[1]"), "7");
    EXPECT_EQ(Eval("anims.gameObject == hero and anims.transform == hero.transform"), "true");
    domain.Run("anims.enabled = true");
    // No script sets the integer again: enabling alone carries the remembered 7 over the
    // animator's 4.
    EXPECT_EQ(Eval("anims.animator:GetInteger('weapon')"), "7");

    // A skinned part brings the skeleton; the scripts graft bones onto it by name.
    domain.Run(R"lua(
        local function node(name, parent)
            local go = Engine.GameObject.Create(name)
            if parent then go.transform:SetParent(parent.transform, false) end
            return go
        end
        local part = node("part")
        local root = node("Bip001", part)
        local spine = node("Spine", root)
        local body = node("body", part):AddComponent(Engine.SkinnedMeshRenderer)
        body.bones = {root.transform, spine.transform}
        emptyLayer = pcall(anims.MapBones, anims, spine.transform)
        anims:Combine(part, 1)
        local graft = node("Bip001")
        wing = node("Wing", node("Spine", graft))
        anims:CombineChildren(graft.transform)
        anims:MapBones(node("Tail").transform)
    )lua");
    EXPECT_EQ(Eval("emptyLayer"), "false");  // no skeleton before the first skinned part
    // The graft repeats the names Bip001 and Spine and adds Wing, so Wing is the bone that has to
    // enter the map as itself.
    EXPECT_EQ(Eval("anims.boneMap:Get('Wing') == wing.transform"), "true");
    // Two objects are called Spine by now. Wing must hang on the one the map holds, or it would
    // not follow the skeleton.
    EXPECT_EQ(Eval("wing.transform.parent == anims.boneMap:Get('Spine')"), "true");
    EXPECT_EQ(Eval("anims.boneMap:ContainsKey('Tail')"), "true");
    // The 1 is the key given to Combine, not a position; the [1] in the next check is a position.
    EXPECT_EQ(Eval("#anims.parts:Get(1)"), "1");
    EXPECT_EQ(Eval("anims.parts:Get(1)[1].name"), "body");
    // Combine received a finished object, so no load is left pending.
    EXPECT_EQ(Eval("anims.loaders:Size()"), "0");
    try {
        // The message has to name the argument, so that a script's author can tell which value was
        // nil.
        domain.Run("anims:CombineChildren(nil)");
        ADD_FAILURE() << "nil is no bone";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("parent"), std::string::npos) << e.what();
    }
    // After the call the animator runs on the component's own override controller, the same object
    // and not a copy that looks alike.
    domain.Run("anims:ApplyOverrides(anims.animator, 0)");
    EXPECT_EQ(Eval("anims.animator.runtimeAnimatorController == anims.aoc"), "true");
}

}  // namespace
