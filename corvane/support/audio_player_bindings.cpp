/*
 * Exposes the audio player component to scripts. Members whose C++ form does not suit a script,
 * such as the easing curve, the overloaded Play and the shared load context, pass through small
 * converting lambdas; the rest are bound directly.
 */
#include "corvane/support/audio_player_bindings.h"

#include <optional>
#include <string>

#include "corvane/support/audio_player.h"
#include "platform/script/bind.h"
#include "platform/script/engine_bindings.h"
#include "platform/tween/tween_object.h"

namespace Corvane::Support {

void BindAudioPlayer(Script::Domain& domain) {
    using Engine::Ref;
    // The easing curve crosses as its name, such as "OutExpo", and is converted in both
    // directions. Writing volume only stores the number; UpdateSourceVolume puts it on the source.
    // IsPlaying is a property, so scripts read it without calling it.
    Script::Bind<AudioPlayer>(domain, "Corvane.Support.AudioPlayer")
        .Field("tweenDuration", &AudioPlayer::tweenDuration)
        .Property(
            "tweenEase",
            [](const AudioPlayer& p) { return std::string(Tween::EaseName(p.tweenEase)); },
            [](AudioPlayer& p, const std::string& name) { p.tweenEase = Tween::EaseNamed(name); })
        .Field("clip", &AudioPlayer::clip)
        .Field("volume", &AudioPlayer::volume)
        .Field("oneShot", &AudioPlayer::oneShot)
        .Field("source", &AudioPlayer::source)
        .Field("isDisposed", &AudioPlayer::isDisposed, true)
        .Property("tweener", [](const AudioPlayer& p) { return p.tweener; })
        .Property("context", [](const AudioPlayer& p) { return Ref<LoaderContext>(p.context); })
        .Property("IsPlaying", &AudioPlayer::IsPlaying)
        .Method("Play",
                [](AudioPlayer& p, std::optional<Ref<Engine::AudioClip>> clip) {
                    // One script method stands for both C++ overloads: with an argument the given
                    // clip replaces the current one before playing, without it the clip already
                    // set is played.
                    if (clip) {
                        p.Play(*clip);
                    } else {
                        p.Play();
                    }
                })
        .Method("Stop", &AudioPlayer::Stop)
        .Method("LoadAndPlay", &AudioPlayer::LoadAndPlay)
        .Method("OnCompleted",
                [](AudioPlayer& p, Ref<LoaderContext> context) { p.OnCompleted(context.shared()); })
        .Method("UpdateSourceVolume", &AudioPlayer::UpdateSourceVolume)
        .Method("GetVolume", &AudioPlayer::GetVolume)
        .Method("SetVolume", &AudioPlayer::SetVolume)
        .Method("KillLastTweener", &AudioPlayer::KillLastTweener)
        .Method("FadeIn", &AudioPlayer::FadeIn)
        .Method("FadeOut", &AudioPlayer::FadeOut);
    // Lets scripts add the component with go:AddComponent.
    Script::ComponentFactories::Allow<AudioPlayer>();
}

}  // namespace Corvane::Support
