#pragma once
// The toolkit's own tweens: a number moving from a start to an end value over game time,
// advanced once per frame in the engine's Tween phase.

#include <memory>

#include "platform/ui/types.h"

namespace UI {

/// Easing curves: how the tween's fraction of time maps to its fraction of the way.
enum class Ease { Linear, QuadIn, QuadOut, QuadInOut, CubicOut, SineInOut };

/// One running tween. A tweener reads as absent (`Ref` false) once it has completed or been
/// killed. Tweeners are advanced on the game clock (`Engine::Time::deltaTime`), so a time scale
/// of 0 holds them.
class Tweener : public Engine::Object {
public:
    /// The value at the start.
    double startValue() const { return _start; }
    /// The value at the end.
    double endValue() const { return _end; }
    /// The current value.
    double value() const { return _value; }
    /// Seconds from start to end (after the delay).
    float duration() const { return _duration; }
    /// Seconds waited before moving.
    float delay() const { return _delay; }
    /// Seconds of the tween's own time that have passed (after the delay), at most `duration`.
    float elapsed() const { return _elapsed; }
    /// Whether it reached its end (or was killed with completion).
    bool completed() const { return _completed; }
    /// Whether it was stopped without completing.
    bool killed() const { return _killed; }
    /// The object the tween belongs to (see `Tween::Kill`), or null.
    Engine::Object* target() const;

    /// Waits `seconds` of game time before moving.
    Tweener& SetDelay(float seconds);
    /// Chooses the easing curve (`Ease::QuadOut` by default).
    Tweener& SetEase(Ease ease);
    /// Ties the tween to `target`: it ends silently when the target is destroyed or disposed.
    Tweener& SetTarget(const std::shared_ptr<Engine::Object>& target);
    /// Runs after each step of the value.
    Tweener& OnUpdate(TweenCallback callback);
    /// Same with the tweener as argument.
    Tweener& OnUpdate(TweenCallback1 callback);
    /// Runs once at the end (also on `Kill(true)`).
    Tweener& OnComplete(TweenCallback callback);
    /// Same with the tweener as argument.
    Tweener& OnComplete(TweenCallback1 callback);

    /// Stops the tween. With `complete`, the value jumps to the end and the update and complete
    /// callbacks run; otherwise no callback runs.
    void Kill(bool complete = false);

private:
    friend class Tween;
    friend struct TweenAccess;
    Tweener(double start, double end, float duration);
    void Advance(float dt);
    void Finish(bool complete);

    double _start, _end, _value;
    float _duration, _delay = 0, _delayLeft = 0, _elapsed = 0;
    Ease _ease = Ease::QuadOut;
    bool _completed = false, _killed = false, _hasTarget = false, _finishing = false;
    std::weak_ptr<Engine::Object> _target;
    TweenCallback _onUpdate, _onComplete;
    TweenCallback1 _onUpdate1, _onComplete1;
};

/// Starting and stopping tweens.
class Tween {
public:
    /// Starts a tween from `start` to `end` over `duration` seconds of game time (ease
    /// `Ease::QuadOut`). It first moves in the next Tween phase; a duration of 0 or less ends
    /// there. Fails with `Engine::InvalidOperationError` when no player runs. Tweens of a player
    /// end with it, silently.
    static Ref<Tweener> To(double start, double end, float duration);
    /// Kills every running tween of `target` (see `Tweener::Kill`).
    static void Kill(const Engine::Object* target, bool complete = false);
    /// Whether `target` has a running tween.
    static bool IsTweening(const Engine::Object* target);
    /// Evaluates an easing curve at `t` in [0, 1].
    static double Evaluate(Ease ease, double t);
};

}  // namespace UI
