/*
 * Plays one main clip and any number of overlapping one-shots into the mixer's stereo bus, and
 * keeps enough of a log to reproduce the recent output. The control methods change only state such
 * as position, flags and gain; sound is produced when the mixer calls Mix, which logs each voice's
 * starting point and then has Render add its samples. Reads go through Keep, which replays the log
 * into a history ring on the first read, after which Mix copies its output there until reads stop.
 * The mixer holds a source from OnEnable until OnDisable or destruction.
 */
#include "platform/engine/assets/audio_source.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/engine/errors.h"

namespace Engine {

using Audio::kChannels;

AudioSource::~AudioSource() {
    // The mixer was handed this bare pointer in OnEnable, so it has to be taken back before the
    // object goes.
    Audio::Mixer::Remove(this);
}

void AudioSource::SetClip(Ref<AudioClip> clip) {
    // Assigning the clip already set leaves playback and position untouched.
    if (clip.get() == _clip.get()) return;
    _playing = false;
    _position = 0;
    _clip = std::move(clip);
}

void AudioSource::SetVolume(float volume) {
    // NaN is handled first because std::clamp compares with it, finds nothing out of range and
    // would pass it through.
    _volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

void AudioSource::Play() {
    if (!_clip) return;
    // With nothing sounding, the ramp starts at its target and the clip's attack is not faded in.
    // If one-shots are running, the old gain stays so that their level does not jump.
    if (!_playing && _oneShots.empty()) _mixedGain = mute ? 0.0f : _volume;  // no ramp from silence
    _position = 0;
    _playing = true;
    _paused = false;
}

void AudioSource::PlayOneShot(Ref<AudioClip> clip, float volumeScale) {
    if (!clip || !isActiveAndEnabled()) return;
    // Unlike in Play, a paused source counts as silent here, so its next ramp is flat too.
    if (!isPlaying()) _mixedGain = mute ? 0.0f : _volume;
    _oneShots.push_back(
        Voice{std::move(clip), 0.0, std::isfinite(volumeScale) ? volumeScale : 0.0f});
    _paused = false;
}

void AudioSource::Stop() {
    _playing = false;
    _paused = false;
    _position = 0;
    _oneShots.clear();
}

void AudioSource::Pause() {
    if (_playing || !_oneShots.empty()) _paused = true;
}

void AudioSource::UnPause() {
    _paused = false;
}

float AudioSource::time() const {
    return _clip && _clip->frequency() > 0 ? static_cast<float>(_position / _clip->frequency())
                                           : 0.0f;
}

void AudioSource::SetTime(float seconds) {
    const float length = _clip ? _clip->length() : 0.0f;
    const float t = std::isnan(seconds) ? 0.0f : std::clamp(seconds, 0.0f, length);
    // Positions count clip frames, not mix frames: 1.5 s of a 44100 Hz clip is 66150.
    _position = _clip ? static_cast<double>(t) * _clip->frequency() : 0.0;
}

void AudioSource::OnEnable() {
    Audio::Mixer::Add(this);
    // OnEnable runs at every enabling, but playOnAwake applies to the first one alone.
    if (_awoken) return;
    _awoken = true;
    if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
    // A disabled source falls silent and starts from the beginning when played again.
    Stop();
    Audio::Mixer::Remove(this);
}

double AudioSource::StepOf(const AudioClip& clip) const {
    // A 44100 Hz clip at pitch 1 steps 44100 / 48000 = 0.91875 clip frames per mix frame; a 24000
    // Hz clip at pitch 2 steps exactly 1 and can take the uninterpolated path in Render.
    return clip.frequency() * static_cast<double>(pitch) / Audio::kSampleRate;
}

bool AudioSource::Render(const AudioClip& clip, double& pos, double step, float gain, int frames,
                         float from, float to, bool looping, float* out) {
    const int length = clip.samples();
    const int channels = clip.channels();
    if (length <= 0 || channels <= 0 || clip.frequency() <= 0) return false;
    // Held at 0 or less, and at a pitch no position can follow (host code sets the field).
    if (!(step > 0) || !std::isfinite(step)) return true;
    const float* data = clip.data().data();
    // A mono clip feeds channel 0 to both sides; beyond two channels, the rest are ignored.
    const int right = channels > 1 ? 1 : 0;
    // Frame f gets from + slope × (f + 1), so the last frame lands on the target and the next mix
    // can start there. From 0 to 1 over 4 frames gives 0.25, 0.5, 0.75, 1.
    const float slope = (to - from) / static_cast<float>(frames);
    if (step == 1.0 && pos == std::floor(pos)) {
        // A clip at the mix rate played at pitch 1: whole runs of samples, no interpolation.
        for (int f = 0; f < frames;) {
            if (pos >= length) {
                if (!looping) return false;
                pos = std::fmod(pos, static_cast<double>(length));
            }
            const int i = static_cast<int>(pos);
            // A run ends at the block's end or the clip's, whichever is nearer. A looping
            // 1000-frame clip at 900, asked for 480 frames, mixes 100, wraps to 0 and mixes 380.
            const int n = std::min(frames - f, length - i);
            const float* src = data + static_cast<std::size_t>(i) * channels;
            float* dst = out + static_cast<std::size_t>(f) * 2;
            const float start = from + slope * static_cast<float>(f + 1);
            if (channels == 1 && slope == 0.0f) {
                // A steady gain (slope × k is 0): the same products without the ramp.
                for (int k = 0; k < n; ++k) {
                    const float v = src[k] * start * gain;
                    dst[2 * k] += v;
                    dst[2 * k + 1] += v;
                }
            } else if (channels == 1) {
                for (int k = 0; k < n; ++k) {
                    const float v = src[k] * (start + slope * static_cast<float>(k)) * gain;
                    dst[2 * k] += v;
                    dst[2 * k + 1] += v;
                }
            } else {
                for (int k = 0; k < n; ++k) {
                    const float g = (start + slope * static_cast<float>(k)) * gain;
                    dst[2 * k] += src[static_cast<std::size_t>(k) * channels] * g;
                    dst[2 * k + 1] += src[static_cast<std::size_t>(k) * channels + right] * g;
                }
            }
            f += n;
            pos += n;
        }
        // Checked again after the block, so a voice that ends exactly on its last frame is
        // reported finished now and not one mix later.
        if (pos >= length) {
            if (!looping) return false;
            pos = std::fmod(pos, static_cast<double>(length));
        }
        return true;
    }
    for (int f = 0; f < frames; ++f) {
        if (pos >= length) {
            if (!looping) return false;
            // fmod keeps the overshoot, where a reset to 0 would shift the loop's timing: 100.5 in
            // a 100-frame clip becomes 0.5. It also copes with a step longer than the clip.
            pos = std::fmod(pos, static_cast<double>(length));
        }
        const float g = (from + slope * static_cast<float>(f + 1)) * gain;
        const int i = static_cast<int>(pos);
        const float* a = data + static_cast<std::size_t>(i) * channels;
        float left = a[0];
        float rightSample = a[right];
        const double frac = pos - i;
        if (frac > 0) {
            // The last frame blends towards frame 0 when looping, which keeps the seam smooth;
            // otherwise it blends with itself, so nothing past the data is read.
            const int j = i + 1 < length ? i + 1 : (looping ? 0 : i);
            const float* b = data + static_cast<std::size_t>(j) * channels;
            const auto t = static_cast<float>(frac);
            left += (b[0] - left) * t;
            rightSample += (b[right] - rightSample) * t;
        }
        out[2 * f] += left * g;
        out[2 * f + 1] += rightSample * g;
        pos += step;
    }
    if (pos >= length) {
        if (!looping) return false;
        pos = std::fmod(pos, static_cast<double>(length));
    }
    return true;
}

void AudioSource::Mix(float* out, int frames) {
    if (frames <= 0) return;
    // Silent mixes count too, as this is the clock for Keep's read stamp. After a read at mix 10,
    // mixes 11 and 12 are still copied and mix 13 stops the copying.
    ++_mixes;
    // Reads stopped: the output is no longer copied, only logged.
    if (_recording && _mixes - _readAt > 2) _recording = false;
    const std::size_t count = static_cast<std::size_t>(frames) * kChannels;
    if (!isPlaying()) {
        // Once a full history of silence has been logged, more adds nothing. The counter starts at
        // that limit, so a source that has not yet played logs nothing.
        if (_silentFrames >= kHistoryFrames) return;
        Log(frames, 0, 0, true);
        if (_recording) {
            _scratch.assign(count, 0.0f);
            Record(_scratch.data(), frames);
        }
        _silentFrames += frames;
        return;
    }
    const float from = _mixedGain;
    const float to = mute ? 0.0f : _volume;
    Take& take = Log(frames, from, to, false);
    // A lone clip adds straight to the bus (0 + v is v, so the sum is the same); one-shots, and
    // an output being copied, go through the scratch block.
    const bool direct = !_recording && _oneShots.empty();
    float* target = out;
    if (!direct) {
        _scratch.assign(count, 0.0f);
        target = _scratch.data();
    }
    if (_playing) {
        bool goesOn = false;
        if (_clip) {
            const double step = StepOf(*_clip);
            // Logged before Render, which advances _position; a replay needs the position the mix
            // started from.
            take.voices.push_back({_clip.shared(), _position, step, 1.0f, loop});
            goesOn = Render(*_clip, _position, step, 1.0f, frames, from, to, loop, target);
        }
        // Reached at the end of an unlooped clip, or when there is no usable clip; rewinding makes
        // time() report 0.
        if (!goesOn) {
            _playing = false;
            _position = 0;
        }
    }
    // The predicate does the mixing as well: it renders each one-shot once and drops those that
    // have finished. One-shots do not loop, whatever the source's loop flag says.
    std::erase_if(_oneShots, [&](Voice& v) {
        if (!v.clip) return true;
        const double step = StepOf(*v.clip);
        take.voices.push_back({v.clip.shared(), v.position, step, v.gain, false});
        return !Render(*v.clip, v.position, step, v.gain, frames, from, to, false, target);
    });
    _mixedGain = to;
    if (!direct) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] += _scratch[i];
        if (_recording) Record(_scratch.data(), frames);
    }
    _silentFrames = 0;
}

