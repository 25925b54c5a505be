// Audio sources, the audio player, the audio visualisation and the frame-rate display driven by
// real Lua.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/lua_fixture.h"
#include "corvane/display/audio_display_bindings.h"
#include "corvane/support/audio_player_bindings.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/script/engine_bindings.h"

namespace {

// Gives each test an object Speaker whose source holds a known clip, so that the expected levels
// can be worked out by hand.
class AudioBindingsTest : public AppTesting::LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        Script::BindAssets(domain);
        Corvane::Support::BindAudioPlayer(domain);
        Corvane::Render::BindAudioDisplays(domain);
        // Clips reach scripts as assets; here one waits on a source of the scene.
        auto speaker = Engine::GameObject::Create("Speaker");
        auto source = speaker->AddComponent<Engine::AudioSource>();
        // Otherwise the source could start by itself and add to the levels the tests measure.
        source->playOnAwake = false;
        // One channel at 48000 samples per second and 48000 samples make one second of sound, with
        // each sample at 0.1. A constant level makes sums easy to read.
        source->SetClip(Engine::Ref<Engine::AudioClip>(std::make_shared<Engine::AudioClip>(
            "level", 1, 48000, std::vector<float>(48000, 0.1f))));
    }
};

// A single script sets up the player, the frame-rate display and the visualisation; the frames are
// stepped afterwards, and the checks then read what each of them produced.
TEST_F(AudioBindingsTest, ScriptsPlayOverlayAnalyseAndShowTheFrameRate) {
    domain.Run(R"lua(
        speaker = Engine.GameObject.Find("/Speaker")
        source = speaker:GetComponent(Engine.AudioSource)
        music = speaker:AddComponent(Corvane.Support.AudioPlayer)
        music.tweenEase = "OutQuad"
        music.tweenDuration = 0
        music.oneShot = true
        music.volume = 0.5
        music:Play(source.clip)
        music:Play()
        source:PlayOneShot(source.clip)

        label = Engine.GameObject.Create("Label")
        text = label:AddComponent(Engine.Text)
        meter = Engine.GameObject.Create("Meter"):AddComponent(Corvane.Support.FPS)
        meter.target = label
        readings = 0
        meter.updateAction = function(r) readings = readings + 1; text.text = "rate " .. r end
        meter:SetDebugTextFormat("{0}")

        viz = speaker:AddComponent(Corvane.Render.AudioVisualization)
        viz.audioSource = source
        viz.dish = Engine.GameObject.Create("Dish").transform
        viz.dishCopy = Engine.GameObject.Create("Ghost").transform
        viz.food = Engine.GameObject.Create("Food").transform
    )lua");
    EXPECT_EQ(Eval("music.tweenEase"), "OutQuad");
    EXPECT_EQ(Eval("music.IsPlaying"), "true");
    // Real time as exact as the steps: a reading once 0.5 s have passed.
    player.SetRealtimeClock([] { return Engine::Time::frameCount() / 60.0; });
    // 31 steps of 1/60 s come to about 0.517 s: enough for the first reading at 0.5 s and too
    // short for a second one. The clip, one second long, is still sounding.
    player.StepFrames(31, 1.0f / 60);
    // The clip's samples are 0.1, so a reading of 0.200 shows that overlapping plays are added
    // together. The index 4 picks the last of the four samples asked for.
    EXPECT_EQ(Eval("string.format('%.3f', source:GetOutputData(4, 0)[4])"), "0.200");
    // The result has as many values as were requested. Channel 1 is accepted although the clip has
    // one channel; channel 2 is refused further down.
    EXPECT_EQ(Eval("#source:GetSpectrumData(64, 1, Engine.FFTWindow.Hann)"), "64");
    EXPECT_EQ(Eval("string.format('%.2f', viz.preSpectrum)"), "0.20");
    // The display hands its callback a text made with the format set above, here the bare number
    // with two decimals, and the script puts "rate " in front.
    EXPECT_EQ(Eval("text.text"), "rate 60.00");
    EXPECT_EQ(Eval("readings"), "1");

    // Each pair is a faulty call and a part of the message it must raise: a size that is no power
    // of two, a channel out of range and an unknown ease name.
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"source:GetSpectrumData(100, 0)", "power of two"},
             {"source:GetSpectrumData(64, 2)", "channel must be 0"},
             {"music.tweenEase = 'Wobbly'", "unknown ease"}}) {
        // The try block is inside the loop, so one call that fails to raise does not hide the
        // results of the others.
        try {
            domain.Run(code);
            ADD_FAILURE() << code;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// Here the player keeps its default fade, where the other test sets the fade's duration to 0. The
// fade is stored in a global right after Play, while it is still running.
TEST_F(AudioBindingsTest, PlayersAndDisplaysAreComponentsWithTheirFadesAndCallbacks) {
    domain.Run(R"lua(
        speaker = Engine.GameObject.Find("/Speaker")
        source = speaker:GetComponent(Engine.AudioSource)
        music = speaker:AddComponent(Corvane.Support.AudioPlayer)
        music:Play(source.clip)
        fade = music.tweener
        viz = speaker:AddComponent(Corvane.Render.AudioVisualization)
        meter = speaker:AddComponent(Corvane.Support.FPS)
        readings = 0
        show = function(r) readings = readings + 1 end
        meter.updateAction = show
        meter:SetDebugTextFormat("{0}")
        meter.enabled = false
    )lua");
    // The fade in progress, and the components' object.
    EXPECT_EQ(Eval("fade.isPlaying and fade.duration"), "0.5");
    // One expression covers three rules: the player knows its object, the visualisation shares
    // that object's transform, and a component finds its sibling by type.
    EXPECT_EQ(Eval("music.gameObject == speaker and viz.transform == speaker.transform and "
                   "meter:GetComponent(Corvane.Support.AudioPlayer) == music"),
              "true");
    // The callback reads back as the function the scripts set.
    EXPECT_EQ(Eval("meter.updateAction == show"), "true");
    // 40 steps of 1/60 s are about 0.667 s, longer than the 0.5 s fade and than the display's
    // interval. An enabled display would have given a reading by now.
    player.StepFrames(40, 1.0f / 60);  // a disabled display measures nothing
    EXPECT_EQ(Eval("readings"), "0");
    EXPECT_EQ(Eval("music.tweener"), "nil");  // the fade finished and was forgotten
    // Assigning nil removes the callback, and the property then reads as nil instead of an empty
    // function.
    domain.Run("meter.updateAction = nil");
    EXPECT_EQ(Eval("meter.updateAction"), "nil");

    // A completion without an audio clip empties the clip and fades the sound out.
    domain.Run("music:OnCompleted(nil)");
    EXPECT_EQ(Eval("music.clip"), "nil");
    // A new fade is running, although the earlier one had already been dropped.
    EXPECT_EQ(Eval("music.tweener.isPlaying"), "true");
    // No frame is stepped between Stop and the check, so the fade has to be dropped within the
    // call itself.
    domain.Run("music:Stop()");
    EXPECT_EQ(Eval("music.tweener"), "nil");

    // The analysis window by name or number; nothing else.
    EXPECT_EQ(Eval("#source:GetSpectrumData(64, 0, 'Blackman') .. ' ' .. "
                   "#source:GetSpectrumData(64, 0, 3) .. ' ' .. Engine.FFTWindow.Hann"),
              "64 64 Hann");
    // The numbers are checked against the enumeration: 3 was accepted above, 6 is refused, and the
    // message names both the value and the type.
    try {
        domain.Run("source:GetSpectrumData(64, 0, 6)");
        ADD_FAILURE() << "6 is no window";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("6 is not a value of Engine.FFTWindow"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
