// The mixer on the frame loop, its outputs (WAV file, sound device) and the spectrum analysis.

#include "platform/audio/mixer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/temp_folder.h"
#include "platform/audio/outputs.h"
#include "platform/audio/spectrum.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/engine.h"

namespace {

using namespace Audio;

// Adds a constant level per channel and counts the frames it was asked for.
struct Level : MixerInput {
    float left = 0, right = 0;
    long long frames = 0;
    std::function<void()> during;
    void Mix(float* out, int n) override {
        for (int i = 0; i < n; ++i) {
            out[2 * i] += left;
            out[2 * i + 1] += right;
        }
        frames += n;
        if (during) during();
    }
};

// Keeps every frame the mixer writes.
struct Capture : Output {
    std::vector<float> samples;
    void Write(const float* s, int frames) override {
        samples.insert(samples.end(), s, s + static_cast<std::ptrdiff_t>(frames) * kChannels);
    }
};

TEST(Mixer, FramesFollowTheUnscaledFrameTimeExactlyAndTheBusIsLimited) {
    auto capture = std::make_shared<Capture>();
    Mixer::SetOutput(capture);
    {
        Engine::Player player;
        Level a, b;
        a.left = 0.75f;
        b.left = 0.5f;  // together over full scale: limited to 1
        b.right = -0.25f;
        Mixer::Add(&a);
        Mixer::Add(&b);
        Mixer::Add(&a);  // once only
        EXPECT_EQ(Mixer::inputCount(), 2);

        Engine::Time::SetTimeScale(0);  // the game clock does not hold the sound
        player.StepFrames(60, 1.0f / 60);
        EXPECT_EQ(a.frames, 48000);
        player.StepFrames(3, 0.01f);  // 480 frames each
        EXPECT_EQ(a.frames, 48000 + 3 * 480);
        ASSERT_EQ(capture->samples.size(), static_cast<std::size_t>(a.frames) * 2);
        EXPECT_EQ(capture->samples[0], 1.0f);
        EXPECT_EQ(capture->samples[1], -0.25f);

        // An input that takes itself and another out while the mix runs.
        a.during = [&] {
            Mixer::Remove(&a);
            Mixer::Remove(&b);
        };
        player.Step(0.01f);
        EXPECT_EQ(b.frames, a.frames - 480);  // b had been passed over within this pass
        EXPECT_EQ(Mixer::inputCount(), 0);
        Engine::Time::SetTimeScale(1);
    }
    // A new player starts with an empty mix.
    Engine::Player next;
    EXPECT_EQ(Mixer::inputCount(), 0);
    Mixer::SetOutput(nullptr);
}

TEST(Mixer, WavFileHoldsTheMixAndStaysCompleteAfterEachWrite) {
    Corvane::Testing::TempFolder folder;
    const auto path = (folder.Path() / "mix.wav").string();
    auto wav = std::make_shared<WavFileOutput>(path);
    std::vector<float> block;
    for (int i = 0; i < 100; ++i) {
        block.push_back(i / 100.0f);
        block.push_back(-i / 100.0f);
    }
    wav->Write(block.data(), 100);
    wav->Write(block.data(), 50);
    EXPECT_EQ(wav->frames(), 150);

    // Read while the file is still open: the header already counts every frame.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto clip = Engine::AudioClip::Decode("mix", bytes);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), kSampleRate);
    ASSERT_EQ(clip->samples(), 150);
    EXPECT_FLOAT_EQ(clip->data()[2 * 42], 0.42f);
    EXPECT_FLOAT_EQ(clip->data()[2 * 142 + 1], -0.42f);

    EXPECT_THROW(WavFileOutput((folder.Path() / "missing" / "x.wav").string()), Engine::IOError);
}

TEST(Mixer, DeviceOutputQueuesOnADeviceAndNamesTheReasonWithoutOne) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        DeviceOutput device;
        std::vector<float> block(2 * 480, 0.1f);
        device.Write(block.data(), 480);
        EXPECT_EQ(device.frames(), 480);
        // Far ahead of the device: blocks are dropped instead of piling up.
        for (int i = 0; i < 100; ++i)
            device.Write(block.data(), 480);
        EXPECT_LT(device.frames(), 100 * 480);
    }
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_THROW(DeviceOutput(), Engine::InvalidOperationError);
    ::unsetenv("SDL_AUDIODRIVER");
}

TEST(Spectrum, SizesOutsideThePowersOfTwoFrom64To8192AreRefused) {
    for (int ok : {64, 128, 1024, 8192})
        EXPECT_NO_THROW(CheckSpectrumSize(ok)) << ok;
    for (int bad : {0, 32, 63, 100, 1000, 16384, -64})
        EXPECT_THROW(CheckSpectrumSize(bad), Engine::ArgumentError) << bad;
    std::vector<float> signal(100), spectrum(64);
    EXPECT_THROW(ComputeSpectrum(signal, FFTWindow::Hann, spectrum), Engine::ArgumentError);
}

TEST(Spectrum, LevelsAreNormalisedByTheWindowForEveryWindow) {
    // A constant 0.5 plus a sine of amplitude 0.4 centred on value 20 of 256.
    constexpr int kSize = 256;
    std::vector<float> signal(3 * kSize);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] =
            0.5f + 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 20 *
                                                      static_cast<double>(i) / (2 * kSize)));
    for (auto window : {FFTWindow::Rectangular, FFTWindow::Triangle, FFTWindow::Hamming,
                        FFTWindow::Hann, FFTWindow::Blackman, FFTWindow::BlackmanHarris}) {
        std::vector<float> spectrum(kSize);
        ComputeSpectrum(signal, window, spectrum);
        SCOPED_TRACE(static_cast<int>(window));
        EXPECT_NEAR(spectrum[0], 0.5f, 0.01f);
        EXPECT_NEAR(spectrum[20], 0.2f, 0.01f);
        EXPECT_LT(spectrum[100], 0.01f);
    }
}

}  // namespace
