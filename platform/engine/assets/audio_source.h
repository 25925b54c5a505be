#pragma once
// A player of audio clips on a scene object. While the source is active and enabled it is an
// input of the mixer (platform/audio), which advances it with the frame loop: the playback
// position moves on by the unscaled frame time (audio keeps playing while the game clock is
// paused or slowed), the clip is resampled to the mix rate (48 kHz) at `pitch`, scaled by
// `volume` and added to the mix. A volume change is spread over the frame it is heard in, so
// fades do not click. The source keeps its last 16384 output frames for `GetOutputData` and
// `GetSpectrumData`. Registered as "AudioSource" with the fields "clip", "volume", "pitch",
// "loop", "mute" and "playOnAwake".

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
    /// Adds `frames` frames of `voice`, gain ramping from `from` to `to`, into `_scratch`;
    /// whether the voice goes on.
    bool Render(Voice& voice, int frames, float from, float to, bool looping);
    void Record(const float* samples, int frames);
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
    std::vector<float> _history;  // ring of kHistoryFrames stereo frames, made at the first sound
    int _historyEnd = 0;          // frame index where the next frame goes
    int _silentFrames = kHistoryFrames;
};

}  // namespace Engine
