#include <gtest/gtest.h>

#include "corvane/net/network.h"
#include "platform/engine/engine.h"

TEST(Network, SharedInstanceIsPersistentAndRecreatedAfterDestruction) {
    Engine::Player player;
    auto a = Corvane::Network::SharedNetwork();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->gameObject()->name(), "Network");
    EXPECT_EQ(a->gameObject()->scene(), Engine::SceneManager::PersistentScene());
    EXPECT_EQ(Corvane::Network::SharedNetwork(), a);
    Engine::Object::DestroyImmediate(a->gameObject()->shared_from_this());
    auto b = Corvane::Network::SharedNetwork();
    EXPECT_TRUE(b);
    EXPECT_FALSE(b == a);
}
