#include "platform/tween/tween.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/errors.h"
#include "platform/engine/log.h"
#include "platform/engine/player.h"
#include "platform/engine/player_local.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace Tween {

// --- Target -------------------------------------------------------------------------------------

void Target::Watch(const Engine::Object* object) {
    _key = object;
    if (!object) return;
    _object = object->weak_from_this();
    _watched = !_object.expired();
}

bool Target::IsAlive() const {
    if (!_watched) return true;
    auto object = _object.lock();
    return object && !object->IsDestroyed();
}

// --- Scheduler ----------------------------------------------------------------------------------

// Keeps the running player's active tweens and advances them from its Tween hook; it goes with
// the player's hooks when the player ends, and so does the token each of its tweens holds, which
// tells a tween that it belonged to a player that no longer runs (a new player may well be created
// at the same address, so the address alone cannot tell).
class Scheduler {
public:
    using Current = Engine::PlayerLocal<Scheduler, Engine::FramePhase::Tween>;

    static void Add(const Handle& tween) {
        Scheduler* scheduler = Current::Get(true);
        if (!scheduler) throw Engine::InvalidOperationError("a tween needs a running player");
        tween->_player = scheduler->_token;
        scheduler->_tweens.push_back(tween);
    }

    /// The active tweens of `target` (all of them when `target` is null), as they are now.
    static std::vector<Handle> Select(const Target* target) {
        std::vector<Handle> out;
        const Scheduler* scheduler = Current::Get(false);
        if (!scheduler) return out;
        for (const auto& t : scheduler->_tweens) {
            if (!t->IsActive()) continue;
            // A tween whose target is gone only waits to be dropped; its address may already
            // belong to a new object.
            if (target && (t->target().key() != target->key() || !t->target().IsAlive())) continue;
            out.push_back(t);
        }
        return out;
    }

    void Frame() { Advance(Engine::Time::deltaTime()); }

    /// Drops the tweens of the player that has ended, without running anything of theirs.
    ~Scheduler() {
        for (auto& t : _tweens)
            t->_active = false;
    }

private:
    void Advance(double dt) {
        // Tweens added from here on (by callbacks) wait for the next frame.
        const std::size_t count = _tweens.size();
        for (std::size_t i = 0; i < count; ++i) {
            Handle t = _tweens[i];
            if (!t->_active) continue;
            if (!t->_target.IsAlive()) {
                t->_active = false;
                continue;
            }
            if (t->_paused || dt <= 0) continue;
            Guarded(*t, [&] { t->Advance(dt); });
        }
        std::erase_if(_tweens, [](const Handle& t) { return !t->_active; });
    }

    std::vector<Handle> _tweens;
    std::shared_ptr<void> _token = std::make_shared<int>(0);

public:
    /// Runs `step` of `tween`; an error it raises is logged and ends the tween.
    template <class F>
    static void Guarded(Tweener& tween, F&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            tween._active = false;
            Engine::Log::Error("[Tween] a tween failed and was stopped: {0}", e.what());
        } catch (...) {
            tween._active = false;
            Engine::Log::Error("[Tween] a tween failed and was stopped: unknown error");
        }
    }
};

// --- Tweener ------------------------------------------------------------------------------------

Tweener::Tweener(float duration) : _duration(duration > 0 ? duration : 0) {}

Tweener::~Tweener() = default;

Handle Tweener::SetEase(Ease ease) {
    _ease = ease;
    return shared_from_this();
}

Handle Tweener::SetDelay(float seconds) {
    if (!_started) _delay = seconds > 0 ? seconds : 0;
    return shared_from_this();
}

Handle Tweener::SetLoops(int loops, LoopType type) {
    _loops = loops < 0 ? -1 : (loops == 0 ? 1 : loops);
    _loopType = type;
    return shared_from_this();
}

Handle Tweener::SetTarget(Target target) {
    _target = std::move(target);
    return shared_from_this();
}

Handle Tweener::OnComplete(std::function<void()> callback) {
    _onComplete = std::move(callback);
    return shared_from_this();
}

void Tweener::Pause() {
    _paused = true;
}

void Tweener::Play() {
    _paused = false;
}

void Tweener::Kill(bool complete) {
    if (!IsActive()) return;
    if (!complete || !_target.IsAlive()) {
        _active = false;
        return;
    }
    Scheduler::Guarded(*this, [&] {
        if (!_started) {
            _started = true;
            Capture();
        }
        Apply(FinalProgress());
        Complete();
    });
}

float Tweener::FinalProgress() const {
    if (_loopType != LoopType::Yoyo || _duration <= 0) return 1;
    // The loop that ends the tween: the last one, or for endless loops the current one.
    double loop = _loops > 0 ? _loops - 1 : std::floor(_position / _duration);
    return std::fmod(loop, 2.0) == 0 ? 1.0f : 0.0f;
}

