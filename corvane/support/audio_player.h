#pragma once
// A player of music and ambience on the audio source of its scene object, for the scripts: it
// plays a clip at a set volume, loads clips by asset name through the loader facade, and changes
// tracks with fades. With fades (`tweenDuration` > 0), playing while a clip sounds fades the
// source out to silence over `tweenDuration` and then fades the new clip in from silence over
// the same time; from silence it only fades in. Without fades it switches at once, or with
// `oneShot` overlays one more copy of the clip on whatever the source plays.
//
// Fades are tweens of the source's volume on the game clock; a new `Play` during a fade stops
// the fade where it stands and goes on from the volume reached. Only the latest `LoadAndPlay`
// is served: a newer request releases the older one. When the player is destroyed, its pending
// load is released and its fade stopped, so nothing writes to the source afterwards. Nothing is
// logged. Main thread only.

#include <string>

#include "corvane/loader/loader_context.h"
#include "platform/engine/assets/assets.h"
#include "platform/engine/assets/audio_source.h"
#include "platform/engine/component.h"
#include "platform/tween/tween.h"

namespace Corvane::Support {

class AudioPlayer : public Engine::Behaviour {
public:
    ~AudioPlayer() override;

    /// Seconds of each fade; 0 or less plays without fades.
    float tweenDuration = 0.5f;
    /// Easing curve of the fades.
    Tween::Ease tweenEase = Tween::Ease::Linear;
    /// The clip to play; may be empty.
    Engine::Ref<Engine::AudioClip> clip;
    /// The volume (0 to 1) that playback and fade-in reach; taken from the source when the
    /// player is first active.
    float volume = 1.0f;
    /// Without fades: overlay the clip as a one-shot (at `volume` × the source's volume) instead
    /// of replacing the source's clip.
    bool oneShot = false;
    /// The output: the audio source on the same object, taken when the player is first active.
    Engine::Ref<Engine::AudioSource> source;
    /// The fade in progress, or none.
    Tween::Handle tweener;
    /// The latest clip load, or none.
    LoaderContextPtr context;
    /// Set when the component is destroyed.
    bool isDisposed = false;

    /// Plays `clip`: nothing while the source is missing or not active and enabled; with fades,
    /// fades in from silence or fades the current sound out first; without, see `oneShot`.
    void Play();
    /// Sets `clip`, then `Play()`.
    void Play(Engine::Ref<Engine::AudioClip> clip);
    /// Stops any fade and stops the source.
    void Stop();
    /// Loads the audio clip `uri` (passed to the loader facade unchanged) and plays it when it
    /// arrives. Asking again for the loaded clip that is the current `clip` replays it at once.
    void LoadAndPlay(const std::string& uri);
    /// Completion of the latest load: `clip` becomes its result (empty unless an audio clip),
    /// then `Play()`. Nothing once disposed.
    void OnCompleted(const LoaderContextPtr& context);
    /// Whether the source exists and plays.
    bool IsPlaying() const;
    /// Sets the source's volume to `volume` at once.
    void UpdateSourceVolume();
    /// The source's volume (0 without a source).
    float GetVolume() const;
    /// Sets the source's volume (nothing without a source).
    void SetVolume(float value);
    /// Stops the recorded fade where it stands (without completing it) and forgets it.
    void KillLastTweener();
    /// Fades the source to silence, then `FadeIn()`.
    void FadeOut();
    /// Starts `clip` on the source at volume 0 and fades it up to `volume`; stops after
    /// `KillLastTweener` when `clip` is empty.
    void FadeIn();

    /// Registers the component as "AudioPlayer" for templates and scenes, with the fields
    /// "tweenDuration", "tweenEase" (the number of the ease), "clip", "oneShot".
    static void RegisterComponent();

protected:
    /// Takes the source and its volume; plays `clip` when one is set.
    void Awake() override;
    /// Marks the player disposed, releases the pending load and stops the fade.
    void OnDestroy() override;

private:
    Tween::Handle Fade(float to);
};

}  // namespace Corvane::Support
