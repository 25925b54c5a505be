#pragma once
// The scripts' view of the tweening layer: `Engine.Tween` with the tween makers and the
// `Engine.Tweener` handles they return.
//
//   Engine.Tween.ScaleUniform(go.transform, 1.2, 0.3):SetEase("OutBack"):OnComplete(function() ...
//   end) Engine.Tween.To(function() return volume end, function(v) volume = v end, 0, 0.5)
//   Engine.Tween.Kill(go.transform)

namespace Script {
class Domain;
}

namespace Tween {

/// Binds `Engine.Tween` and `Engine.Tweener`.
void BindTweens(Script::Domain& domain);

}  // namespace Tween