void Tweener::Advance(double dt) {
    if (!_started) {
        _waited += dt;
        if (_waited < _delay) return;
        dt = _waited - _delay;  // what is left of the frame after the delay
        _started = true;
        Capture();
    }
    _position += dt;
    if (_duration <= 0 || (_loops > 0 && _position >= static_cast<double>(_duration) * _loops)) {
        Apply(FinalProgress());
        Complete();
        return;
    }
    const double loop = std::floor(_position / _duration);
    auto t = static_cast<float>((_position - loop * _duration) / _duration);
    if (_loopType == LoopType::Yoyo && std::fmod(loop, 2.0) != 0) t = 1 - t;
    Apply(Evaluate(_ease, t));
}

void Tweener::Complete() {
    _active = false;
    auto callback = std::move(_onComplete);
    _onComplete = nullptr;
    if (!callback) return;
    try {
        callback();
    } catch (const std::exception& e) {
        Engine::Log::Error("[Tween] a completion callback failed: {0}", e.what());
    } catch (...) {
        Engine::Log::Error("[Tween] a completion callback failed: unknown error");
    }
}

// --- Value tweens -------------------------------------------------------------------------------

namespace {

Engine::Vector2 Lerp(Engine::Vector2 a, Engine::Vector2 b, float p) {
    return a + (b - a) * p;
}
Engine::Vector3 Lerp(Engine::Vector3 a, Engine::Vector3 b, float p) {
    return a + (b - a) * p;
}
float Lerp(float a, float b, float p) {
    return a + (b - a) * p;
}
Engine::Color Lerp(Engine::Color a, Engine::Color b, float p) {
    return {Lerp(a.r, b.r, p), Lerp(a.g, b.g, p), Lerp(a.b, b.b, p), Lerp(a.a, b.a, p)};
}

template <class T>
class ValueTweener final : public Tweener {
public:
    ValueTweener(std::function<T()> getter, std::function<void(T)> setter, T end, float duration)
        : Tweener(duration), _getter(std::move(getter)), _setter(std::move(setter)), _end(end) {}

private:
    void Capture() override { _start = _getter(); }
    void Apply(float progress) override {
        if (progress == 1) {
            _setter(_end);
        } else if (progress == 0) {
            _setter(_start);
        } else {
            _setter(Lerp(_start, _end, progress));
        }
    }

    std::function<T()> _getter;
    std::function<void(T)> _setter;
    T _start{};
    T _end;
};

template <class T>
Handle Make(std::function<T()> getter, std::function<void(T)> setter, T end, float duration) {
    if (!getter) throw Engine::ArgumentNullError("getter");
    if (!setter) throw Engine::ArgumentNullError("setter");
    auto tween =
        std::make_shared<ValueTweener<T>>(std::move(getter), std::move(setter), end, duration);
    Scheduler::Add(tween);
    return tween;
}

// Kills each tween that is still active when its turn comes (a completion callback of an earlier
// one may have ended it already); returns how many it killed.
int KillEach(const std::vector<Handle>& tweens, bool complete) {
    int killed = 0;
    for (const auto& t : tweens) {
        if (!t->IsActive()) continue;
        t->Kill(complete);
        ++killed;
    }
    return killed;
}

Engine::Transform* Require(Engine::Transform* transform) {
    if (!transform) throw Engine::ArgumentNullError("transform");
    return transform;
}

}  // namespace

Handle To(std::function<float()> getter, std::function<void(float)> setter, float end,
          float duration) {
    return Make(std::move(getter), std::move(setter), end, duration);
}

Handle To(std::function<Engine::Vector2()> getter, std::function<void(Engine::Vector2)> setter,
          Engine::Vector2 end, float duration) {
    return Make(std::move(getter), std::move(setter), end, duration);
}

Handle To(std::function<Engine::Vector3()> getter, std::function<void(Engine::Vector3)> setter,
          Engine::Vector3 end, float duration) {
    return Make(std::move(getter), std::move(setter), end, duration);
}

Handle To(std::function<Engine::Color()> getter, std::function<void(Engine::Color)> setter,
          Engine::Color end, float duration) {
    return Make(std::move(getter), std::move(setter), end, duration);
}

// The transform shortcuts hold the transform by address: the scheduler checks that the target is
// alive before every step, so the setter never runs on a destroyed transform.
Handle DoScale(Engine::Transform* transform, Engine::Vector3 end, float duration) {
    Require(transform);
    return To(
               std::function<Engine::Vector3()>([transform] { return transform->localScale(); }),
               [transform](Engine::Vector3 v) { transform->SetLocalScale(v); }, end, duration)
        ->SetTarget(transform);
}

Handle DoScale(Engine::Transform* transform, float end, float duration) {
    return DoScale(transform, Engine::Vector3{end, end, end}, duration);
}

Handle DoLocalMove(Engine::Transform* transform, Engine::Vector3 end, float duration) {
    Require(transform);
    return To(
               std::function<Engine::Vector3()>([transform] { return transform->localPosition(); }),
               [transform](Engine::Vector3 v) { transform->SetLocalPosition(v); }, end, duration)
        ->SetTarget(transform);
}

int Kill(const Target& target, bool complete) {
    if (!target.key()) return 0;
    return KillEach(Scheduler::Select(&target), complete);
}

int KillAll(bool complete) {
    return KillEach(Scheduler::Select(nullptr), complete);
}

}  // namespace Tween
