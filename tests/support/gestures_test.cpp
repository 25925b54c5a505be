// Gesture recognition on deterministic frames: recorded touch timelines feed the slide and the
// press, the finger pair feeds the pinch and the twirl.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "corvane/support/gestures.h"
#include "platform/engine/engine.h"

namespace {

using namespace Engine;
using namespace Corvane::Support;

class GesturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Input::Reset();
        DeviceProfile profile;
        profile.screenWidth = 1440;
        profile.screenHeight = 2560;
        Application::Configure(profile);
        Restart();
    }
    // A new player and a new component on it; frames count from 1 again.
    void Restart() {
        Input::SetDriver(nullptr);
        Input::Reset();
        gestures = nullptr;
        player.reset();
        player = std::make_unique<Player>();
        gestures = GameObject::Create("Touch")->AddComponent<Gestures>();
    }
    void TearDown() override {
        gestures = nullptr;
        player.reset();
        Input::SetDriver(nullptr);
        Input::Reset();
        Application::Configure(DeviceProfile{});
    }
    // Replays a recorded timeline (JSON lines) from the next frame on.
    void Replay(const std::string& lines) { Input::SetDriver(InputTimeline::Parse(lines)); }
    // Runs one frame; `dt` seconds of game time.
    void Frame() { player->Step(dt); }
    // A frame with the two fingers 0 and 1 at `p0` and `p1` (down on the first such frame).
    void Pair(Vector2 p0, Vector2 p1, bool down = false) {
        if (down) {
            Input::SimulateTouchDown(0, p0);
            Input::SimulateTouchDown(1, p1);
        } else {
            Input::SimulateTouchMove(0, p0);
            Input::SimulateTouchMove(1, p1);
        }
        Frame();
    }
    void Lift() {
        Input::SimulateTouchUp(0, {0, 0});
        Input::SimulateTouchUp(1, {0, 0});
        Frame();
        Frame();
    }
    LogCapture log;
    std::unique_ptr<Player> player;
    float dt = 0.25f;
    Ref<Gestures> gestures;
};

// A counter of callback calls.
struct Calls {
    int began = 0, ended = 0;
    void Watch(Gesture& g) {
        g.onBegan = [this] { ++began; };
        g.onEnded = [this] { ++ended; };
    }
};

TEST_F(GesturesTest, SlideReportsTheDragFromTheFourthOneTouchFrame) {
    gestures->slide = Ref<SlideGesture>(std::make_shared<SlideGesture>());
    Replay(R"(
{"frame": 1, "touch": "down", "id": 0, "x": 100, "y": 100}
{"frame": 2, "touch": "move", "id": 0, "x": 110, "y": 100}
{"frame": 3, "touch": "move", "id": 0, "x": 120, "y": 105}
{"frame": 4, "touch": "move", "id": 0, "x": 130, "y": 115}
{"frame": 5, "touch": "move", "id": 0, "x": 150, "y": 110}
{"frame": 7, "touch": "down", "id": 1, "x": 600, "y": 600}
{"frame": 8, "touch": "up", "id": 1, "x": 600, "y": 600}
{"frame": 10, "touch": "move", "id": 0, "x": 160, "y": 110}
{"frame": 13, "touch": "move", "id": 0, "x": 165, "y": 112}
{"frame": 14, "touch": "up", "id": 0, "x": 165, "y": 112}
)");
    struct Expect {
        int trigger;
        Vector2 delta;
    };
    const std::vector<Expect> frames = {
        {1, {0, 0}},                   // 1: down
        {2, {0, 0}},                   // 2-3: moving, not yet written
        {3, {0, 0}},   {4, {10, 10}},  // 4: the movement of the frame
        {5, {20, -5}},                 // 5
        {6, {0, 0}},                   // 6: held still
        {0, {0, 0}},                   // 7: a second finger resets the slide
        {0, {0, 0}},                   // 8: the second finger's ending frame still counts two
        {1, {0, 0}},                   // 9: back to one finger: the count starts again
        {2, {0, 0}},   {3, {0, 0}},   {4, {0, 0}},  // 10-12
        {5, {5, 2}},                                // 13
        {6, {0, 0}},                                // 14: lifting (still one touch, ending)
        {0, {0, 0}},                                // 15: no touch
    };
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Frame();
        EXPECT_EQ(gestures->slide->trigger, frames[i].trigger) << "frame " << i + 1;
        EXPECT_EQ(gestures->slide->delta, frames[i].delta) << "frame " << i + 1;
    }
}