AudioSource::Take& AudioSource::Log(int frames, float from, float to, bool silent) {
    // Example: 16000 silent frames plus 480 merge to 16384, so _takeFrames grows by 384 only.
    if (silent && _takeCount > 0) {
        Take& last = _takes[(_firstTake + _takeCount - 1) % _takes.size()];
        if (last.voices.empty()) {
            // Silences merge; more than the kept output of silence is the same as all of it.
            const int merged = std::min(last.frames + frames, kHistoryFrames);
            _takeFrames += merged - last.frames;
            last.frames = merged;
            return last;
        }
    }
    // Also true for the empty ring of a new source, which gets its first 8 slots here; the modulo
    // below would otherwise divide by zero.
    if (_takeCount == _takes.size()) {
        // Full: the ring grows, oldest first again (a one-off; takes keep their buffers).
        std::rotate(_takes.begin(), _takes.begin() + static_cast<std::ptrdiff_t>(_firstTake),
                    _takes.end());
        _firstTake = 0;
        _takes.resize(std::max<std::size_t>(8, _takes.size() * 2));
    }
    Take& take = _takes[(_firstTake + _takeCount) % _takes.size()];
    ++_takeCount;
    take.frames = silent ? std::min(frames, kHistoryFrames) : frames;
    take.from = from;
    take.to = to;
    take.voices.clear();
    // With takes of 480 frames, 35 stay (16800 frames, but 16320 without the oldest); a 36th makes
    // the newer ones cover 16384, and the oldest is dropped.
    _takeFrames += take.frames;
    // The oldest take goes once the newer ones cover the kept output.
    while (_takeCount > 1 && _takeFrames - _takes[_firstTake].frames >= kHistoryFrames) {
        Take& old = _takes[_firstTake];
        _takeFrames -= old.frames;
        old.voices.clear();  // lets its clips go
        _firstTake = (_firstTake + 1) % _takes.size();
        --_takeCount;
    }
    return take;
}

