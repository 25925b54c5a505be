/*
 * Plays clips on the object's audio source, at once or through volume tweens, and loads them by
 * address. A loaded clip reaches `Play` through `OnCompleted`, and a completed fade-out chains to
 * `FadeIn`. The two fades share `tweener`, so each drops the previous one before starting its own.
 */
#include "corvane/support/audio_player.h"

#include <memory>

#include "corvane/loader/loader.h"
#include "platform/engine/assets/component_registry.h"
#include "platform/engine/game_object.h"

namespace Corvane::Support {

using Engine::Ref;

AudioPlayer::~AudioPlayer() {
    // A player that never became active has no `OnDestroy`; its load must not complete either.
    if (context) context->Release();
    if (tweener) tweener->Kill(false);
}

void AudioPlayer::Awake() {
    source = GetComponent<Engine::AudioSource>();
    // Replaces any `volume` set earlier, and must precede `Play`, which uses it as the target: a
    // source at 0.3 makes the first fade-in end at 0.3.
    if (source) volume = source->volume();
    if (clip) Play();
}

void AudioPlayer::OnDestroy() {
    // Set before the release, so a completion arriving from here on returns early in
    // `OnCompleted`.
    isDisposed = true;
    if (context) {
        Loader::Release(context);
        context.reset();
    }
    KillLastTweener();
}

void AudioPlayer::Play() {
    if (!source || !source->isActiveAndEnabled()) return;
    if (tweenDuration > 0) {
        // An empty `clip` is not rejected here: a sounding source still fades to silence, and
        // `FadeIn` then starts nothing. Without fades an empty clip leaves the source untouched.
        if (!source->clip() || !source->isPlaying()) {
            FadeIn();
        } else {
            FadeOut();
        }
        return;
    }
    if (!clip) return;
    if (oneShot) {
        source->PlayOneShot(clip, volume);
        return;
    }
    source->SetClip(clip);
    source->SetVolume(volume);
    source->Play();
}

void AudioPlayer::Play(Ref<Engine::AudioClip> newClip) {
    // `FadeIn` reads `clip` only when the fade-out ends, so with A and then B requested during one
    // fade-out, only B is heard.
    clip = std::move(newClip);
    Play();
}

void AudioPlayer::Stop() {
    // Goes first, since a fade-out left running would complete into `FadeIn` and start the source
    // again.
    KillLastTweener();
    if (source) source->Stop();
}

void AudioPlayer::LoadAndPlay(const std::string& uri) {
    // Comparing the result with `clip` matters because `Play(newClip)` may have swapped the clip
    // since the load. A pending load has no result to match, so asking for its address again
    // releases it and starts over.
    if (context && context->uri == uri && context->result && context->result.get() == clip.get()) {
        OnCompleted(context);
        return;
    }
    if (context) Loader::Release(context);
    context = Loader::LoadAssetAsync<Engine::AudioClip>(uri);
    // The player owns the context and the context owns this callback; a strong reference here
    // would form a cycle that keeps both alive.
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    context->completed = [weak](LoaderContextPtr done) {
        auto self = std::static_pointer_cast<AudioPlayer>(weak.lock());
        if (self && !self->IsDestroyed()) self->OnCompleted(done);
    };
    // A load refused or finished inside the call is complete already.
    if (context->status != LoaderContext::kPending) context->DoCompleted();
}

void AudioPlayer::OnCompleted(const LoaderContextPtr& done) {
    if (isDisposed) return;
    // A load without a result empties `clip`, so with fades on, a failed request silences the
    // current sound.
    clip = done ? Engine::RefCast<Engine::AudioClip>(done->result) : Ref<Engine::AudioClip>();
    Play();
}

bool AudioPlayer::IsPlaying() const {
    return source && source->isPlaying();
}

void AudioPlayer::UpdateSourceVolume() {
    SetVolume(volume);
}

float AudioPlayer::GetVolume() const {
    return source ? source->volume() : 0.0f;
}

void AudioPlayer::SetVolume(float value) {
    if (source) source->SetVolume(value);
}

void AudioPlayer::KillLastTweener() {
    if (!tweener) return;
    if (tweener->IsActive() && tweener->IsPlaying()) tweener->Kill(false);
    tweener.reset();
}

// A tween of the source's volume to `to` over `tweenDuration`. Its target is the source, so it
// ends silently should the source be destroyed first.
Tween::Handle AudioPlayer::Fade(float to) {
    // The tween's callbacks hold the player weakly, so a running fade does not prolong its life.
    // Reading the current volume lets an interrupted fade go on from there: stopped at 0.4, a
    // fade-out runs from 0.4 to 0 over the full `tweenDuration`.
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<AudioPlayer>(weak.lock()); };
    return Tween::To([self] { return self() ? self()->GetVolume() : 0.0f; },
                     [self](float v) {
                         if (auto p = self()) p->SetVolume(v);
                     },
                     to, tweenDuration)
        ->SetEase(tweenEase)
        ->SetTarget(source);
}

void AudioPlayer::FadeOut() {
    KillLastTweener();
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    tweener = Fade(0.0f)->OnComplete([weak] {
        if (auto p = std::static_pointer_cast<AudioPlayer>(weak.lock())) p->FadeIn();
    });
}

void AudioPlayer::FadeIn() {
    KillLastTweener();
    if (!clip || !source) return;
    source->SetClip(clip);
    // Silenced before playback starts, otherwise the clip would open at the source's previous
    // volume.
    source->SetVolume(0.0f);
    source->Play();
    std::weak_ptr<Engine::Object> weak = weak_from_this();
    tweener = Fade(volume)->OnComplete([weak] {
        if (auto p = std::static_pointer_cast<AudioPlayer>(weak.lock())) p->KillLastTweener();
    });
}

void AudioPlayer::RegisterComponent() {
    Engine::ComponentRegistry::Register<AudioPlayer>("AudioPlayer")
        .Field("tweenDuration", &AudioPlayer::tweenDuration)
        .Setter<int>("tweenEase",
                     [](AudioPlayer& p, const int& v) {
                         // A number outside the enumeration is ignored and the ease keeps its
                         // earlier value.
                         if (v >= 0 && v <= static_cast<int>(Tween::Ease::InOutBounce))
                             p.tweenEase = static_cast<Tween::Ease>(v);
                     })
        .Setter<Ref<Engine::AudioClip>>(
            "clip", [](AudioPlayer& p, const Ref<Engine::AudioClip>& c) { p.clip = c; })
        .Field("oneShot", &AudioPlayer::oneShot);
}

}  // namespace Corvane::Support
