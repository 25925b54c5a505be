#pragma once
// A player of audio clips on a scene object. While the source is active and enabled it is an
// input of the mixer (platform/audio), which advances it with the frame loop: the playback
// position moves on by the unscaled frame time (audio keeps playing while the game clock is
// paused or slowed), the clip is resampled to the mix rate (48 kHz) at `pitch`, scaled by
// `volume` and added to the mix. A volume change is spread over the frame it is heard in, so
// fades do not click. `GetOutputData` and `GetSpectrumData` read the source's last 16384 output
// frames. Mixing does not copy them out: each mix is logged (clip, position, step, gains), the
// output is rebuilt from the log at the first read, and copied from the mix only while reads
// keep coming (at least every second mix). Registered as "AudioSource" with the fields "clip",
// "volume", "pitch", "loop", "mute" and "playOnAwake".

#include <memory>
#include <span>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/audio/spectrum.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"

namespace Engine {

class AudioSource : public Behaviour, public Audio::MixerInput {
public:
    ~AudioSource() override;

    /// The clip to play; changing it stops playback (one-shots go on).
    Ref<AudioClip> clip() const { return _clip; }
    void SetClip(Ref<AudioClip> clip);
    /// Loudness from 0 to 1 (clamped); scales the clip and the one-shots.
    float volume() const { return _volume; }
    void SetVolume(float volume);
    /// Playback speed factor (and so pitch); 0 or less holds the position, silently.
    float pitch = 1.0f;
    /// Starts again from the beginning at the end of the clip.
    bool loop = false;
    /// Silent, but the position still advances.
    bool mute = false;
    /// Plays the clip when the source is first enabled.
    bool playOnAwake = true;

    /// Plays the clip from the beginning; nothing without a clip.
    void Play();
    /// Plays `clip` once from its beginning at `volumeScale` × `volume`, over whatever the source
    /// plays (each call adds one more copy); its position is its own. Nothing for an empty clip
    /// or while the source is not active and enabled.
    void PlayOneShot(Ref<AudioClip> clip, float volumeScale = 1.0f);
    /// Stops and rewinds the clip and ends every one-shot.
    void Stop();
    /// Holds the clip and the one-shots; `UnPause` goes on from there.
    void Pause();
    void UnPause();
    /// Not paused, and the clip or a one-shot is playing.
    bool isPlaying() const { return !_paused && (_playing || !_oneShots.empty()); }
    /// Position of the clip in seconds, from 0 to the clip's length.
    float time() const;
    void SetTime(float seconds);

    /// Fills `samples` with the source's most recent output of `channel` (0 left, 1 right),
    /// oldest first, volume applied; silence before the source first played. Fails with
    /// `ArgumentError` for another channel or more than 16384 samples.
    void GetOutputData(std::span<float> samples, int channel) const;
    /// Fills `samples` (a power of two from 64 to 8192 values) with the spectrum of the source's
    /// most recent 2 × size output frames of `channel` (see platform/audio/spectrum.h). Fails
    /// with `ArgumentError` for another size or channel.
    void GetSpectrumData(std::span<float> samples, int channel, Audio::FFTWindow window) const;

    /// Output frames the source keeps.
    static constexpr int kHistoryFrames = 2 * Audio::kMaxSpectrumSize;

    /// Adds the source's next `frames` frames to the mix (the mixer calls it).
    void Mix(float* out, int frames) override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    struct Voice {
        Ref<AudioClip> clip;
        double position = 0;  // in clip frames
        float gain = 1;
    };
    // One voice of a past mix, as much as it takes to render it again.
    struct VoiceTake {
        std::shared_ptr<AudioClip> clip;
        double position;
        double step;
        float gain;
        bool looping;
    };
    // One past mix: its length, its gain ramp and its voices (none: silence).
    struct Take {
        int frames = 0;
        float from = 0;
        float to = 0;
        std::vector<VoiceTake> voices;
    };
    /// Clip frames per mix frame at the current pitch.
    double StepOf(const AudioClip& clip) const;
    /// Adds `frames` frames of `clip` from `pos` (advanced), gain ramping from `from` to `to`
    /// times `gain`, into `out`; whether the voice goes on.
    static bool Render(const AudioClip& clip, double& pos, double step, float gain, int frames,
                       float from, float to, bool looping, float* out);
    /// Appends a take of `frames` frames to the log (merging silences) and drops the takes that
    /// have left the kept output.
    Take& Log(int frames, float from, float to, bool silent);
    /// Makes `_history` current before a read, from the log unless it is being copied already.
    void Keep() const;
    void Record(const float* samples, int frames) const;
    void CheckChannel(int channel) const;

    Ref<AudioClip> _clip;
    float _volume = 1.0f;
    double _position = 0;
    float _mixedGain = 1.0f;  // the gain the last mix ended on
    bool _playing = false;
    bool _paused = false;
    bool _awoken = false;
    std::vector<Voice> _oneShots;
    std::vector<float> _scratch;
    std::vector<Take> _takes;  // ring of the mixes that make up the kept output, oldest first
    std::size_t _firstTake = 0;
    std::size_t _takeCount = 0;
    long long _takeFrames = 0;  // frames of the takes in the ring
    long long _mixes = 0;
    // The kept output, while reads come (a ring of kHistoryFrames stereo frames).
    mutable std::vector<float> _history;
    mutable int _historyEnd = 0;  // frame index where the next frame goes
    mutable bool _recording = false;
    mutable long long _readAt = 0;  // `_mixes` at the last read
    int _silentFrames = kHistoryFrames;
};

}  // namespace Engine
