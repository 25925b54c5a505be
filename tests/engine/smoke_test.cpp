/*
 * Checks that with a player alive an object can be created and a frame stepped.
 */
#include <gtest/gtest.h>

#include "platform/engine/engine.h"

TEST(EngineSmoke, CreatesObject) {
    Engine::Player player;
    auto go = Engine::GameObject::Create("a");
    EXPECT_TRUE(go);
    player.Step(0.1f);
}
