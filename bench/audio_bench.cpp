// The mixer and the spectrum analysis next to their plain references: 32 playing sources mixed
// for one second of audio through the frame loop, next to a plain float loop adding the same
// clips into a stereo bus; a 1024-value spectrum of a source, next to KissFFT called directly
// on as many samples.

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/engine.h"

namespace {

constexpr int kSources = 32;

// One second of a mono 48 kHz clip: a tone that differs per source.
std::vector<float> Tone(int index) {
    std::vector<float> data(Audio::kSampleRate);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = 0.25f * std::sin(static_cast<float>(i) * 0.01f * static_cast<float>(index + 1));
    return data;
}

Engine::Ref<Engine::AudioSource> Source(int index) {
    auto source = Engine::GameObject::Create("Source")->AddComponent<Engine::AudioSource>();
    source->SetClip(Engine::Ref<Engine::AudioClip>(
        std::make_shared<Engine::AudioClip>("tone", 1, Audio::kSampleRate, Tone(index))));
    source->loop = true;
    source->SetVolume(0.5f);
    source->Play();
    return source;
}

void MixThirtyTwoSources(benchmark::State& state) {
    Engine::Player player;
    std::vector<Engine::Ref<Engine::AudioSource>> sources;
    for (int i = 0; i < kSources; ++i)
        sources.push_back(Source(i));
    player.Step(1.0f / 60);
    for (auto _ : state)
        player.StepFrames(60, 1.0f / 60);  // one second of audio
    state.SetItemsProcessed(state.iterations() * kSources * Audio::kSampleRate);
}
BENCHMARK(MixThirtyTwoSources)->Unit(benchmark::kMillisecond);

void PlainFloatMixLoop(benchmark::State& state) {
    std::vector<std::vector<float>> clips;
    for (int i = 0; i < kSources; ++i)
        clips.push_back(Tone(i));
    std::vector<float> bus(static_cast<std::size_t>(Audio::kSampleRate) * 2);
    for (auto _ : state) {
        std::fill(bus.begin(), bus.end(), 0.0f);
        for (const auto& clip : clips) {
            for (std::size_t i = 0; i < clip.size(); ++i) {
                const float s = clip[i] * 0.5f;
                bus[2 * i] += s;
                bus[2 * i + 1] += s;
            }
        }
        benchmark::DoNotOptimize(bus.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSources * Audio::kSampleRate);
}
BENCHMARK(PlainFloatMixLoop)->Unit(benchmark::kMillisecond);

void SpectrumOf1024(benchmark::State& state) {
    Engine::Player player;
    auto source = Source(3);
    player.StepFrames(6, 1.0f / 60);
    std::vector<float> spectrum(1024);
    for (auto _ : state) {
        source->GetSpectrumData(spectrum, 0, Audio::FFTWindow::BlackmanHarris);
        benchmark::DoNotOptimize(spectrum.data());
    }
}
BENCHMARK(SpectrumOf1024);

void KissFftDirect(benchmark::State& state) {
    const std::vector<float> tone = Tone(3);
    std::vector<float> input(tone.begin(), tone.begin() + 2048);
    std::vector<kiss_fft_cpx> output(1025);
    kiss_fftr_cfg cfg = kiss_fftr_alloc(2048, 0, nullptr, nullptr);
    for (auto _ : state) {
        kiss_fftr(cfg, input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    kiss_fftr_free(cfg);
}
BENCHMARK(KissFftDirect);

}  // namespace

BENCHMARK_MAIN();
