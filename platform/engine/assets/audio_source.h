#pragma once
// A player of audio clips on a scene object. The headless engine has no sound output, so a
// source keeps what an output would need: the clip, volume, pitch and loop settings and the
// playback position, which advances with the unscaled frame time (audio keeps playing while the
// game clock is paused or slowed). Registered as "AudioSource" with the fields "clip", "volume",
// "pitch", "loop", "mute" and "playOnAwake".

#include "platform/engine/assets/assets.h"
#include "platform/engine/component.h"

namespace Engine {

class AudioSource : public Behaviour {
public:
    /// The clip to play; changing it stops playback.
    Ref<AudioClip> clip() const { return _clip; }
    void SetClip(Ref<AudioClip> clip);
    /// Loudness from 0 to 1 (clamped).
    float volume() const { return _volume; }
    void SetVolume(float volume);
    /// Playback speed factor; 0 or less holds the position.
    float pitch = 1.0f;
    /// Starts again from the beginning at the end of the clip.
    bool loop = false;
    /// Silent, but the position still advances.
    bool mute = false;
    /// Plays the clip when the source is first enabled.
    bool playOnAwake = true;

    /// Plays the clip from the beginning; nothing without a clip.
    void Play();
    /// Stops and rewinds.
    void Stop();
    /// Holds the position; `UnPause` goes on from it.
    void Pause();
    void UnPause();
    /// Playing (not paused, not stopped, not past the end).
    bool isPlaying() const { return _playing && !_paused; }
    /// Position in seconds, from 0 to the clip's length.
    float time() const { return _time; }
    void SetTime(float seconds);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    Ref<AudioClip> _clip;
    float _volume = 1.0f;
    float _time = 0.0f;
    bool _playing = false;
    bool _paused = false;
    bool _awoken = false;
};

}  // namespace Engine
