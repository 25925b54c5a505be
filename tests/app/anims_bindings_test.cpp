// Character assembly and the animator's parameters driven by real Lua.

#include <gtest/gtest.h>

#include <memory>

#include "app/lua_fixture.h"
#include "corvane/support/anims_bindings.h"
#include "platform/engine/animator.h"
#include "platform/engine/engine.h"
#include "platform/script/engine_bindings.h"

namespace {

// Gives each test a Lua domain with the asset and animation bindings, plus a scene holding Hero
// with a child "model" that carries the animator. The animator sits on the child so that a
// component added to Hero has to look below itself to find it.
class AnimsBindingsTest : public AppTesting::LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        Script::BindAssets(domain);
        Corvane::Support::BindAnims(domain);
        // A character already in the scene: its model carries an animator with states walk
        // and weapon (the latter named like the integer parameter the scripts set).
        auto hero = Engine::GameObject::Create("Hero");
        auto model = Engine::GameObject::Create("model");
        model->transform()->SetParent(hero->transform(), false);
        std::string error;
        auto controller = Engine::AnimatorController::FromJson("hero", R"({
            "clips": [{"name": "walk"}], "parameters": [{"name": "weapon", "type": "Int"}],
            "layers": [{"states": [{"name": "walk", "clip": "walk"}, {"name": "weapon"}]}]})",
                                                               error);
        // A fatal failure here also skips the test body, so the scripts never run without a
        // controller.
        ASSERT_TRUE(controller) << error;
        model->AddComponent<Engine::Animator>()->SetRuntimeAnimatorController(controller);
    }
};

TEST_F(AnimsBindingsTest, ScriptsAdoptAnAnimatorAndSetItsIntegers) {
    // Here hero, anims and calls are Lua globals because the later Eval calls read them; model is
    // needed only inside this chunk.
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
    EXPECT_EQ(Eval("anims.animator.gameObject.name"), "model");
    // The parameter and the state are both named "weapon", so this check and the next show that
    // SetInteger and Play each reach their own.
    EXPECT_EQ(Eval("anims.animator:GetInteger('weapon')"), "4");
    EXPECT_EQ(Eval("anims.animator:GetCurrentStateName(0)"), "weapon");
    EXPECT_EQ(Eval("anims.aoc:GetOverride('walk').length"), "1.0");
    // Only "walk" counts, as the "weapon" state names no clip.
    EXPECT_EQ(Eval("#anims.animator.runtimeAnimatorController.animationClips"), "1");
    EXPECT_EQ(Eval("anims:IsLoading()"), "false");
    EXPECT_EQ(Eval("anims:GetBoneTransform()"), "nil");
    EXPECT_EQ(Eval("calls"), "0");  // nothing was loaded
    try {
        domain.Run("anims.animator:SetInteger({}, 1)");
        // Reached only when the call raises no error, since a Lua error arrives here as a C++
        // exception.
        ADD_FAILURE() << "a table is no parameter";
    } catch (const std::exception& e) {
        // Checks the message too, so that an unrelated script error does not pass for the expected
        // one.
        EXPECT_NE(std::string(e.what()).find("parameter name or hash expected"), std::string::npos)
            << e.what();
    }
}

}  // namespace
