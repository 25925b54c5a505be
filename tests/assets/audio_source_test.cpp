// The audio source: playback position, looping, pausing and its template fields.

#include "platform/engine/assets/audio_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/engine/assets/component_registry.h"
#include "platform/engine/engine.h"

namespace {

using namespace Engine;

// A mono clip of `seconds` at 100 samples per second.
Ref<AudioClip> Clip(float seconds) {
    return Ref<AudioClip>(std::make_shared<AudioClip>(
        "tone", 1, 100, std::vector<float>(static_cast<std::size_t>(seconds * 100), 0.5f)));
}

TEST(AudioSource, PlaysOnAwakeAdvancesOnRealTimeAndStopsOrLoopsAtTheEnd) {
    Player player;
    auto go = GameObject::Create("Speaker");
    go->SetActive(false);
    auto source = go->AddComponent<AudioSource>();
    source->SetClip(Clip(1.0f));
    go->SetActive(true);  // first enabled: plays on awake
    EXPECT_TRUE(source->isPlaying());

    // The game clock does not hold the sound.
    Time::SetTimeScale(0);
    player.StepFrames(5, 0.1f);
    EXPECT_NEAR(source->time(), 0.5f, 1e-4);
    Time::SetTimeScale(1);

    source->Pause();
    player.StepFrames(3, 0.1f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.5f, 1e-4);
    source->UnPause();
    player.StepFrames(6, 0.1f);  // past the end: stopped and rewound
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->time(), 0.0f);

    source->loop = true;
    source->pitch = 2.0f;
    source->Play();
    player.StepFrames(6, 0.1f);  // 1.2 s of a 1 s clip
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.2f, 1e-4);

    // A new clip stops the old one; a disabled source falls silent.
    source->SetClip(Clip(2.0f));
    EXPECT_FALSE(source->isPlaying());
    source->Play();
    source->SetEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    source->SetEnabled(true);  // only the first enable plays on awake
    EXPECT_FALSE(source->isPlaying());
}

TEST(AudioSource, SettingsStayInRangeAndTemplatesSetThem) {
    Player player;
    auto go = GameObject::Create("Speaker");
    auto source = ComponentRegistry::Create("AudioSource", *go);
    auto* s = dynamic_cast<AudioSource*>(source.get());
    ASSERT_NE(s, nullptr);
    s->SetVolume(3.0f);
    EXPECT_EQ(s->volume(), 1.0f);
    s->SetVolume(-1.0f);
    EXPECT_EQ(s->volume(), 0.0f);
    s->Play();  // no clip: nothing
    EXPECT_FALSE(s->isPlaying());

    FieldValue half;
    half.kind = FieldValue::Kind::Number;
    half.number = 0.5;
    EXPECT_TRUE(ComponentRegistry::SetField("AudioSource", *s, "volume", half));
    EXPECT_EQ(s->volume(), 0.5f);
    FieldValue clip;
    clip.kind = FieldValue::Kind::Reference;
    clip.reference = RefCast<Object>(Clip(1.0f));
    EXPECT_TRUE(ComponentRegistry::SetField("AudioSource", *s, "clip", clip));
    ASSERT_TRUE(s->clip());
    s->SetTime(5.0f);
    EXPECT_EQ(s->time(), 1.0f);  // clamped to the clip's length
}

// A clip of `seconds` at `rate` Hz whose every sample is `level` (mono) or (level, -level).
Ref<AudioClip> Flat(float level, float seconds, int rate = 48000, int channels = 1) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> data;
    for (std::size_t i = 0; i < frames; ++i) {
        data.push_back(level);
        if (channels == 2) data.push_back(-level);
    }
    return Ref<AudioClip>(std::make_shared<AudioClip>("flat", channels, rate, std::move(data)));
}

// The last output sample of `source` on `channel`.
float LastOutput(const AudioSource& source, int channel = 0) {
    float s = 0;
    source.GetOutputData(std::span<float>(&s, 1), channel);
    return s;
}

// A playing source on a new object.
Ref<AudioSource> Speaker(Ref<AudioClip> clip) {
    auto go = GameObject::Create("Speaker");
    auto source = go->AddComponent<AudioSource>();
    source->SetClip(std::move(clip));
    source->Play();
    return source;
}

