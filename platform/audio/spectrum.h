#pragma once
// Spectrum analysis of recent sound with a real FFT (KissFFT).
//
// A spectrum of N values (N a power of two from 64 to 8192) is taken over the last 2N samples
// of a signal: the samples are multiplied by the window function and transformed, and value k is
// the magnitude of frequency k × rate / 2N, divided by the window's sum. So the values run from
// 0 Hz up to just below half the sampling rate; a constant signal of level A reads A in value 0,
// and a sine of amplitude A that falls on a value reads A / 2 there.

#include <span>

namespace Audio {

/// Window functions of the analysis.
enum class FFTWindow {
    Rectangular,
    Triangle,
    Hamming,
    Hann,
    Blackman,
    BlackmanHarris,
};

/// Smallest and largest spectrum size.
inline constexpr int kMinSpectrumSize = 64;
inline constexpr int kMaxSpectrumSize = 8192;

/// Fails with `Engine::ArgumentError` unless `size` is a power of two from 64 to 8192.
void CheckSpectrumSize(int size);

/// Fills `spectrum` (N values, checked by `CheckSpectrumSize`) from `signal`, which holds at
/// least 2N samples in time order; the last 2N are analysed. Fails with `Engine::ArgumentError`
/// for a bad size, a short signal or an unknown window.
void ComputeSpectrum(std::span<const float> signal, FFTWindow window, std::span<float> spectrum);

}  // namespace Audio
