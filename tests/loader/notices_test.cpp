// The engine notices and the unloading hooks the loader facade stands on.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/notices.h"
#include "platform/engine/assets/unload.h"
#include "platform/engine/engine.h"

using namespace Engine;

namespace {

// Handlers run in the order of their subscription. Raise counts those it asked, including one that
// throws and one that leaves during the call. Counts are taken relative to the baseline, since
// other handlers may already be registered.
TEST(AtlasRequestsTest, EveryHandlerIsAskedInOrderAndAFailingOneIsLogged) {
    const int baseline = AtlasRequests::HandlerCount();
    int delivered = 0;
    auto deliver = [&](Ref<SpriteAtlas>) { ++delivered; };
    if (baseline == 0) {
        EXPECT_EQ(AtlasRequests::Raise("t", deliver), 0);  // nobody listens: unanswered
    }

    std::vector<std::string> order;
    const int a = AtlasRequests::Subscribe([&](const std::string& tag, AtlasRequests::Deliver d) {
        order.push_back("a:" + tag);
        d(nullptr);
    });
    const int b = AtlasRequests::Subscribe(
        [&](const std::string&, AtlasRequests::Deliver) { throw std::runtime_error("boom"); });
    // Declared ahead of the subscription because the handler captures it by reference and needs
    // the ID that Subscribe returns.
    int c = 0;
    c = AtlasRequests::Subscribe([&](const std::string& tag, AtlasRequests::Deliver) {
        order.push_back("c:" + tag);
        AtlasRequests::Unsubscribe(c);  // effective from the next request
    });
    LogCapture log;
    EXPECT_EQ(AtlasRequests::Raise("icons", deliver), baseline + 3);
    // The handler between these two throws, and the one after it is still asked.
    EXPECT_EQ(order, (std::vector<std::string>{"a:icons", "c:icons"}));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(log.Count(LogLevel::Error, "boom"), 1);
    EXPECT_EQ(AtlasRequests::Raise("again", deliver), baseline + 2);
    AtlasRequests::Unsubscribe(a);
    AtlasRequests::Unsubscribe(b);
    EXPECT_EQ(AtlasRequests::HandlerCount(), baseline);
}

class LowMemoryTest : public ::testing::Test {
protected:
    // The per-frame check runs on the player that is running when a handler subscribes.
    void SetUp() override {
        player.emplace();
        // Replaces the measured memory use, so a test decides what the next check sees by setting
        // use.
        LowMemory::SetProbe([this] { return use; });
        id = LowMemory::Subscribe([this] { ++raised; });
    }
    // Threshold, probe and handlers are static and outlive a test. The probe and the handler
    // capture this fixture, so they must be gone before it is destroyed.
    void TearDown() override {
        LowMemory::Unsubscribe(id);
        LowMemory::SetThreshold(0);
        LowMemory::SetProbe({});
    }
    std::optional<Player> player;
    std::uint64_t use = 0;
    int raised = 0;
    int id = 0;
};

TEST_F(LowMemoryTest, TheThresholdRaisesOncePerCrossingAtTheFrameEnd) {
    LowMemory::SetThreshold(1000);
    // With a threshold of 1000, 500 does nothing and 1500 raises once; the second 1500 is still
    // the same crossing. 999 falls below and arms the check again, so 1000, which counts as
    // reached, raises the second notice. 2000 stays above, and 10 only arms it again.
    const std::uint64_t uses[] = {500, 1500, 1500, 999, 1000, 2000, 10};
    const int expected[] = {0, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < 7; ++i) {
        use = uses[i];
        player->Step(1.0f / 60);
        EXPECT_EQ(raised, expected[i]) << "use " << uses[i];
    }
    // Zero switches the check off: 5000 raises nothing although the 10 before it had armed the
    // check.
    LowMemory::SetThreshold(0);
    use = 5000;
    player->Step(1.0f / 60);
    EXPECT_EQ(raised, 2);
}

TEST_F(LowMemoryTest, RequestsFromAnyThreadAreRaisedAtTheNextFrameEnd) {
    LowMemory::Raise();
    EXPECT_EQ(raised, 1);
    // Joining first makes sure the request has been made, so an unchanged count means it is
    // waiting for the frame end. Raise, in contrast, calls the handlers on the spot.
    std::thread([] { LowMemory::Request(); }).join();
    EXPECT_EQ(raised, 1);
    player->Step(1.0f / 60);
    EXPECT_EQ(raised, 2);
    player->Step(1.0f / 60);
    EXPECT_EQ(raised, 2);
}

TEST_F(LowMemoryTest, EachPlayerGetsItsOwnCheck) {
    // Removes the fixture's player, so that the notices below come from checks on the two local
    // players.
    player.reset();
    {
        Player first;
        LowMemory::SetThreshold(1000);
        use = 2000;
        first.Step(1.0f / 60);
        EXPECT_EQ(raised, 1);
    }
    Player second;
    LowMemory::SetThreshold(1000);
    // The use has stayed at 2000, so this notice does not stem from memory falling and rising
    // again.
    second.Step(1.0f / 60);
    EXPECT_EQ(raised, 2);
    EXPECT_GT(LowMemory::ResidentBytes(), 0u);
}

TEST(GarbageCollectionTest, CollectorsRunBeforeTheSweepAndFailuresAreLogged) {
    std::vector<std::string> order;
    const int c1 = GarbageCollection::AddCollector([&] { order.push_back("collector"); });
    const int c2 = GarbageCollection::AddCollector([] { throw std::runtime_error("lua gone"); });
    const int s = UnusedAssets::AddSweeper([&] {
        order.push_back("sweep");
        return 2;
    });
    EXPECT_EQ(UnusedAssets::Unload(), 2);
    order.clear();
    LogCapture log;
    const int before = GarbageCollection::CollectionCount();
    GarbageCollection::Collect();
    // The second collector throws, and the sweep still follows.
    EXPECT_EQ(order, (std::vector<std::string>{"collector", "sweep"}));
    EXPECT_EQ(log.Count(LogLevel::Error, "lua gone"), 1);
    EXPECT_EQ(GarbageCollection::CollectionCount(), before + 1);
    GarbageCollection::RemoveCollector(c1);
    GarbageCollection::RemoveCollector(c2);
    UnusedAssets::RemoveSweeper(s);
    order.clear();
    GarbageCollection::Collect();
    EXPECT_TRUE(order.empty());
}

}  // namespace