TEST(AudioSource, MixesTheClipResampledAtVolumeAndSpreadsAVolumeChangeOverTheFrame) {
    Player player;
    // 0.5 s of a stereo clip at 24 kHz lasts 0.5 s at the mix rate.
    auto source = Speaker(Flat(0.8f, 0.5f, 24000, 2));
    source->SetVolume(0.5f);
    player.Step(0.25f);
    EXPECT_NEAR(source->time(), 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(LastOutput(*source, 0), 0.4f);
    EXPECT_FLOAT_EQ(LastOutput(*source, 1), -0.4f);

    source->SetVolume(1.0f);  // heard as a ramp from 0.5 to 1 across the next frame
    player.Step(0.01f);
    std::vector<float> frame(480);
    source->GetOutputData(frame, 0);
    EXPECT_NEAR(frame[0], 0.4f, 0.001f);
    EXPECT_NEAR(frame[239], 0.6f, 0.001f);
    EXPECT_FLOAT_EQ(frame[479], 0.8f);

    source->mute = true;  // silent, position goes on
    player.Step(0.1f);
    EXPECT_EQ(LastOutput(*source), 0.0f);
    EXPECT_NEAR(source->time(), 0.36f, 1e-4);
    player.Step(0.2f);
    EXPECT_FALSE(source->isPlaying());
}

TEST(AudioSource, OneShotsOverlayEachOtherAndTheClipUntilTheirEndOrStop) {
    Player player;
    auto source = Speaker(Flat(0.1f, 10.0f));
    source->loop = true;
    source->SetVolume(0.5f);
    player.Step(0.01f);
    EXPECT_FLOAT_EQ(LastOutput(*source), 0.05f);

    auto shot = Flat(0.2f, 0.1f);
    source->PlayOneShot(shot);
    player.Step(0.05f);
    source->PlayOneShot(shot, 2.0f);
    player.Step(0.02f);
    EXPECT_FLOAT_EQ(LastOutput(*source), 0.05f + 0.1f + 0.2f);
    player.Step(0.04f);  // the first shot has ended
    EXPECT_FLOAT_EQ(LastOutput(*source), 0.05f + 0.2f);
    player.Step(0.1f);
    EXPECT_FLOAT_EQ(LastOutput(*source), 0.05f);

    // One-shots alone keep the source playing; Stop ends them with the clip.
    source->Stop();
    source->PlayOneShot(shot);
    EXPECT_TRUE(source->isPlaying());
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    player.Step(0.01f);
    EXPECT_EQ(LastOutput(*source), 0.0f);

    source->SetEnabled(false);  // not mixed while disabled: no one-shot waits for it
    source->PlayOneShot(shot);
    EXPECT_FALSE(source->isPlaying());
}

// The kept output is rebuilt from a log of the mixes when a read comes after mixes nobody read,
// and copied from the mix while reads go on. A source read every frame and its twin read only
// now and then (the copy stopped and stale in between) must read exactly the same, through
// ramps, pitch changes, one-shots, pauses, silence and a frame longer than the kept output.
TEST(AudioSource, OutputReadNowAndThenMatchesOutputReadEveryFrame) {
    Player player;
    std::vector<float> tone(30000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * std::sin(static_cast<float>(i) * 0.013f);
    auto clip = Ref<AudioClip>(std::make_shared<AudioClip>("tone", 1, 44100, tone));
    auto shot = Flat(0.2f, 0.05f, 48000, 2);
    auto watched = Speaker(clip);
    auto twin = Speaker(clip);
    std::vector<float> a(AudioSource::kHistoryFrames), b(a.size());
    auto compare = [&](int frame) {
        for (int channel : {0, 1}) {
            watched->GetOutputData(a, channel);
            twin->GetOutputData(b, channel);
            ASSERT_EQ(a, b) << "frame " << frame << " channel " << channel;
        }
    };
    for (int frame = 0; frame < 60; ++frame) {
        for (auto* s : {watched.get(), twin.get()}) {
            switch (frame) {
                case 3:
                    s->SetVolume(0.4f);
                    break;
                case 5:
                    s->pitch = 1.5f;
                    break;
                case 8:
                    s->PlayOneShot(shot, 0.7f);
                    break;
                case 12:
                    s->loop = true;
                    break;
                case 15:
                    s->Pause();
                    break;
                case 20:
                    s->UnPause();
                    break;
                case 22:
                    s->pitch = 44100.0f / 48000;
                    break;
                case 30:
                    s->Stop();
                    break;
                case 45:
                    s->Play();
                    break;
                default:
                    break;
            }
        }
        player.Step(frame == 40 ? 0.5f : 1.0f / 60);  // 24000 frames: more than is kept
        float sample = 0;
        watched->GetOutputData(std::span<float>(&sample, 1), 0);
        if (frame % 7 == 1 || frame == 59) compare(frame);
    }
}

TEST(AudioSource, SpectrumOfASineClipPeaksInItsBinForEveryWindow) {
    Player player;
    // Value 37 of a 512-value spectrum is 37 × 48000 / 1024 Hz.
    constexpr int kSize = 512;
    constexpr int kBin = 37;
    std::vector<float> data(48000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * kBin *
                                                     static_cast<double>(i) / (2 * kSize)));
    auto source = Speaker(Ref<AudioClip>(std::make_shared<AudioClip>("sine", 1, 48000, data)));
    player.StepFrames(6, 1.0f / 60);
    std::vector<float> spectrum(kSize);
    for (auto window :
         {Audio::FFTWindow::Rectangular, Audio::FFTWindow::Triangle, Audio::FFTWindow::Hamming,
          Audio::FFTWindow::Hann, Audio::FFTWindow::Blackman, Audio::FFTWindow::BlackmanHarris}) {
        SCOPED_TRACE(static_cast<int>(window));
        for (int channel : {0, 1}) {
            source->GetSpectrumData(spectrum, channel, window);
            auto peak = std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin();
            EXPECT_EQ(peak, kBin);
            EXPECT_NEAR(spectrum[kBin], 0.25f, 0.01f);
        }
    }
    std::vector<float> odd(100);
    EXPECT_THROW(source->GetSpectrumData(odd, 0, Audio::FFTWindow::Hann), ArgumentError);
    EXPECT_THROW(source->GetSpectrumData(spectrum, 2, Audio::FFTWindow::Hann), ArgumentError);
}

}  // namespace