// Each read renews the stamp that keeps Mix copying. The log is replayed only when copying was
// off; otherwise _history is already current.
void AudioSource::Keep() const {
    _readAt = _mixes;
    if (_recording) return;
    _recording = true;
    _history.assign(static_cast<std::size_t>(kHistoryFrames) * kChannels, 0.0f);
    _historyEnd = 0;
    // The log's takes rendered again, oldest first, with what each mix used.
    std::vector<float> block;
    for (std::size_t t = 0; t < _takeCount; ++t) {
        const Take& take = _takes[(_firstTake + t) % _takes.size()];
        block.assign(static_cast<std::size_t>(take.frames) * kChannels, 0.0f);
        for (const VoiceTake& v : take.voices) {
            // A copy, because Render advances the position and the log entry must stay reusable.
            double pos = v.position;
            Render(*v.clip, pos, v.step, v.gain, take.frames, take.from, take.to, v.looping,
                   block.data());
        }
        Record(block.data(), take.frames);
    }
}

void AudioSource::Record(const float* samples, int frames) const {
    if (_history.empty()) _history.assign(static_cast<std::size_t>(kHistoryFrames) * kChannels, 0);
    // Only the last kHistoryFrames frames of a long block matter.
    if (frames > kHistoryFrames) {
        samples += static_cast<std::size_t>(frames - kHistoryFrames) * kChannels;
        frames = kHistoryFrames;
    }
    // The write splits at the ring's end: 480 frames at index 16000 put 384 there and 96 at the
    // front, leaving _historyEnd at 96.
    const int first = std::min(frames, kHistoryFrames - _historyEnd);
    std::copy_n(samples, static_cast<std::size_t>(first) * kChannels,
                _history.begin() + static_cast<std::ptrdiff_t>(_historyEnd) * kChannels);
    std::copy_n(samples + static_cast<std::size_t>(first) * kChannels,
                static_cast<std::size_t>(frames - first) * kChannels, _history.begin());
    _historyEnd = (_historyEnd + frames) % kHistoryFrames;
}

