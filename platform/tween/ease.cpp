/*
 * Computes easing curves and converts between curves and their names. Evaluation clamps the time,
 * works in double and narrows only the result; the formulas rely on that clamping. Power and
 * bounce curves share helpers, while the others are written out in one switch. The name table is
 * indexed by the enumeration's values, so both must keep the same order.
 */
#include "platform/tween/ease.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/engine/errors.h"

namespace Tween {

namespace {

constexpr double kPi = std::numbers::pi;
// Overshoot of the back curves (about 10 %), and its variant for the half-length InOut curve.
constexpr double kBack = 1.70158;
constexpr double kBackInOut = kBack * 1.525;
// Angular frequency of the elastic curves: three oscillations per unit, 4.5 for InOut.
constexpr double kElastic = 2 * kPi / 3;
constexpr double kElasticInOut = 2 * kPi / 4.5;

double InPow(double t, int n) {
    return std::pow(t, n);
}
double OutPow(double t, int n) {
    return 1 - std::pow(1 - t, n);
}
// The factors make both halves meet at 0.5. For n = 2, t = 0.25 gives 2 * 0.0625 = 0.125 and t =
// 0.75 gives 1 - 0.25 / 2 = 0.875.
double InOutPow(double t, int n) {
    return t < 0.5 ? std::pow(2, n - 1) * std::pow(t, n) : 1 - std::pow(-2 * t + 2, n) / 2;
}

// Four parabolic arcs that touch 1 where they join. Since n equals d squared, the first reaches 1
// at t = 1 / d. The second is centred on 1.5 / d with its low point at 0.75; half an arc away, at
// 2 / d, it has risen by 0.25 to 1 again. The later arcs are narrower and shallower, and the last
// ends at t = 1.
double OutBounce(double t) {
    constexpr double n = 7.5625;
    constexpr double d = 2.75;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5 / d;
        return n * t * t + 0.75;
    }
    if (t < 2.5 / d) {
        t -= 2.25 / d;
        return n * t * t + 0.9375;
    }
    t -= 2.625 / d;
    return n * t * t + 0.984375;
}

// Expects t in [0, 1]; outside it the circular curves would take the root of a negative number.
double Curve(Ease ease, double t) {
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return InPow(t, 2);
        case Ease::OutQuad:
            return OutPow(t, 2);
        case Ease::InOutQuad:
            return InOutPow(t, 2);
        case Ease::InCubic:
            return InPow(t, 3);
        case Ease::OutCubic:
            return OutPow(t, 3);
        case Ease::InOutCubic:
            return InOutPow(t, 3);
        case Ease::InQuart:
            return InPow(t, 4);
        case Ease::OutQuart:
            return OutPow(t, 4);
        case Ease::InOutQuart:
            return InOutPow(t, 4);
        case Ease::InQuint:
            return InPow(t, 5);
        case Ease::OutQuint:
            return OutPow(t, 5);
        case Ease::InOutQuint:
            return InOutPow(t, 5);
        case Ease::InSine:
            return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine:
            return std::sin(t * kPi / 2);
        case Ease::InOutSine:
            return (1 - std::cos(kPi * t)) / 2;
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5 ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                           : (std::sqrt(1 - std::pow(-2 * t + 2, 2)) + 1) / 2;
        // The exponential and elastic curves do not reach 0 or 1 exactly at the ends by their
        // formula; the ends are pinned so that a tween starts and stops where it should.
        case Ease::InExpo:
            // Only the start needs pinning: the formula gives 2^-10, about 0.001, at t = 0 but
            // exactly 1 at t = 1. OutExpo mirrors this.
            return t <= 0 ? 0 : std::pow(2, 10 * t - 10);
        case Ease::OutExpo:
            return t >= 1 ? 1 : 1 - std::pow(2, -10 * t);
        case Ease::InOutExpo:
            if (t <= 0) return 0;
            if (t >= 1) return 1;
            return t < 0.5 ? std::pow(2, 20 * t - 10) / 2 : (2 - std::pow(2, -20 * t + 10)) / 2;
        case Ease::InBack:
            // Negative at first: it dips to about -0.1 near t = 0.42 and crosses zero near t =
            // 0.63, so callers must accept progress below 0.
            return (kBack + 1) * t * t * t - kBack * t * t;
        case Ease::OutBack:
            return 1 + (kBack + 1) * std::pow(t - 1, 3) + kBack * std::pow(t - 1, 2);
        case Ease::InOutBack:
            return t < 0.5
                       ? (std::pow(2 * t, 2) * ((kBackInOut + 1) * 2 * t - kBackInOut)) / 2
                       : (std::pow(2 * t - 2, 2) * ((kBackInOut + 1) * (2 * t - 2) + kBackInOut) +
                          2) /
                             2;
        case Ease::InElastic:
            if (t <= 0) return 0;
            if (t >= 1) return 1;
            // The 10.75 sets the phase so that the curve runs into its pinned end: at t = 1 the
            // angle is -0.75 * 2π / 3 = -π / 2, whose sine of -1 is negated to 1.
            return -std::pow(2, 10 * t - 10) * std::sin((10 * t - 10.75) * kElastic);
        case Ease::OutElastic:
            if (t <= 0) return 0;
            if (t >= 1) return 1;
            return std::pow(2, -10 * t) * std::sin((10 * t - 0.75) * kElastic) + 1;
        case Ease::InOutElastic:
            if (t <= 0) return 0;
            if (t >= 1) return 1;
            // At t = 0.5 the angle is -1.125 * 2π / 4.5 = -π / 2, so both halves give 0.5 and join
            // without a jump.
            return t < 0.5
                       ? -(std::pow(2, 20 * t - 10) * std::sin((20 * t - 11.125) * kElasticInOut)) /
                             2
                       : (std::pow(2, -20 * t + 10) * std::sin((20 * t - 11.125) * kElasticInOut)) /
                                 2 +
                             1;
        case Ease::InBounce:
            return 1 - OutBounce(1 - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            // Each half runs a whole bounce at double speed and half height. At t = 0.25,
            // OutBounce(0.5) is about 0.766, giving about 0.117.
            return t < 0.5 ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    }
    // Reached only by a value outside the enumeration, which is treated as linear, matching the
    // fallback of EaseName.
    return t;
}

}  // namespace

