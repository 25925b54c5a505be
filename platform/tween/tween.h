#pragma once
// Tweens: a value moved from where it stands to an end value over a duration of game time,
// along an easing curve, read and written through a getter and a setter.
//
//     auto t = Tween::To([&] { return volume; }, [&](float v) { volume = v; }, 0.0f, 0.5f)
//                  ->SetEase(Tween::Ease::OutQuad)
//                  ->OnComplete([] { ... });
//
// Tweens run on the frame loop of the running player: each frame, in the Tween phase, every
// playing tween advances by `Engine::Time::deltaTime()` (so a time scale of 0 stops them). A
// tween reads its start value when it starts, after its delay, and always ends exactly on its end
// value. A tween made while the tweens are advanced (for example in a completion callback) first
// moves on the next frame. A tween whose target is an engine object ends silently, without its
// completion callback, once that object is destroyed. An error raised by a getter, a setter or a
// completion callback is logged; the tween that raised it ends and the others go on. Tweens
// belong to the player that ran when they were made and end with it.

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/engine/math.h"
#include "platform/engine/object.h"
#include "platform/tween/ease.h"

namespace Engine {
class Transform;
}

namespace Tween {

class Tweener;
/// A shared handle of a tween; the tween runs whether or not anyone keeps the handle.
using Handle = std::shared_ptr<Tweener>;

/// What a tween works on, used by `Kill(target)` and for the liveness rule: an engine object
/// (watched for destruction) or any other address, used only as a key.
class Target {
public:
    /// No target.
    Target() = default;
    /// No target.
    Target(std::nullptr_t) {}
    /// An engine object (a tween on it ends silently once the object is destroyed; its `Object`
    /// address is the key) or any other address, used only as a key. An object that is not held
    /// by a `std::shared_ptr` is not watched. The pointee type must be complete, so that an engine
    /// object is recognised.
    template <class T>
    Target(T* pointer) : _key(static_cast<const void*>(pointer)) {
        if constexpr (std::is_base_of_v<Engine::Object, std::remove_cv_t<T>>) {
            Watch(static_cast<const Engine::Object*>(pointer));
        }
    }
    /// An engine object held by a reference.
    template <class T>
    Target(const Engine::Ref<T>& object) : Target(object.get()) {}

    /// The address that identifies the target (null when there is none).
    const void* key() const { return _key; }
    /// False once the target is an engine object that has been destroyed.
    bool IsAlive() const;

private:
    void Watch(const Engine::Object* object);

    const void* _key = nullptr;
    std::weak_ptr<const Engine::Object> _object;
    bool _watched = false;
};

/// How a tween with several loops plays them again.
enum class LoopType {
    Restart,  ///< every loop runs from the start value to the end value
    Yoyo,     ///< every second loop runs backwards, from the end value to the start value
};

/// One tween. Made by `To`, `DoScale` and `DoLocalMove`; the setters return the handle again so
/// that they can be chained.
class Tweener : public std::enable_shared_from_this<Tweener> {
public:
    /// Tweens are destroyed when the scheduler and every handle have let go of them.
    virtual ~Tweener();
    Tweener(const Tweener&) = delete;
    Tweener& operator=(const Tweener&) = delete;

    /// Sets the easing curve (linear by default).
    Handle SetEase(Ease ease);
    /// Waits `seconds` of game time before starting; only effective before the tween starts.
    Handle SetDelay(float seconds);
    /// Plays the tween `loops` times in all (-1 or any negative number: for ever; 0 counts as 1).
    /// A tween of duration 0 plays once whatever the loops.
    Handle SetLoops(int loops, LoopType type = LoopType::Restart);
    /// Sets the target that `Kill(target)` finds the tween by and whose destruction ends it.
    Handle SetTarget(Target target);
    /// Sets the callback run once when the tween completes (not when it is killed without
    /// completing).
    Handle OnComplete(std::function<void()> callback);

    /// Ends the tween. With `complete`, it first jumps to its final value and runs its completion
    /// callback (unless its target has been destroyed). Does nothing on an ended tween.
    void Kill(bool complete = false);
    /// Stops advancing the tween until `Play`.
    void Pause();
    /// Lets a paused tween advance again.
    void Play();

    /// Whether the tween has neither completed nor been killed, and its player still runs.
    bool IsActive() const { return _active && !_player.expired(); }
    /// Whether the tween is active and not paused (a tween waiting out its delay is playing).
    bool IsPlaying() const { return IsActive() && !_paused; }

    /// Seconds of one loop.
    float duration() const { return _duration; }
    /// The easing curve.
    Ease ease() const { return _ease; }
    /// The target (may be empty).
    const Target& target() const { return _target; }
    /// Seconds played since the tween started, over every loop, the delay not included.
    double elapsed() const { return _position; }

protected:
    /// A tween of `duration` seconds per loop (a negative duration counts as 0).
    explicit Tweener(float duration);

private:
    friend class Scheduler;

    /// Reads the start value.
    virtual void Capture() = 0;
    /// Writes the value at `progress` (0 the start value, 1 the end value exactly).
    virtual void Apply(float progress) = 0;

    /// Moves the tween on by `dt` seconds; completes it when it reaches its end.
    void Advance(double dt);
    /// Progress of the final value: 1, or 0 when a yoyo ends on a backward loop.
    float FinalProgress() const;
    /// Marks the tween ended and runs the completion callback.
    void Complete();

    float _duration;
    Ease _ease = Ease::Linear;
    float _delay = 0;
    int _loops = 1;
    LoopType _loopType = LoopType::Restart;
    Target _target;
    std::function<void()> _onComplete;
    std::weak_ptr<void> _player;  // expires when the player the tween was made under ends
    bool _active = true;
    bool _paused = false;
    bool _started = false;
    double _waited = 0;    // delay seconds gone by
    double _position = 0;  // seconds played since the start
};

/// Tweens a float from its current value (read through `getter` at the start) to `end` over
/// `duration` seconds, writing through `setter`. Fails with `Engine::ArgumentNullError` when
/// `getter` or `setter` is empty and with `Engine::InvalidOperationError` when no player runs.
Handle To(std::function<float()> getter, std::function<void(float)> setter, float end,
          float duration);
/// As above, for a 2D vector (each component follows the curve).
Handle To(std::function<Engine::Vector2()> getter, std::function<void(Engine::Vector2)> setter,
          Engine::Vector2 end, float duration);
/// As above, for a 3D vector.
Handle To(std::function<Engine::Vector3()> getter, std::function<void(Engine::Vector3)> setter,
          Engine::Vector3 end, float duration);
/// As above, for a colour (red, green, blue and alpha each follow the curve).
Handle To(std::function<Engine::Color()> getter, std::function<void(Engine::Color)> setter,
          Engine::Color end, float duration);

/// Tweens the local scale of `transform` to `end`; the transform is the target. Fails with
/// `Engine::ArgumentNullError` when `transform` is null.
Handle DoScale(Engine::Transform* transform, Engine::Vector3 end, float duration);
/// Tweens the local scale of `transform` to (`end`, `end`, `end`).
Handle DoScale(Engine::Transform* transform, float end, float duration);
/// Tweens the local position of `transform` to `end`; the transform is the target. Fails with
/// `Engine::ArgumentNullError` when `transform` is null.
Handle DoLocalMove(Engine::Transform* transform, Engine::Vector3 end, float duration);

/// Kills every active tween whose target is `target` (see `Tweener::Kill`); returns how many.
int Kill(const Target& target, bool complete = false);
/// Kills every active tween; returns how many.
int KillAll(bool complete = false);

}  // namespace Tween