TEST_F(GesturesTest, TheWebPlatformDropsJumpsOfTwoHundredPixels) {
    struct Case {
        RuntimePlatform platform;
        Vector2 afterJump;  // the slide's delta in the frame of the jump
        Vector2 lastPos;    // the last accepted movement at the end
    };
    const Case cases[] = {
        {RuntimePlatform::Android, {250, 0}, {0, 0}},
        {RuntimePlatform::WebBrowser, {10, 0}, {20, 5}},
    };
    for (const auto& c : cases) {
        DeviceProfile profile;
        profile.platform = c.platform;
        profile.screenWidth = 1440;
        Application::Configure(profile);
        Restart();
        gestures->slide = Ref<SlideGesture>(std::make_shared<SlideGesture>());
        Replay(R"(
{"frame": 1, "touch": "down", "x": 0, "y": 0}
{"frame": 5, "touch": "move", "x": 10, "y": 0}
{"frame": 6, "touch": "move", "x": 260, "y": 0}
{"frame": 7, "touch": "move", "x": 280, "y": 5}
{"frame": 8, "touch": "move", "x": 280, "y": 210}
)");
        for (int f = 1; f <= 5; ++f)
            Frame();
        EXPECT_EQ(gestures->slide->delta, Vector2(10, 0));
        Frame();
        EXPECT_EQ(gestures->slide->delta, c.afterJump) << PlatformName(c.platform);
        Frame();
        EXPECT_EQ(gestures->slide->delta, Vector2(20, 5));
        Frame();  // 200 pixels on y from the last accepted movement: dropped on the web
        EXPECT_EQ(gestures->slide->delta,
                  c.platform == RuntimePlatform::WebBrowser ? Vector2(20, 5) : Vector2(0, 205));
        EXPECT_EQ(gestures->lastPos, c.lastPos) << PlatformName(c.platform);
    }
}

TEST_F(GesturesTest, PressFiresAfterItsHoldTimeUnlessTheFingerWanders) {
    // Frames are 0.25 s apart: the finger lands in frame 1 (time 0); 1.5 s later is frame 7.
    struct Case {
        const char* name;
        float moveRadius;
        std::string timeline;
        int began, ended;
        bool triggered;
    };
    const Case cases[] = {
        {"held, then lifted", 50,
         R"({"frame": 1, "touch": "down", "x": 300, "y": 300}
            {"frame": 12, "touch": "up", "x": 300, "y": 300})",
         1, 1, true},
        {"lifted before the hold time", 50,
         R"({"frame": 1, "touch": "down", "x": 300, "y": 300}
            {"frame": 6, "touch": "up", "x": 300, "y": 300})",
         0, 0, false},
        {"wandered before recognition", 50,
         R"({"frame": 1, "touch": "down", "x": 300, "y": 300}
            {"frame": 3, "touch": "move", "x": 340, "y": 331}
            {"frame": 12, "touch": "up", "x": 340, "y": 331})",
         0, 0, false},
        {"wandered after recognition", 50,
         R"({"frame": 1, "touch": "down", "x": 300, "y": 300}
            {"frame": 9, "touch": "move", "x": 351, "y": 300}
            {"frame": 12, "touch": "up", "x": 351, "y": 300})",
         1, 1, true},
        {"within the radius", 50,
         R"({"frame": 1, "touch": "down", "x": 300, "y": 300}
            {"frame": 3, "touch": "move", "x": 330, "y": 340}
            {"frame": 12, "touch": "up", "x": 330, "y": 340})",
         1, 1, true},
        {"no radius", 0,
         R"({"frame": 1, "touch": "down", "x": 300, "y": 300}
            {"frame": 3, "touch": "move", "x": 900, "y": 300}
            {"frame": 12, "touch": "up", "x": 900, "y": 300})",
         1, 1, true},
    };
    for (const auto& c : cases) {
        Restart();
        auto press = Ref<PressGesture>(std::make_shared<PressGesture>());
        press->moveRadius = c.moveRadius;
        Calls calls;
        calls.Watch(*press);
        gestures->press = press;
        Replay(std::string(c.timeline));
        for (int f = 1; f <= 14; ++f) {
            Frame();
            if (f == 7 && c.began) {
                EXPECT_EQ(calls.began, 1) << c.name << ": fires at 1.5 s";
            }
        }
        EXPECT_EQ(calls.began, c.began) << c.name;
        EXPECT_EQ(calls.ended, c.ended) << c.name;
        EXPECT_EQ(press->triggered, c.triggered) << c.name;
        EXPECT_FALSE(press->started) << c.name;
        EXPECT_EQ(press->startPosition, Vector2(300, 300)) << c.name;
    }
}

