/*
 * Checks the easing curves through Evaluate, which takes a curve and a time and returns the
 * progress. A table groups the curves into In, Out and InOut triples, and one test runs the same
 * end and symmetry checks over it. Those relations would also hold for a family built on the wrong
 * power, so a second test compares chosen points with computed values. The last test covers times
 * outside 0 to 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/tween/ease.h"

using Tween::Ease;
using Tween::Evaluate;

namespace {

struct Family {
    const char* name;
    Ease in, out, inOut;
};

// A family added here gets all the checks of the first test. The order of its three curves
// matters, because Out is compared with In.
const Family kFamilies[] = {
    {"Quad", Ease::InQuad, Ease::OutQuad, Ease::InOutQuad},
    {"Cubic", Ease::InCubic, Ease::OutCubic, Ease::InOutCubic},
    {"Quart", Ease::InQuart, Ease::OutQuart, Ease::InOutQuart},
    {"Quint", Ease::InQuint, Ease::OutQuint, Ease::InOutQuint},
    {"Sine", Ease::InSine, Ease::OutSine, Ease::InOutSine},
    {"Circ", Ease::InCirc, Ease::OutCirc, Ease::InOutCirc},
    {"Expo", Ease::InExpo, Ease::OutExpo, Ease::InOutExpo},
    {"Back", Ease::InBack, Ease::OutBack, Ease::InOutBack},
    {"Elastic", Ease::InElastic, Ease::OutElastic, Ease::InOutElastic},
    {"Bounce", Ease::InBounce, Ease::OutBounce, Ease::InOutBounce},
};

constexpr float kTol = 1e-5f;

}  // namespace

// Every curve starts at 0 and ends at 1; Out mirrors In, and InOut is point-symmetric about the
// middle. Together these catch a wrong sign, a wrong branch or a mixed-up pair.
TEST(Ease, EndsAndSymmetriesOfEveryFamily) {
    for (const auto& f : kFamilies) {
        SCOPED_TRACE(f.name);
        for (Ease e : {f.in, f.out, f.inOut}) {
            EXPECT_NEAR(Evaluate(e, 0), 0, kTol);
            EXPECT_NEAR(Evaluate(e, 1), 1, kTol);
        }
        // Ten samples from 0.05 to 0.95, which miss the ends and the middle that have their own
        // checks.
        for (float t = 0.05f; t < 1; t += 0.1f) {
            EXPECT_NEAR(Evaluate(f.out, t), 1 - Evaluate(f.in, 1 - t), kTol) << "t=" << t;
            EXPECT_NEAR(Evaluate(f.inOut, t) + Evaluate(f.inOut, 1 - t), 1, kTol) << "t=" << t;
        }
        EXPECT_NEAR(Evaluate(f.inOut, 0.5f), 0.5f, kTol);
    }
}

// Known values of each formula, away from the ends.
TEST(Ease, ValuesInTheMiddle) {
    // The overshoot constant of the Back curves: at 0.5 InBack gives 2.70158 / 8 - 1.70158 / 4,
    // about -0.088.
    const double back = 1.70158;
    struct Case {
        Ease ease;
        float t;
        double expected;
    } cases[] = {
        {Ease::Linear, 0.3f, 0.3},
        {Ease::InQuad, 0.5f, 0.25},
        {Ease::InOutQuad, 0.25f, 0.125},
        {Ease::InCubic, 0.5f, 0.125},
        {Ease::InOutCubic, 0.25f, 0.0625},
        {Ease::InQuart, 0.5f, 0.0625},
        {Ease::InQuint, 0.5f, 0.03125},
        {Ease::InSine, 0.5f, 1 - std::cos(std::numbers::pi / 4)},
        {Ease::InCirc, 0.5f, 1 - std::sqrt(0.75)},
        {Ease::InExpo, 0.5f, 1.0 / 32},
        {Ease::InOutExpo, 0.25f, 1.0 / 64},
        {Ease::InBack, 0.5f, (back + 1) / 8 - back / 4},  // dips below 0
        {Ease::OutElastic, 0.5f, 1 + 1.0 / 64},           // 2^-5 * sin(150°) above 1
        {Ease::OutBounce, 0.5f, 0.765625},
        {Ease::OutBounce, 0.9f, 0.988125},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, kTol)
            << "ease " << static_cast<int>(c.ease) << " t=" << c.t;
    }
}

// Unclamped, the formulas would run on: InQuad at -2 would give 4 and OutBack at 1.5 about 1.76.
TEST(Ease, TimeOutsideTheRangeIsClamped) {
    EXPECT_FLOAT_EQ(Evaluate(Ease::OutBack, 1.5f), 1);
    EXPECT_FLOAT_EQ(Evaluate(Ease::InQuad, -2), 0);
}
