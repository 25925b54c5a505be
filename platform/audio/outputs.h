#pragma once
// Outputs of the mixer: a WAV file of 32-bit float stereo samples at 48 kHz, and a sound
// device through SDL2's audio subsystem (only that subsystem is opened).

#include <cstdio>
#include <memory>
#include <string>

#include "platform/audio/mixer.h"

namespace Audio {

/// Writes the mix to a WAV file (IEEE float, stereo, 48 kHz). The header's sizes are brought up
/// to date after every write, so the file is a complete WAV even when the program ends
/// abruptly.
class WavFileOutput : public Output {
public:
    /// Creates (or replaces) `path`; fails with `Engine::IOError` when it cannot be written.
    explicit WavFileOutput(const std::string& path);
    ~WavFileOutput() override;
    WavFileOutput(const WavFileOutput&) = delete;
    WavFileOutput& operator=(const WavFileOutput&) = delete;

    void Write(const float* samples, int frames) override;
    /// Frames written so far.
    long long frames() const { return _frames; }

private:
    void WriteHeader();
    std::FILE* _file = nullptr;
    long long _frames = 0;
    bool _failed = false;
};

/// Plays the mix on the default sound device. Samples are queued from the main thread (no
/// callback thread); when more than a quarter second waits already, a block is dropped, so the
/// sound never lags far behind a slow frame loop.
class DeviceOutput : public Output {
public:
    /// Opens the audio subsystem and the default device; fails with
    /// `Engine::InvalidOperationError` (with SDL's reason) when there is none.
    DeviceOutput();
    ~DeviceOutput() override;
    DeviceOutput(const DeviceOutput&) = delete;
    DeviceOutput& operator=(const DeviceOutput&) = delete;

    void Write(const float* samples, int frames) override;
    /// Frames handed to the device so far (dropped blocks not counted).
    long long frames() const { return _frames; }

private:
    unsigned _device = 0;
    long long _frames = 0;
};

}  // namespace Audio
