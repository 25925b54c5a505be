#pragma once
// A running player and a script domain with the engine classes, the delegate shapes and the
// tweens bound, for the tests of the host's script bindings.

#include <gtest/gtest.h>

#include <string>

#include "app/register.h"
#include "platform/engine/engine.h"
#include "platform/script/domain.h"
#include "platform/script/engine_bindings.h"
#include "platform/tween/tween_bindings.h"

namespace AppTesting {

class LuaTest : public ::testing::Test {
protected:
    Engine::Player player;
    Engine::LogCapture log;
    Script::Domain domain = Script::Domain::Create();

    void SetUp() override {
        Script::BindEngine(domain);
        App::Register::All(domain);
        Tween::BindTweens(domain);
    }

    /// The text form (Lua's `tostring`) of `expression`.
    std::string Eval(const std::string& expression) {
        return domain.Run("return tostring(" + expression + ")").AsText();
    }
};

}  // namespace AppTesting
