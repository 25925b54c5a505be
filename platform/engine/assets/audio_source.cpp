#include "platform/engine/assets/audio_source.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/time.h"

namespace Engine {

void AudioSource::SetClip(Ref<AudioClip> clip) {
    if (clip.get() == _clip.get()) return;
    Stop();
    _clip = std::move(clip);
}

void AudioSource::SetVolume(float volume) {
    _volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

void AudioSource::Play() {
    if (!_clip) return;
    _time = 0.0f;
    _playing = true;
    _paused = false;
}

void AudioSource::Stop() {
    _playing = false;
    _paused = false;
    _time = 0.0f;
}

void AudioSource::Pause() {
    if (_playing) _paused = true;
}

void AudioSource::UnPause() {
    _paused = false;
}

void AudioSource::SetTime(float seconds) {
    const float length = _clip ? _clip->length() : 0.0f;
    _time = std::isnan(seconds) ? 0.0f : std::clamp(seconds, 0.0f, length);
}

void AudioSource::OnEnable() {
    if (_awoken) return;
    _awoken = true;
    if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
    // A disabled source falls silent and starts from the beginning when played again.
    Stop();
}

void AudioSource::Update() {
    if (!isPlaying() || pitch <= 0.0f) return;
    if (!_clip) {
        Stop();
        return;
    }
    const float length = _clip->length();
    _time += Time::unscaledDeltaTime() * pitch;
    if (_time < length) return;
    if (loop && length > 0.0f) {
        _time = std::fmod(_time, length);
    } else {
        Stop();
    }
}

}  // namespace Engine
