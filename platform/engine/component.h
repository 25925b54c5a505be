#pragma once
// Components live on scene objects. `Behaviour` adds the enabled flag, the life-cycle calls,
// routines and repeated timed calls.
//
// Life-cycle, in order: `Awake` (inside `AddComponent` when the object is active in the
// hierarchy, otherwise at its first activation), `OnEnable` (right after, and whenever the
// behaviour becomes active and enabled again), `Start` (once, in the start pass of the next
// update phase, before the first `Update`), `Update` each frame, `LateUpdate` after every
// `Update` of the frame, `OnDisable` (when disabled, deactivated or destroyed), `OnDestroy`
// (at the end of the frame of `Destroy`, only when `Awake` ran). `OnApplicationPause` and
// `OnApplicationQuit` reach every active and enabled behaviour. A behaviour that does not
// override `Update` (or `LateUpdate`) is not visited in that phase at all.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/routine.h"

namespace Engine {

class GameObject;
class Transform;

class Component : public Object {
public:
    /// The owning scene object; null once the component is destroyed.
    GameObject* gameObject() const { return _gameObject; }
    Transform* transform() const;
    /// The first live component of type `T` on the same object (defined in game_object.h).
    template <class T>
    Ref<T> GetComponent() const;

    std::string ToString() const override;

protected:
    Component() = default;
    /// Called once, when the component is created on an active object or when its object
    /// first becomes active.
    virtual void Awake() {}
    /// Called at destruction when `Awake` ran.
    virtual void OnDestroy() {}
    void DestroyNow() override;

private:
    friend class GameObject;
    friend class Player;
    friend class Behaviour;
    GameObject* _gameObject = nullptr;
    bool _awakened = false;
};

struct TimedCall;

class Behaviour : public Component {
public:
    ~Behaviour() override;

    bool enabled() const { return _enabled; }
    /// Enables or disables the behaviour; calls `OnEnable`/`OnDisable` when its object is active.
    void SetEnabled(bool enabled);
    /// Enabled and its scene object active in the hierarchy.
    bool isActiveAndEnabled() const { return _enableCalled; }

    /// Starts a routine owned by this behaviour; its first step runs before this returns. On an
    /// inactive object nothing runs, an error is logged and the handle is empty.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle& handle);
    void StopAllRoutines();
    /// Number of this behaviour's routines that are still running.
    int RunningRoutineCount() const;

    /// Calls `call` after `delay` seconds of game time, then every `period` seconds (once only
    /// when `period` <= 0). At most one call per frame; a late call does not make up for missed
    /// periods. Timed calls run while the behaviour exists, whether it is enabled or not.
    void InvokeRepeating(std::string name, std::function<void()> call, float delay, float period);
    void Invoke(std::string name, std::function<void()> call, float delay) {
        InvokeRepeating(std::move(name), std::move(call), delay, 0);
    }
    /// Cancels every timed call of this behaviour.
    void CancelInvoke();
    /// Cancels the timed calls registered under `name`.
    void CancelInvoke(const std::string& name);
    bool IsInvoking() const;
    bool IsInvoking(const std::string& name) const;

protected:
    Behaviour() = default;
    virtual void OnEnable() {}
    virtual void Start() {}
    /// Per-frame call. The default marks the behaviour as not needing it, so it is not visited.
    virtual void Update();
    /// After every `Update` of the frame. The default marks it as not needed.
    virtual void LateUpdate();
    virtual void OnDisable() {}
    virtual void OnApplicationPause(bool paused) { (void)paused; }
    virtual void OnApplicationQuit() {}
    void DestroyNow() override;

private:
    friend class GameObject;
    friend class Player;
    friend void detail::ResumeRoutine(const std::shared_ptr<detail::RoutineState>&);

    void CallEnable();
    void CallDisable();
    void StopRoutinesOnDeactivate();

    bool _enabled = true;
    bool _enableCalled = false;
    bool _started = false;
    bool _startQueued = false;
    bool _noUpdate = false;
    bool _noLateUpdate = false;
    int _updateSlot = -1;
    int _lateUpdateSlot = -1;
    // Routines and timed calls are kept out of line: most behaviours have neither, and a small
    // behaviour keeps the per-frame walk in fewer cache lines.
    struct Extras {
        std::vector<std::shared_ptr<detail::RoutineState>> routines;
        std::vector<std::shared_ptr<TimedCall>> timedCalls;
    };
    std::unique_ptr<Extras> _extras;
    Extras& extras() {
        if (!_extras) _extras = std::make_unique<Extras>();
        return *_extras;
    }
};

}  // namespace Engine
