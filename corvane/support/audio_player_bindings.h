#pragma once
// Script binding of the audio player, registered by the boot sequence.
//
//   Corvane.Support.AudioPlayer   player:Play([clip]), player:Stop(), player:LoadAndPlay(uri),
//                                 player.IsPlaying, player.tweenDuration, player.tweenEase
//                                 ("Linear", "OutExpo", ...), player.clip, player.volume,
//                                 player.oneShot, player.source, UpdateSourceVolume(),
//                                 GetVolume(), SetVolume(v), FadeIn(), FadeOut(),
//                                 KillLastTweener(); scripts may add it with
//                                 go:AddComponent(Corvane.Support.AudioPlayer)

#include "platform/script/domain.h"

namespace Corvane::Support {

/// Binds `AudioPlayer` in `domain`.
void BindAudioPlayer(Script::Domain& domain);

}  // namespace Corvane::Support
