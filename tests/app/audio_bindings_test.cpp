// Audio sources, the audio player, the audio visualisation and the frame-rate display driven by
// real Lua.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/lua_fixture.h"
#include "corvane/render/audio_display_bindings.h"
#include "corvane/support/audio_player_bindings.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/script/engine_bindings.h"

namespace {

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
        source->playOnAwake = false;
        source->SetClip(Engine::Ref<Engine::AudioClip>(std::make_shared<Engine::AudioClip>(
            "level", 1, 48000, std::vector<float>(48000, 0.1f))));
    }
};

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
    player.StepFrames(31, 1.0f / 60);
    EXPECT_EQ(Eval("string.format('%.3f', source:GetOutputData(4, 0)[4])"), "0.200");
    EXPECT_EQ(Eval("#source:GetSpectrumData(64, 1, Engine.FFTWindow.Hann)"), "64");
    EXPECT_EQ(Eval("string.format('%.2f', viz.preSpectrum)"), "0.20");
    EXPECT_EQ(Eval("text.text"), "rate 60.00");
    EXPECT_EQ(Eval("readings"), "1");

    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"source:GetSpectrumData(100, 0)", "power of two"},
             {"source:GetSpectrumData(64, 2)", "channel must be 0"},
             {"music.tweenEase = 'Wobbly'", "unknown ease"}}) {
        try {
            domain.Run(code);
            ADD_FAILURE() << code;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
