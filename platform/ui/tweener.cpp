/*
 * Moves numbers over game time. Tween::To creates a tweener and puts it on the running player's
 * list; the chained setters then configure it. Advance checks the target, uses up the delay,
 * computes the value and runs the update callbacks, and Finish ends the tween by marking it
 * destroyed. Kill reaches the same end early, with or without the callbacks.
 */
#include "platform/ui/tweener.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/engine/errors.h"
#include "platform/ui/detail/guard.h"
#include "platform/ui/detail/player_state.h"

namespace UI {

Tweener::Tweener(double start, double end, float duration)
    : _start(start), _end(end), _value(start), _duration(duration) {}

Engine::Object* Tweener::target() const {
    return _target.lock().get();
}

Tweener& Tweener::SetDelay(float seconds) {
    _delay = std::max(seconds, 0.0f);
    // A new delay takes effect only while no movement time has passed; set during the wait, it
    // starts the wait over.
    if (_elapsed == 0) _delayLeft = _delay;
    return *this;
}

Tweener& Tweener::SetEase(Ease ease) {
    _ease = ease;
    return *this;
}

Tweener& Tweener::SetTarget(const std::shared_ptr<Engine::Object>& target) {
    _target = target;
    // Remembers that a target was given, since an expired weak pointer looks the same as one never
    // set.
    _hasTarget = target != nullptr;
    return *this;
}

Tweener& Tweener::OnUpdate(TweenCallback callback) {
    _onUpdate = std::move(callback);
    return *this;
}

// Each callback shape has its own slot, so setting one leaves the other in place; when both are
// set, the one without argument runs first.
Tweener& Tweener::OnUpdate(TweenCallback1 callback) {
    _onUpdate1 = std::move(callback);
    return *this;
}

Tweener& Tweener::OnComplete(TweenCallback callback) {
    _onComplete = std::move(callback);
    return *this;
}

Tweener& Tweener::OnComplete(TweenCallback1 callback) {
    _onComplete1 = std::move(callback);
    return *this;
}

void Tweener::Advance(float dt) {
    if (IsDestroyed()) return;
    if (_hasTarget) {
        auto target = _target.lock();
        if (!target || target->IsDestroyed()) {
            // A lost target ends the tween without update or complete callbacks.
            Finish(false);
            return;
        }
    }
    if (_delayLeft > 0) {
        _delayLeft -= dt;
        if (_delayLeft > 0) return;
        dt = -_delayLeft;
        _delayLeft = 0;
    }
    _elapsed = _duration <= 0 ? 0 : std::min(_elapsed + dt, _duration);
    double t = _duration <= 0 ? 1.0 : static_cast<double>(_elapsed) / _duration;
    // Uses the end value itself at the last step, so no rounding error remains. From 0 to 100 with
    // QuadOut, half the time gives 0.5 * 1.5 = 0.75, so 75.
    _value = t >= 1 ? _end : _start + (_end - _start) * Tween::Evaluate(_ease, t);
    // Keeps the tweener alive if a callback drops the last other reference.
    auto keep = std::static_pointer_cast<Tweener>(shared_from_this());
    if (_onUpdate) detail::Guarded("tween update callback", [&] { _onUpdate(); });
    if (_onUpdate1) detail::Guarded("tween update callback", [&] { _onUpdate1(*this); });
    // An update callback may have killed the tween, in which case it must not complete as well.
    if (t >= 1 && !IsDestroyed()) Finish(true);
}

void Tweener::Finish(bool complete) {
    // The _finishing check stops a complete callback that calls Kill from ending the tween a
    // second time.
    if (IsDestroyed() || _finishing) return;
    // The complete callbacks still see a live tweener (scripts receive it); it ends after them.
    _finishing = true;
    if (complete) {
        _completed = true;
        if (_onComplete) detail::Guarded("tween complete callback", [&] { _onComplete(); });
        if (_onComplete1) detail::Guarded("tween complete callback", [&] { _onComplete1(*this); });
    } else {
        _killed = true;
    }
    MarkDestroyed();
}

void Tweener::Kill(bool complete) {
    if (IsDestroyed() || _finishing) return;
    if (complete) {
        // Jumps to the end before the update callbacks, so they see the final value; Finish then
        // runs the complete callbacks.
        _elapsed = _duration;
        _value = _end;
        if (_onUpdate) detail::Guarded("tween update callback", [&] { _onUpdate(); });
        if (_onUpdate1) detail::Guarded("tween update callback", [&] { _onUpdate1(*this); });
    }
    Finish(complete);
}

Ref<Tweener> Tween::To(double start, double end, float duration) {
    detail::PlayerState* state = detail::CurrentPlayerState();
    if (!state) throw Engine::InvalidOperationError("[UI] a tween needs a running player");
    // Uses new because the constructor is private: Tween is a friend, std::make_shared is not.
    std::shared_ptr<Tweener> tweener(new Tweener(start, end, duration));
    state->tweeners.push_back(tweener);
    return Ref<Tweener>(tweener);
}

void Tween::Kill(const Engine::Object* target, bool complete) {
    if (!target) return;
    detail::PlayerState* state = detail::CurrentPlayerState(false);
    if (!state) return;
    // Iterates over a copy, since callbacks run by Kill may start tweens and so change the
    // player's list.
    auto tweeners = state->tweeners;
    for (auto& t : tweeners) {
        if (!t->IsDestroyed() && t->target() == target) t->Kill(complete);
    }
}

bool Tween::IsTweening(const Engine::Object* target) {
    detail::PlayerState* state = detail::CurrentPlayerState(false);
    // A tweener without a target reports null, so a null argument would otherwise match all of
    // those.
    if (!state || !target) return false;
    return std::any_of(state->tweeners.begin(), state->tweeners.end(),
                       [&](const auto& t) { return !t->IsDestroyed() && t->target() == target; });
}

double Tween::Evaluate(Ease ease, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::QuadIn:
            return t * t;
        case Ease::QuadOut:
            return t * (2 - t);
        case Ease::QuadInOut:
            // The two halves meet at 0.5: t = 0.25 gives 0.125 and t = 0.75 gives 0.875.
            return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        case Ease::CubicOut: {
            double u = 1 - t;
            return 1 - u * u * u;
        }
        case Ease::SineInOut:
            return 0.5 * (1 - std::cos(std::numbers::pi * t));
    }
    return t;
}

}  // namespace UI
