#pragma once
// Easing curves. Each maps normalised time t in [0, 1] to progress: 0 at t = 0 and 1 at t = 1,
// with back and elastic curves overshooting the range in between. An "In" curve starts slowly,
// its "Out" twin is the same curve played backwards (Out(t) = 1 - In(1 - t)), and "InOut" runs
// the In curve over the first half and the Out curve over the second.

#include <string_view>

namespace Tween {

/// The easing curves a tween can follow.
enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InSine,
    OutSine,
    InOutSine,
    InCirc,
    OutCirc,
    InOutCirc,
    InExpo,
    OutExpo,
    InOutExpo,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

/// Progress of `ease` at normalised time `t`; `t` is clamped to [0, 1] first.
float Evaluate(Ease ease, float t);

/// The name of `ease` as it is written in the enumeration ("Linear", "OutExpo", ...).
std::string_view EaseName(Ease ease);
/// The ease of a name written as in the enumeration; fails with `Engine::ArgumentError` for any
/// other text.
Ease EaseNamed(std::string_view name);

}  // namespace Tween