float Evaluate(Ease ease, float t) {
    const double clamped = std::clamp(static_cast<double>(t), 0.0, 1.0);
    return static_cast<float>(Curve(ease, clamped));
}

namespace {

// Names of the easing curves, in the order of `Ease`.
constexpr std::array<std::string_view, 31> kEaseNames = {
    "Linear",    "InQuad",    "OutQuad",    "InOutQuad", "InCubic",   "OutCubic",   "InOutCubic",
    "InQuart",   "OutQuart",  "InOutQuart", "InQuint",   "OutQuint",  "InOutQuint", "InSine",
    "OutSine",   "InOutSine", "InCirc",     "OutCirc",   "InOutCirc", "InExpo",     "OutExpo",
    "InOutExpo", "InBack",    "OutBack",    "InOutBack", "InElastic", "OutElastic", "InOutElastic",
    "InBounce",  "OutBounce", "InOutBounce"};
// Checks the count only, not the order, and relies on InOutBounce staying last. A new curve needs
// its name at the same position in the table.
static_assert(static_cast<std::size_t>(Ease::InOutBounce) + 1 == kEaseNames.size());

}  // namespace

std::string_view EaseName(Ease ease) {
    // A negative value becomes a huge index here, so the single upper bound check catches it too.
    const auto i = static_cast<std::size_t>(ease);
    return i < kEaseNames.size() ? kEaseNames[i] : std::string_view("Linear");
}

Ease EaseNamed(std::string_view name) {
    // The match is exact, including case: "InQuad" is found at index 1, while "inquad" runs
    // through the table and throws.
    for (std::size_t i = 0; i < kEaseNames.size(); ++i) {
        if (kEaseNames[i] == name) return static_cast<Ease>(i);
    }
    throw Engine::ArgumentError("unknown ease \"" + std::string(name) + "\"");
}

}  // namespace Tween
