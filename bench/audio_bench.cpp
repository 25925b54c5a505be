// The mixer and the spectrum analysis next to their plain references.
//
// Mix: N playing sources (8, 32, 128) mixed for one second of audio (60 frames) through the
// frame loop, next to a plain float loop adding the same clips at the same volume into a stereo
// bus and limiting it to [-1, 1], as the mixer's bus is.
//
// Spectrum: a spectrum of N values (256, 1024, 4096) of a playing source, next to the same steps
// done directly: the last 2N samples copied out, the Blackman-Harris window applied (its
// coefficients computed once, as the host keeps them), KissFFT, and the scaled magnitudes.

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/engine.h"
#include "support/pair.h"

namespace {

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

struct Mix {
    Engine::Player player;
    std::vector<Engine::Ref<Engine::AudioSource>> sources;
    std::vector<std::vector<float>> clips;
    std::vector<float> bus = std::vector<float>(static_cast<std::size_t>(Audio::kSampleRate) * 2);

    explicit Mix(int voices) {
        for (int i = 0; i < voices; ++i) {
            sources.push_back(Source(i));
            clips.push_back(Tone(i));
        }
        player.Step(1.0f / 60);
    }
    ~Mix() {
        for (auto& s : sources)
            Engine::Object::DestroyImmediate(s->gameObject()->shared_from_this());
    }
    void Plain() {
        std::fill(bus.begin(), bus.end(), 0.0f);
        for (const auto& clip : clips) {
            for (std::size_t i = 0; i < clip.size(); ++i) {
                const float s = clip[i] * 0.5f;
                bus[2 * i] += s;
                bus[2 * i + 1] += s;
            }
        }
        for (float& s : bus)
            s = std::clamp(s, -1.0f, 1.0f);
        benchmark::DoNotOptimize(bus.data());
        benchmark::ClobberMemory();
    }
};

// The four-term Blackman-Harris window of `m` samples, and its sum (the magnitude's scale).
std::vector<float> BlackmanHarris(int m) {
    std::vector<float> w(static_cast<std::size_t>(m) + 1);
    double sum = 0;
    for (int i = 0; i < m; ++i) {
        const double x = 2 * 3.14159265358979 * i / (m - 1);
        w[i] = static_cast<float>(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                                  0.01168 * std::cos(3 * x));
        sum += w[i];
    }
    w[m] = static_cast<float>(sum / 2);
    return w;
}

struct Spectrum {
    Engine::Player player;
    Engine::Ref<Engine::AudioSource> source;
    int n;
    std::vector<float> spectrum, recent, window, input, plain;
    std::vector<kiss_fft_cpx> output;
    kiss_fftr_cfg cfg;

    explicit Spectrum(int values)
        : source(Source(3)),
          n(values),
          spectrum(values),
          recent(Tone(3)),
          window(BlackmanHarris(2 * values)),
          input(2 * values),
          plain(values),
          output(values + 1),
          cfg(kiss_fftr_alloc(2 * values, 0, nullptr, nullptr)) {
        player.StepFrames(6, 1.0f / 60);
    }
    ~Spectrum() {
        kiss_fftr_free(cfg);
        Engine::Object::DestroyImmediate(source->gameObject()->shared_from_this());
    }
    void Host() {
        source->GetSpectrumData(spectrum, 0, Audio::FFTWindow::BlackmanHarris);
        benchmark::DoNotOptimize(spectrum.data());
    }
    void Direct() {
        const int m = 2 * n;
        std::vector<float> last(recent.end() - m, recent.end());  // the copy out of the output
        for (int i = 0; i < m; ++i)
            input[i] = last[i] * window[i];
        kiss_fftr(cfg, input.data(), output.data());
        const float scale = 1.0f / window[m];
        for (int k = 0; k < n; ++k)
            plain[k] = std::sqrt(output[k].r * output[k].r + output[k].i * output[k].i) * scale;
        benchmark::DoNotOptimize(plain.data());
    }
};

void Register() {
    BenchSupport::RegisterPair("MixVoices", {8, 32, 128}, [](std::int64_t voices) {
        auto m = std::make_shared<Mix>(static_cast<int>(voices));
        return BenchSupport::Sides{
            BenchSupport::PerCall([m] { m->player.StepFrames(60, 1.0f / 60); }, 0.1),
            BenchSupport::PerCall([m] { m->Plain(); }, 0.1)};
    });
    BenchSupport::RegisterPair("Spectrum", {256, 1024, 4096}, [](std::int64_t values) {
        auto s = std::make_shared<Spectrum>(static_cast<int>(values));
        return BenchSupport::Sides{BenchSupport::PerCall([s] { s->Host(); }),
                                   BenchSupport::PerCall([s] { s->Direct(); })};
    });
}

}  // namespace

int main(int argc, char** argv) {
    return BenchSupport::Main(argc, argv, Register);
}