void AudioSource::CheckChannel(int channel) const {
    if (channel < 0 || channel >= kChannels)
        throw ArgumentError("channel must be 0 (left) or 1 (right), got " +
                            std::to_string(channel));
}

void AudioSource::GetOutputData(std::span<float> samples, int channel) const {
    // Both checks come before Keep, so a refused read does not switch copying on.
    CheckChannel(channel);
    const int n = static_cast<int>(samples.size());
    if (samples.size() > static_cast<std::size_t>(kHistoryFrames))
        throw ArgumentError("a source keeps " + std::to_string(kHistoryFrames) +
                            " output samples, " + std::to_string(samples.size()) + " asked");
    Keep();
    // Steps back n frames from the write index; adding the ring size first keeps the result from
    // being negative. With _historyEnd 96 and n 512, reading starts at 15968.
    int frame = (_historyEnd - n + kHistoryFrames) % kHistoryFrames;
    for (int i = 0; i < n; ++i) {
        samples[i] = _history[static_cast<std::size_t>(frame) * kChannels + channel];
        frame = frame + 1 == kHistoryFrames ? 0 : frame + 1;
    }
}

void AudioSource::GetSpectrumData(std::span<float> samples, int channel,
                                  Audio::FFTWindow window) const {
    Audio::CheckSpectrumSize(static_cast<int>(samples.size()));
    // The transform takes twice as many frames as it yields values; the largest size, 8192, needs
    // 16384, exactly what the history holds.
    std::vector<float> recent(samples.size() * 2);
    GetOutputData(recent, channel);
    Audio::ComputeSpectrum(recent, window, samples);
}

}  // namespace Engine
