/*
 * Weights the newest samples with a window table, runs KissFFT's real transform on them and writes
 * scaled magnitudes. ComputeSpectrum is the entry point: it validates its arguments, then draws
 * the transform set-up and the window table from a Plans object that builds each on first use.
 * Plans is thread-local, so no lock is needed, and its tables stay until the thread ends.
 */
#include "platform/audio/spectrum.h"

#include <kiss_fftr.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/errors.h"

namespace Audio {

namespace {

// Coefficient of the window at sample n of m.
double WindowAt(FFTWindow window, int n, int m) {
    // Runs from 0 at the first sample to 2π at the last, which makes the cosine windows symmetric.
    // The divisor needs m above 1; the size check keeps m at 128 or more.
    const double x = 2.0 * std::numbers::pi * n / (m - 1);
    switch (window) {
        case FFTWindow::Rectangular:
            return 1.0;
        case FFTWindow::Triangle:
            // The ends stay just above zero: for m = 128 the centre is 63.5 and the half-width 64,
            // so n = 0 gives 1 - 63.5 / 64, about 0.008.
            return 1.0 - std::abs((n - (m - 1) / 2.0) / (m / 2.0));
        case FFTWindow::Hamming:
            return 0.54 - 0.46 * std::cos(x);
        case FFTWindow::Hann:
            return 0.5 - 0.5 * std::cos(x);
        case FFTWindow::Blackman:
            return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
        case FFTWindow::BlackmanHarris:
            return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                   0.01168 * std::cos(3 * x);
    }
    return 1.0;  // not reached: the window was checked
}

struct ConfigDeleter {
    void operator()(kiss_fftr_state* cfg) const { kiss_fftr_free(cfg); }
};

// The transform set-ups and window tables of the sizes in use, made once each. Analyses run on
// the main thread, but a worker may analyse too: each thread keeps its own.
struct Plans {
    // Both maps are keyed by the number of input samples, which is twice the spectrum size.
    std::map<int, std::unique_ptr<kiss_fftr_state, ConfigDeleter>> configs;
    std::map<std::pair<int, FFTWindow>, std::vector<float>> windows;  // coefficients, then sum
    std::vector<float> input;
    std::vector<kiss_fft_cpx> output;

    kiss_fftr_cfg Config(int m) {
        auto& cfg = configs[m];
        // The 0 asks for a forward transform, and the null arguments make KissFFT allocate the
        // state itself. After a failure the entry stays null, so a later call tries again.
        if (!cfg) cfg.reset(kiss_fftr_alloc(m, 0, nullptr, nullptr));
        if (!cfg) throw Engine::InvalidOperationError("the FFT set-up could not be made");
        return cfg.get();
    }

    const std::vector<float>& Window(FFTWindow window, int m) {
        // An empty table means not built yet. The returned reference survives later insertions,
        // because std::map does not move its elements.
        auto& table = windows[{m, window}];
        if (table.empty()) {
            table.resize(static_cast<std::size_t>(m) + 1);
            double sum = 0;
            for (int n = 0; n < m; ++n) {
                table[n] = static_cast<float>(WindowAt(window, n, m));
                // Adds the rounded float, so the sum matches the weights really applied.
                sum += table[n];
            }
            table[m] = static_cast<float>(sum);
        }
        return table;
    }
};

}  // namespace

void CheckSpectrumSize(int size) {
    // A power of two shares no bit with the number below it: 128 & 127 is 0, while 96 & 95 is 64
    // and is refused.
    if (size < kMinSpectrumSize || size > kMaxSpectrumSize || (size & (size - 1)) != 0)
        throw Engine::ArgumentError(
            "spectrum size must be a power of two from " + std::to_string(kMinSpectrumSize) +
            " to " + std::to_string(kMaxSpectrumSize) + ", got " + std::to_string(size));
}

void ComputeSpectrum(std::span<const float> signal, FFTWindow window, std::span<float> spectrum) {
    const int n = static_cast<int>(spectrum.size());
    CheckSpectrumSize(n);
    // The unsigned cast turns negative values into huge ones, so one comparison covers both ends.
    if (static_cast<unsigned>(window) > static_cast<unsigned>(FFTWindow::BlackmanHarris))
        throw Engine::ArgumentError("unknown window function " +
                                    std::to_string(static_cast<int>(window)));
    const int m = 2 * n;
    if (signal.size() < static_cast<std::size_t>(m))
        throw Engine::ArgumentError("a spectrum of " + std::to_string(n) + " values needs " +
                                    std::to_string(m) + " samples, got " +
                                    std::to_string(signal.size()));
    thread_local Plans plans;
    const std::vector<float>& w = plans.Window(window, m);
    plans.input.resize(static_cast<std::size_t>(m));
    // A real transform of 2n samples yields n + 1 values; the last one, at half the sampling rate,
    // needs room here but is not copied out.
    plans.output.resize(static_cast<std::size_t>(n) + 1);
    const float* recent = signal.data() + (signal.size() - static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
        plans.input[i] = recent[i] * w[i];
    kiss_fftr(plans.Config(m), plans.input.data(), plans.output.data());
    const float scale = w[m] > 0 ? 1.0f / w[m] : 0.0f;
    for (int k = 0; k < n; ++k)
        spectrum[k] = std::sqrt(plans.output[k].r * plans.output[k].r +
                                plans.output[k].i * plans.output[k].i) *
                      scale;
}

}  // namespace Audio