TEST_F(GesturesTest, PinchCountsReferencePixelsOfTheFingerPair) {
    auto scale = Ref<ScaleGesture>(std::make_shared<ScaleGesture>());
    Calls calls;
    calls.Watch(*scale);
    gestures->scale = scale;

    // On a 1440-pixel screen the factor is 0.5: 20 pixels are 10 reference pixels, not more
    // than the threshold.
    Pair({500, 1000}, {900, 1000}, true);
    EXPECT_TRUE(scale->started);
    EXPECT_FLOAT_EQ(scale->r, 0.5f);
    EXPECT_FLOAT_EQ(scale->startDistance, 400);
    EXPECT_EQ(gestures->position1, Vector2(900, 1000));
    Pair({500, 1000}, {920, 1000});
    EXPECT_FALSE(scale->triggered);
    EXPECT_EQ(scale->delta, 0);
    // Lifting ends the pinch even though it was never recognised.
    Lift();
    EXPECT_EQ(calls.ended, 1);
    EXPECT_FALSE(scale->started);

    Pair({500, 1000}, {900, 1000}, true);
    Pair({500, 1000}, {922, 1000});
    EXPECT_TRUE(scale->triggered);
    EXPECT_FLOAT_EQ(scale->delta, 11);
    EXPECT_EQ(calls.began, 1);
    Pair({520, 1000}, {880, 1000});  // fingers closer than at the start
    EXPECT_FLOAT_EQ(scale->delta, -20);
    EXPECT_EQ(calls.began, 1);
    Lift();
    EXPECT_EQ(scale->delta, 0);
    EXPECT_EQ(calls.ended, 2);
}

TEST_F(GesturesTest, TwirlRecognisedAtSixDegreesReportsSixThenIncrements) {
    auto twirl = Ref<TwirlGesture>(std::make_shared<TwirlGesture>());
    Calls calls;
    calls.Watch(*twirl);
    gestures->twirl = twirl;
    // The pair turns about (700, 1200); the angle of position0 − position1 is `degrees`.
    auto turn = [&](float degrees, bool down = false) {
        const float a = degrees / 57.29578f;
        const Vector2 arm{200 * std::cos(a), 200 * std::sin(a)};
        Pair(Vector2{700, 1200} + arm, Vector2{700, 1200} - arm, down);
    };
    turn(30, true);
    EXPECT_NEAR(twirl->startAngle, 30, 1e-3);
    turn(34);
    EXPECT_FALSE(twirl->triggered);
    EXPECT_EQ(twirl->delta, 0);
    turn(36);
    EXPECT_TRUE(twirl->triggered);
    EXPECT_EQ(calls.began, 1);
    EXPECT_NEAR(twirl->delta, 6, 1e-3);
    turn(40);
    EXPECT_NEAR(twirl->delta, 4, 1e-3);
    EXPECT_NEAR(twirl->value, 10, 1e-3);
    turn(39);
    EXPECT_NEAR(twirl->delta, -1, 1e-3);
    Lift();
    EXPECT_EQ(twirl->delta, 0);
    EXPECT_EQ(calls.ended, 1);

    // An `onBegan` that clears `triggered` refuses the twirl for that move.
    twirl->onBegan = [&] {
        ++calls.began;
        twirl->triggered = false;
    };
    turn(0, true);
    turn(8);
    EXPECT_FALSE(twirl->triggered);
    EXPECT_EQ(twirl->delta, 0);
    EXPECT_EQ(calls.began, 2);
}

TEST_F(GesturesTest, APairThatChangesFingersStartsOver) {
    auto scale = Ref<ScaleGesture>(std::make_shared<ScaleGesture>());
    Calls calls;
    calls.Watch(*scale);
    gestures->scale = scale;
    Pair({0, 0}, {100, 0}, true);
    // Three fingers: the pair is gone.
    Input::SimulateTouchDown(2, {50, 50});
    Frame();
    EXPECT_FALSE(scale->started);
    EXPECT_EQ(calls.ended, 1);
    // Finger 0 lifts: fingers 1 and 2 make a new pair once the lifted one has left.
    Input::SimulateTouchUp(0, {0, 0});
    Frame();
    EXPECT_FALSE(scale->started);
    Frame();
    EXPECT_TRUE(scale->started);
    EXPECT_FLOAT_EQ(scale->startDistance, std::hypot(50.0f, 50.0f));
}

}  // namespace
