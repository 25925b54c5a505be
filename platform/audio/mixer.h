#pragma once
// The mixer: every enabled audio source adds its sound to one stereo bus of 32-bit floats at
// 48 kHz, which goes to the output (a sound device, a WAV file, or nowhere).
//
// The running player advances the mixer once per frame, in its Render phase (after the updates,
// tweens and late updates of the frame, so a volume set during the frame is heard in it), by the
// frame's unscaled duration: a frame of `dt` seconds mixes `dt` × 48000 frames, the fraction
// carried over to the next one. Stepped frames therefore mix an exact, reproducible number of
// samples, and sound keeps playing while the game clock is paused or slowed. Main thread only.

#include <memory>

namespace Audio {

/// Frames per second of the mix.
inline constexpr int kSampleRate = 48000;
/// Channels of the mix (left, right), interleaved.
inline constexpr int kChannels = 2;

/// Something that adds its sound to the mix (an audio source).
class MixerInput {
public:
    virtual ~MixerInput() = default;
    /// Adds `frames` interleaved stereo frames of sound to `out` (and advances by them).
    virtual void Mix(float* out, int frames) = 0;
};

/// Where the mixed sound goes.
class Output {
public:
    virtual ~Output() = default;
    /// Takes `frames` interleaved stereo frames, each sample in [-1, 1].
    virtual void Write(const float* samples, int frames) = 0;
};

class Mixer {
public:
    /// Adds `input` to the mix of the running player (nothing without one); adding it again
    /// changes nothing.
    static void Add(MixerInput* input);
    /// Takes `input` out of the mix; safe during mixing and for an input never added.
    static void Remove(MixerInput* input);
    /// Number of inputs in the mix.
    static int inputCount();

    /// Sends the mix to `output` from now on (process-wide; null: nowhere). Sources advance the
    /// same with or without an output.
    static void SetOutput(std::shared_ptr<Output> output);
    static const std::shared_ptr<Output>& output();

    /// Mixes `frames` frames at once: each input adds to the bus, which is limited to [-1, 1]
    /// and written to the output. The frame loop calls it; tools and benchmarks may too.
    static void MixFrames(int frames);
    /// Frames mixed since the mixer was last attached to a player.
    static long long framesMixed();
};

}  // namespace Audio
