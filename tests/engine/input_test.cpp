// Input: touch phases and deltas, keys per frame, the recorded timeline.

#include <gtest/gtest.h>

#include "platform/engine/engine.h"

namespace {

using namespace Engine;

// Input is static state shared by the whole test program, so each test starts and ends with a
// reset. The Player member is built before SetUp runs and outlives TearDown.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override { Input::Reset(); }
    void TearDown() override {
        // A timeline installed by a test would otherwise stay in place and feed its events to
        // later tests.
        Input::SetDriver(nullptr);
        Input::Reset();
    }
    Player player;
    // Simulated events show up in the queries after a step, so tests call this between simulating
    // and checking.
    void Frame() { player.Step(1.0f / 60); }
};

TEST_F(InputTest, TouchesGoThroughTheirPhasesWithPerFrameDeltas) {
    Input::SimulateTouchDown(3, {10, 20});
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(0, 0));

    // Two moves in one frame: one Moved touch with the whole delta.
    Input::SimulateTouchMove(3, {15, 20});
    Input::SimulateTouchMove(3, {18, 24});
    Frame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // Measured from the position of the previous frame, (10, 20) to (18, 24); the stop at (15, 20)
    // leaves no trace.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(8, 4));
    EXPECT_EQ(Input::mousePosition(), Vector2(18, 24));

    Frame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(0, 0));

    // A second finger joins; the first one lifts; a lifted finger leaves the frame after.
    Input::SimulateTouchDown(4, {50, 50});
    // The lift carries its own position, so the Ended touch still reports the last movement, from
    // (18, 24) to (19, 24).
    Input::SimulateTouchUp(3, {19, 24});
    Frame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(1, 0));
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);
    Input::SimulateTouchCancel(4);
    // This frame drops finger 3, which ended in the last one, so finger 4 moves from index 1 to
    // index 0.
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Canceled);
    Frame();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_THROW(Input::GetTouch(0), IndexError);

    // A tap within one frame begins in that frame and ends in the next.
    Input::SimulateTouchDown(7, {1, 1});
    // Code that polls once a frame would miss the press if both events applied together, so the
    // release waits a frame and brings its position (2, 1) with it.
    Input::SimulateTouchUp(7, {2, 1});
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(2, 1));
}

TEST_F(InputTest, KeysGoDownAndUpForOneFrameAndStayHeldBetween) {
    Input::SimulateKey(KeyCode::Space, true);
    Frame();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
    EXPECT_TRUE(Input::GetKey(KeyCode::Space));
    Frame();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Space));
    EXPECT_TRUE(Input::GetKey(KeyCode::Space));
    Input::SimulateKey(KeyCode::Space, false);
    Frame();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
    EXPECT_FALSE(Input::GetKey(KeyCode::Space));
    Frame();
    EXPECT_FALSE(Input::GetKeyUp(KeyCode::Space));
    // The Android back key is the escape key; unknown names are no key.
    EXPECT_EQ(KeyFromName("Back"), KeyCode::Escape);
    // Names do not round-trip: "Back" reads as Escape, which is written as "Escape".
    EXPECT_STREQ(KeyName(KeyCode::Escape), "Escape");
    EXPECT_EQ(KeyFromName("Alpha7"), KeyCode::Alpha7);
    EXPECT_EQ(KeyFromName("Hyper"), KeyCode::None);
}

TEST_F(InputTest, ATimelineReplaysItsEventsOnTheirFrames) {
    // The comment line and the blank line count as no events, leaving five from seven lines.
    auto timeline = InputTimeline::Parse(R"(# a tap and a key
{"frame": 2, "touch": "down", "id": 0, "x": 100, "y": 200}
{"frame": 3, "touch": "move", "id": 0, "x": 110, "y": 190}

{"frame": 4, "touch": "up", "id": 0, "x": 110, "y": 190}
{"frame": 4, "key": "Back", "down": true}
{"frame": 5, "scroll": -2}
)");
    ASSERT_EQ(timeline->events().size(), 5u);
    // Ownership moves to Input here, so the events are counted before. No step has run yet, which
    // makes the next one frame 1.
    Input::SetDriver(std::move(timeline));
    Frame();  // frame 1: nothing yet
    EXPECT_EQ(Input::touchCount(), 0);
    Frame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, Vector2(100, 200));
    Frame();
    // The move goes from (100, 200) to (110, 190).
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(10, -10));
    Frame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    Frame();
    EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, -2));
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, MalformedTimelinesNameTheirLine) {
    // Each text breaks one rule: a line that is not JSON, a frame below 1, an unknown key, a
    // missing y, an unknown touch action, and a frame without an event.
    const char* cases[] = {
        "{\"frame\": 1, \"touch\": \"down\", \"x\": 1, \"y\": 2}\nnot json",
        "{\"frame\": 0, \"key\": \"A\"}",
        "{\"frame\": 1, \"key\": \"Hyper\"}",
        "{\"frame\": 1, \"touch\": \"down\", \"x\": 1}",
        "{\"frame\": 1, \"touch\": \"press\", \"x\": 1, \"y\": 1}",
        "{\"frame\": 1}",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        try {
            InputTimeline::Parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("input timeline line "), std::string::npos);
        }
    }
    EXPECT_THROW(InputTimeline::Load("/nonexistent/input.jsonl"), FileNotFoundError);
}

}  // namespace
