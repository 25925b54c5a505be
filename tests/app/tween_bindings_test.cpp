// Tweens made by real Lua: the script-facing makers, the handle's chained setters and the kills.

#include "platform/tween/tween_bindings.h"

#include <gtest/gtest.h>

#include "app/lua_fixture.h"
#include "platform/engine/engine.h"

namespace {

using TweenBindingsTest = AppTesting::LuaTest;

TEST_F(TweenBindingsTest, ScriptsTweenValuesAndTransformsOnGameTime) {
    domain.Run(R"lua(
        box = Engine.GameObject.Create("Box")
        done, volume = 0, 1
        grow = Engine.Tween.ScaleUniform(box.transform, 3, 1):SetEase("Linear")
            :OnComplete(function() done = done + 1 end)
        fade = Engine.Tween.To(function() return volume end, function(v) volume = v end, 0, 0.5)
        move = Engine.Tween.LocalMove(box.transform, Engine.Vector3.new(0, 4, 0), 2):SetDelay(1)
    )lua");
    player.StepFrames(5, 0.1f);  // half a second
    EXPECT_EQ(Eval("string.format('%.2f', box.transform.localScale.x)"), "2.00");
    EXPECT_EQ(Eval("tostring(grow.isPlaying)"), "true");
    player.StepFrames(10, 0.1f);
    EXPECT_EQ(Eval("string.format('%.2f %.2f %d', box.transform.localScale.y, volume, done)"),
              "3.00 0.00 1");
    EXPECT_EQ(Eval("tostring(grow.isActive)"), "false");
    EXPECT_EQ(Eval("tostring(move.isActive)"), "true");

    // Killing by target ends the transform's tweens; completing ends them on their end value.
    EXPECT_EQ(Eval("tostring(Engine.Tween.Kill(box.transform, true))"), "1");
    EXPECT_EQ(Eval("string.format('%.1f', box.transform.localPosition.y)"), "4.0");
    EXPECT_EQ(Eval("tostring(Engine.Tween.Kill(box.transform))"), "0");
}

TEST_F(TweenBindingsTest, BadArgumentsAreScriptErrors) {
    domain.Run("box = Engine.GameObject.Create('Box')");
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"Engine.Tween.ScaleUniform(box.transform, 2, 1):SetEase('Wobbly')",
              "unknown ease \"Wobbly\""},
             {"Engine.Tween.Scale(box.transform, 2, 1)", "bad argument #2"},
             {"Engine.Tween.ScaleUniform(nil, 2, 1)", "transform"},
             {"Engine.Tween.ScaleUniform(box.transform, 2, 1):SetLoops(2, 'Sideways')",
              "unknown loop type"},
         }) {
        const std::string error = Eval("select(2, pcall(function() " + code + " end))");
        EXPECT_NE(error.find(message), std::string::npos) << code << ": " << error;
    }
    // A vector scale and a yoyo loop are accepted (after the tweens made above are gone).
    domain.Run("Engine.Tween.Kill(box.transform)");
    domain.Run(
        "Engine.Tween.Scale(box.transform, Engine.Vector3.new(2, 2, 2), 1):SetLoops(2, 'Yoyo')");
    player.StepFrames(25, 0.1f);
    EXPECT_EQ(Eval("string.format('%.1f', box.transform.localScale.x)"), "1.0");
}

}  // namespace
