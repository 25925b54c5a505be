/*
 * Checks on which frames the calls scheduled on a behaviour run. Repeat schedules a call named
 * "tick" that records the engine clock; the tests step the player and compare the recorded list. A
 * marker such as -1 stands for a call other than the tick, so the list shows the order between
 * schedules too.
 */
#include <gtest/gtest.h>

#include "recorder.h"

using namespace Engine;

namespace {

// A quarter second is exact in binary, so summed clock values can be compared with EXPECT_EQ.
constexpr float kDt = 0.25f;

class TimedCallTest : public ::testing::Test {
protected:
    Player player;
    Ref<GameObject> go = GameObject::Create("timer");
    Ref<EngineTest::Quiet> b = go->AddComponent<EngineTest::Quiet>();
    std::vector<double> calls;

    void Repeat(float delay, float period) {
        b->InvokeRepeating(
            "tick", [this] { calls.push_back(Time::time()); }, delay, period);
    }
};

TEST_F(TimedCallTest, FirstDelayThenPeriod) {
    Repeat(1.0f, 0.5f);
    player.StepFrames(10, kDt);  // clock 0.25 .. 2.5
    EXPECT_EQ(calls, (std::vector<double>{1.0, 1.5, 2.0, 2.5}));
}

TEST_F(TimedCallTest, OneShotAndCancelByName) {
    b->Invoke(
        "once", [this] { calls.push_back(-1); }, 0.5f);
    Repeat(0.25f, 0.25f);
    player.StepFrames(2, kDt);
    EXPECT_TRUE(b->IsInvoking("tick"));
    EXPECT_FALSE(b->IsInvoking("once"));
    b->CancelInvoke("tick");
    player.StepFrames(4, kDt);
    // At 0.5 both calls are due, and the one-shot, scheduled first, precedes the tick. Nothing
    // follows the cancel.
    EXPECT_EQ(calls, (std::vector<double>{0.25, -1, 0.5}));
    EXPECT_FALSE(b->IsInvoking());
}

TEST_F(TimedCallTest, KeepsRunningWhileDisabledAndEndsWithTheBehaviour) {
    Repeat(0.25f, 0.25f);
    b->SetEnabled(false);
    player.StepFrames(2, kDt);
    EXPECT_EQ(calls.size(), 2u);
    Object::Destroy(b.shared());
    player.StepFrames(3, kDt);
    EXPECT_EQ(calls.size(), 3u);  // the frame of Destroy still runs its timed calls
}

TEST_F(TimedCallTest, LongFrameCallsOnceAndDoesNotCatchUp) {
    Repeat(0.25f, 0.25f);
    // The clock jumps to 2.0 for a single call; 2.1 makes none and 2.25 the second.
    player.Step(2.0f);  // eight periods in one frame
    player.Step(0.1f);
    player.Step(0.15f);  // clock 2.25: the next period boundary
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(calls[0], 2.0);
    EXPECT_NEAR(calls[1], 2.25, 1e-6);
}

TEST_F(TimedCallTest, StopsWhileTheClockStands) {
    Repeat(0.25f, 0.25f);
    // With scale 0 the clock never reaches the 0.25 delay, however many frames pass.
    Time::SetTimeScale(0);
    player.StepFrames(8, kDt);
    EXPECT_TRUE(calls.empty());
}

TEST_F(TimedCallTest, CancelAllTogether) {
    Repeat(0.25f, 0.25f);
    b->InvokeRepeating(
        "other", [this] { calls.push_back(-2); }, 0.25f, 0.25f);
    b->CancelInvoke();
    player.StepFrames(4, kDt);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
