/*
 * Drives tweens by stepping a Player by hand and checks the values their setters receive.
 * Tween::To reads a start value through a getter and hands interpolated values to a setter as
 * frames pass; the returned handle configures, pauses or kills the tween. The main fixture
 * supplies a live player, a float to animate and a completion counter, and a derived one adds two
 * game objects for the transform tweens. The last test manages its players itself, to show what
 * happens with none and after one has ended.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/tween/tween.h"

using namespace Engine;
using Tween::Ease;
using Tween::Handle;

namespace {

// A quarter is exact in binary floating point, so steps add up without rounding and values can be
// compared with EXPECT_EQ.
constexpr float kDt = 0.25f;

class TweenTest : public ::testing::Test {
protected:
    Player player;
    float value = 0;
    int completions = 0;

    // A linear float tween of `value` to `end`, counting its completions.
    Handle Value(float end, float duration) {
        return Tween::To([this] { return value; }, [this](float v) { value = v; }, end, duration)
            ->OnComplete([this] { ++completions; });
    }
};

TEST_F(TweenTest, RunsOnGameTimeAndEndsExactlyOnTheEndValue) {
    Handle t = Value(1, 1);
    EXPECT_EQ(value, 0);  // nothing moves before the frame loop runs
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(t->IsActive());
        player.Step(kDt);
        seen.push_back(value);
    }
    // The value after a frame is elapsed / duration, 0.25 / 1 for the first. The fourth frame both
    // lands on the end value and ends the tween.
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_FALSE(t->IsActive());
    EXPECT_FALSE(t->IsPlaying());
    player.StepFrames(3, kDt);
    EXPECT_EQ(completions, 1);

    value = 0;
    Handle over = Value(0.3f, 0.5f);
    player.Step(2);  // a long frame does not overshoot
    EXPECT_EQ(value, 0.3f);
}

TEST_F(TweenTest, EaseShapesTheProgress) {
    Value(10, 1)->SetEase(Ease::InQuad);
    player.Step(0.5f);
    EXPECT_FLOAT_EQ(value, 2.5f);
}

TEST_F(TweenTest, StartValueIsReadWhenTheDelayEnds) {
    Handle t = Value(10, 1)->SetDelay(0.5f);
    player.Step(kDt);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(t->IsPlaying());  // waiting out its delay counts as playing
    value = 6;                    // moved by someone else before the tween starts
    player.Step(0.5f);            // 0.25 s of delay left, then 0.25 s of the tween
    // Progress 0.25 from the new start: 6 + (10 - 6) * 0.25 = 7. A start read at creation would
    // give 2.5.
    EXPECT_FLOAT_EQ(value, 7);
    player.Step(0.75f);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, TimeScaleZeroAndPauseHoldTheTween) {
    Handle t = Value(1, 1);
    player.Step(kDt);
    Time::SetTimeScale(0);
    player.StepFrames(4, kDt);
    EXPECT_EQ(value, 0.25f);
    Time::SetTimeScale(1);
    t->Pause();
    EXPECT_TRUE(t->IsActive());
    EXPECT_FALSE(t->IsPlaying());
    player.StepFrames(4, kDt);
    EXPECT_EQ(value, 0.25f);
    t->Play();
    // One frame moves it from 0.25 to 0.5, so neither the frames at time scale 0 nor the paused
    // ones counted as elapsed time.
    player.Step(kDt);
    EXPECT_EQ(value, 0.5f);
}

// Endless loops of no length would never use up a frame's time, so the zero duration wins over
// SetLoops(-1) and the tween completes once.
TEST_F(TweenTest, ZeroDurationCompletesOnTheNextFrame) {
    Handle t = Value(4, 0)->SetLoops(-1);
    player.Step(kDt);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, KillWithAndWithoutCompleting) {
    Handle stopped = Value(1, 1);
    player.Step(kDt);
    stopped->Kill();
    player.StepFrames(8, kDt);
    EXPECT_EQ(value, 0.25f);  // stays where it stood
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(stopped->IsActive());

    Handle finished = Value(2, 1)->SetDelay(5);  // completing does not wait for the delay
    finished->Kill(true);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(completions, 1);
    finished->Kill(true);
    stopped->Kill(true);  // ended tweens are left alone
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(value, 2);
}

// The handles are dropped, yet the tweens run, so a caller need not keep one. At half time each
// component is the mean of its start and end; black starts with alpha 1, so alpha is at 0.5 on its
// way to 0.
TEST_F(TweenTest, VectorAndColourComponentsFollowTheCurve) {
    Vector2 v2{0, 0};
    Vector3 v3{1, 1, 1};
    Color c = Color::Black();
    Tween::To([&] { return v2; }, [&](Vector2 v) { v2 = v; }, Vector2{2, -4}, 1);
    Tween::To([&] { return v3; }, [&](Vector3 v) { v3 = v; }, Vector3{3, 1, -1}, 1);
    Tween::To([&] { return c; }, [&](Color v) { c = v; }, Color{1, 0.5f, 0, 0}, 1);
    player.Step(0.5f);
    EXPECT_EQ(v2, (Vector2{1, -2}));
    EXPECT_EQ(v3, (Vector3{2, 1, 0}));
    EXPECT_EQ(c, (Color{0.5f, 0.25f, 0, 0.5f}));
}

TEST_F(TweenTest, LoopsRestartOrYoyoAndCompleteAfterTheLast) {
    float yoyo = 0;
    Handle restart = Value(1, 1)->SetLoops(2);
    Handle back = Tween::To([&] { return yoyo; }, [&](float v) { yoyo = v; }, 1.0f, 1)
                      ->SetLoops(2, Tween::LoopType::Yoyo);
    // One loop of 1 s is over and 0.25 s of the second has run: the restarting tween is at 0.25,
    // the yoyo one on its way back at 1 - 0.25 = 0.75.
    player.Step(1.25f);
    EXPECT_EQ(value, 0.25f);
    EXPECT_EQ(yoyo, 0.75f);
    player.Step(0.5f);
    EXPECT_EQ(value, 0.75f);
    EXPECT_EQ(yoyo, 0.25f);
    EXPECT_EQ(completions, 0);
    player.Step(0.5f);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(yoyo, 0);  // an even number of yoyo loops ends where it began
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(back->IsActive());

    // Forty frames make 10 s, ten whole loops, and the tween is still active. Kill(true) then puts
    // even an endless tween on its end value.
    Handle endless = Value(5, 1)->SetLoops(-1);
    player.StepFrames(40, kDt);
    EXPECT_TRUE(endless->IsActive());
    endless->Kill(true);
    EXPECT_EQ(value, 5);
}

// A tween started by a completion callback waits for the next frame, so a fade-out followed by a
// fade-in takes exactly twice the duration.
TEST_F(TweenTest, TweenStartedFromACallbackBeginsOnTheNextFrame) {
    value = 1;
    Handle in;
    Handle out = Tween::To([this] { return value; }, [this](float v) { value = v; }, 0.0f, 0.5f)
                     ->OnComplete([&] {
                         in = Tween::To([this] { return value; }, [this](float v) { value = v; },
                                        1.0f, 0.5f);
                     });
    // The first tween ends in the second frame and its callback creates the next one. Had the new
    // tween advanced in that same frame, the value would be 0.5 and not 0.
    player.StepFrames(2, kDt);
    ASSERT_TRUE(in);
    EXPECT_EQ(value, 0);
    player.Step(kDt);
    EXPECT_EQ(value, 0.5f);
    player.Step(kDt);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(in->IsActive());
}

// The three tweens run in the same frames, so an exception from one must not keep the others from
// advancing or completing.
TEST_F(TweenTest, FailingCallbacksAreLoggedAndOnlyStopTheirOwnTween) {
    LogCapture log;
    float other = 0;
    int otherDone = 0;
    Value(1, 0.5f)->OnComplete([] { throw std::runtime_error("callback broke"); });
    Handle broken = Tween::To([] { return 0.0f; },
                              [](float) { throw std::runtime_error("setter broke"); }, 1.0f, 1);
    Tween::To([&] { return other; }, [&](float v) { other = v; }, 1.0f, 0.5f)->OnComplete([&] {
        ++otherDone;
    });
    player.StepFrames(2, kDt);
    // The end value is set before the completion callback runs, so it stands although that
    // callback threw.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(otherDone, 1);
    EXPECT_FALSE(broken->IsActive());
    EXPECT_EQ(log.Count(LogLevel::Error, "callback broke"), 1);
    EXPECT_EQ(log.Count(LogLevel::Error, "setter broke"), 1);  // once: the tween was stopped
    EXPECT_TRUE(log.Contains("[Tween]"));

    // Completing by kill is guarded the same way.
    Handle k = Value(3, 1)->OnComplete([] { throw std::runtime_error("kill callback broke"); });
    EXPECT_NO_THROW(k->Kill(true));
    EXPECT_EQ(log.Count(LogLevel::Error, "kill callback broke"), 1);
}

// The fixture's player is live, so these errors come from the arguments alone. They are thrown at
// the call, not in a later frame.
TEST_F(TweenTest, ArgumentsAndPlayerAreRequired) {
    EXPECT_THROW(Tween::To(
                     std::function<float()>{}, [](float) {}, 1.0f, 1),
                 ArgumentNullError);
    EXPECT_THROW(Tween::To([] { return 0.0f; }, std::function<void(float)>{}, 1.0f, 1),
                 ArgumentNullError);
    EXPECT_THROW(Tween::DoScale(nullptr, 1.0f, 1), ArgumentNullError);
    EXPECT_THROW(Tween::DoLocalMove(nullptr, Vector3{}, 1), ArgumentNullError);
}

class TransformTweenTest : public TweenTest {
protected:
    Ref<GameObject> a = GameObject::Create("a");
    Ref<GameObject> b = GameObject::Create("b");
};

TEST_F(TransformTweenTest, ScaleAndLocalMove) {
    a->transform()->SetLocalPosition({1, 0, 0});
    Tween::DoScale(a->transform(), 3.0f, 1);
    Tween::DoLocalMove(a->transform(), Vector3{1, 4, -2}, 1)->SetEase(Ease::OutQuad);
    player.Step(0.5f);
    // Scale is linear: 1 + (3 - 1) * 0.5 = 2. OutQuad has already reached 0.75, so y is 4 * 0.75 =
    // 3 and z is -2 * 0.75 = -1.5.
    EXPECT_EQ(a->transform()->localScale(), (Vector3{2, 2, 2}));
    EXPECT_EQ(a->transform()->localPosition(), (Vector3{1, 3, -1.5f}));
    player.Step(0.5f);
    EXPECT_EQ(a->transform()->localScale(), (Vector3{3, 3, 3}));
    EXPECT_EQ(a->transform()->localPosition(), (Vector3{1, 4, -2}));
}

TEST_F(TransformTweenTest, KillByTargetTouchesOnlyThatTarget) {
    Handle s = Tween::DoScale(a->transform(), 2.0f, 1);
    Handle m = Tween::DoLocalMove(a->transform(), Vector3{0, 1, 0}, 1);
    Handle v = Value(1, 1)->SetTarget(a.get());  // another object, not its transform
    Handle other = Tween::DoScale(b->transform(), 2.0f, 1);
    player.Step(kDt);

    // DoScale and DoLocalMove make the transform their target by themselves, so two tweens match.
    // The one aimed at the game object has a different address.
    EXPECT_EQ(Tween::Kill(a->transform()), 2);
    EXPECT_FALSE(s->IsActive());
    EXPECT_FALSE(m->IsActive());
    EXPECT_TRUE(v->IsActive());
    EXPECT_TRUE(other->IsActive());
    EXPECT_EQ(a->transform()->localScale(), (Vector3{1.25f, 1.25f, 1.25f}));  // left where it was

    EXPECT_EQ(Tween::Kill(b->transform(), true), 1);
    EXPECT_EQ(b->transform()->localScale(), (Vector3{2, 2, 2}));
    EXPECT_EQ(Tween::Kill(b->transform(), true), 0);
    EXPECT_EQ(Tween::Kill(nullptr), 0);  // tweens without a target are not "the null target"

    int key = 0;  // any address can serve as a target
    Handle keyed = Value(1, 1)->SetTarget(&key);
    EXPECT_EQ(Tween::Kill(&key), 1);
    EXPECT_FALSE(keyed->IsActive());
}

TEST_F(TransformTweenTest, DestroyedTargetEndsTheTweenSilently) {
    Handle s = Tween::DoScale(a->transform(), 2.0f, 1)->OnComplete([this] { ++completions; });
    Handle m = Tween::DoLocalMove(b->transform(), Vector3{1, 1, 1}, 1)->OnComplete([this] {
        ++completions;
    });
    player.Step(kDt);
    Object::DestroyImmediate(a.shared());
    a.Reset();                    // the object's memory goes: the tween must not write into it
    Object::Destroy(b.shared());  // at the end of the frame
    // The target destroyed at once is noticed in this frame. The deferred one still exists while
    // the tweens are updated, so its tween ends a frame later.
    player.Step(kDt);
    EXPECT_FALSE(s->IsActive());
    EXPECT_TRUE(m->IsActive());
    player.Step(kDt);
    EXPECT_FALSE(m->IsActive());
    m->Kill(true);
    EXPECT_EQ(completions, 0);
}

// Each player gets its own hook; tweens of a player that has ended never run again.
TEST(TweenPlayers, EachPlayerRunsItsOwnTweens) {
    // A plain TEST without the fixture, so there is no player yet and a tween has no frame loop to
    // run on.
    EXPECT_THROW(Tween::To([] { return 0.0f; }, [](float) {}, 1.0f, 1), InvalidOperationError);

    auto lost = std::make_unique<float>(0);
    Handle old;
    {
        Player first;
        float* target = lost.get();
        old = Tween::To([target] { return *target; }, [target](float v) { *target = v; }, 1.0f, 1);
        first.Step(kDt);
        EXPECT_EQ(*lost, 0.25f);
    }
    lost.reset();  // the old tween's setter would now write into freed memory

    // The second round shows that a player coming after another one works too. KillAll(true) would
    // complete leftover tweens, so its 0 also shows that nothing of an earlier player remains.
    for (int round = 0; round < 2; ++round) {
        Player next;
        EXPECT_FALSE(old->IsActive());
        EXPECT_EQ(Tween::KillAll(true), 0);
        float v = 0;
        Handle t = Tween::To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1);
        next.Step(0.5f);
        EXPECT_EQ(v, 0.5f) << "round " << round;
        EXPECT_EQ(Tween::KillAll(), 1);
    }
}

}  // namespace
