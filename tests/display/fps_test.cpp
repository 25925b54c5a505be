// The frame-rate display on deterministic frames, with an injected real clock: the rate is
// frames over real time, not over the frames' steps.

#include "corvane/display/fps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/assets/text_element.h"
#include "platform/engine/engine.h"

namespace {

using Corvane::Support::FPS;
using Engine::Ref;

class FpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Real time runs as fast as the steps unless a test says otherwise.
        player.SetRealtimeClock([this] { return Engine::Time::frameCount() * secondsPerFrame; });
        label = Engine::GameObject::Create("Label");
        text = label->AddComponent<Engine::Text>();
    }

    Ref<FPS> AddFps() { return Engine::GameObject::Create("Meter")->AddComponent<FPS>(); }

    Engine::Player player;
    double secondsPerFrame = 1.0 / 60;
    Ref<Engine::GameObject> label;
    Ref<Engine::Text> text;
};

TEST_F(FpsTest, ReportsSixtyEveryHalfSecondWithDeviceAndSystemInTheText) {
    auto fps = AddFps();
    fps->target = label;
    std::vector<std::string> readings;
    player.StepFrames(29, 1.0f / 60);  // the component starts on the first frame
    EXPECT_EQ(fps->GetFPS(), 0.0f);
    player.StepFrames(71, 1.0f / 60);  // 100 frames: three intervals
    EXPECT_NEAR(fps->GetFPS(), 60.0f, 0.01f);
    EXPECT_EQ(text->text, Engine::SystemInfo::deviceModel() + "\n" +
                              Engine::SystemInfo::operatingSystem() + "\nFPS 60.00");

    // A callback of the scripts' own receives each reading and is kept by a new format.
    auto recorded = AddFps();
    recorded->target = label;
    recorded->updateAction = [&](const std::string& r) { readings.push_back(r); };
    recorded->SetDebugTextFormat("{0} fps {x}");
    recorded->SetDebugTextFormat("{0}/{0}");
    player.StepFrames(60, 1.0f / 60);
    // Its first interval ran from the application's start: one frame over 101/60 s.
    ASSERT_GE(readings.size(), 2u);
    EXPECT_EQ(readings.front(), "0.59/0.59");
    EXPECT_EQ(readings.back(), "60.00/60.00");
}

TEST_F(FpsTest, RateIsFramesOverRealTimeWhateverTheStepsSay) {
    // Game frames of 1/60 s that really take 1/24 s each read 24, and the reading follows the
    // real cost when it changes.
    secondsPerFrame = 1.0 / 24;
    auto fps = AddFps();
    fps->target = label;
    fps->SetDebugTextFormat("{0}");
    player.StepFrames(48, 1.0f / 60);
    EXPECT_EQ(text->text, "24.00");
    EXPECT_NEAR(fps->GetFPS(), 24.0f, 0.01f);
}

TEST_F(FpsTest, InactiveTargetShowsNothingUntilAFormatActivatesIt) {
    label->SetActive(false);
    auto fps = AddFps();
    fps->target = label;
    player.StepFrames(40, 1.0f / 60);
    EXPECT_FALSE(fps->textFormat());
    EXPECT_EQ(text->text, "");
    EXPECT_NEAR(fps->GetFPS(), 60.0f, 0.01f);  // measured all the same

    fps->SetDebugTextFormat("{0}");
    EXPECT_TRUE(label->activeSelf());
    player.StepFrames(30, 1.0f / 60);
    EXPECT_EQ(text->text, "60.00");
    fps->SetDebugTextFormat(std::nullopt);  // no format: readings stop
    text->text = "kept";
    player.StepFrames(30, 1.0f / 60);
    EXPECT_EQ(text->text, "kept");
}

}  // namespace
