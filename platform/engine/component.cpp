/*
 * Carries components and behaviours through enabling, disabling and destruction, and manages the
 * routines and timed calls a behaviour owns. Life-cycle callbacks run through `GuardedCall`, so an
 * exception in one is logged and the state change around it still completes. `_enableCalled` is
 * the shared record of being active: `CallEnable` and `CallDisable` test it first, so repeated
 * requests have no effect. Timed calls are shared with the player, which is why they are ended by
 * setting a flag as well as by leaving the behaviour's own list.
 */
#include "platform/engine/component.h"

#include "platform/engine/detail/player_impl.h"
#include "platform/engine/game_object.h"
#include "platform/engine/time.h"

namespace Engine {

using detail::GuardedCall;

Transform* Component::transform() const {
    return _gameObject ? _gameObject->transform() : nullptr;
}

std::string Component::ToString() const {
    // Once detached, the component falls back on its own name, which `GameObject::Attach` had set
    // to the object's name.
    std::string owner = _gameObject ? _gameObject->name() : name();
    return owner + " (" + typeid(*this).name() + ")";
}

void Component::DestroyNow() {
    if (IsDestroyed()) return;
    // Runs before marking and detaching, so `OnDestroy` can still reach the owning object.
    if (_awakened) GuardedCall(this, "OnDestroy", [&] { OnDestroy(); });
    // `Detach` may drop the last other reference to this component; without this copy
    // `_gameObject` could be written after the memory is freed.
    auto keepAlive = shared_from_this();
    MarkDestroyed();
    if (GameObject* owner = _gameObject) {
        owner->Detach(this);
        _gameObject = nullptr;
    }
}

Behaviour::~Behaviour() {
    // Routines still referring to this behaviour as their owner must not reach back into it.
    if (!_extras) return;
    for (auto& r : _extras->routines) {
        r->owner = nullptr;
        r->stopped = true;
    }
    for (auto& c : _extras->timedCalls)
        c->cancelled = true;
}

void Behaviour::SetEnabled(bool enabled) {
    if (_enabled == enabled || IsDestroyed()) return;
    _enabled = enabled;
    // On an inactive object only the flag changes; `GameObject` reads it when the object is next
    // activated.
    if (!_gameObject || !_gameObject->activeInHierarchy()) return;
    if (enabled) {
        CallEnable();
    } else {
        CallDisable();
    }
}

void Behaviour::CallEnable() {
    if (_enableCalled) return;
    // Set before the callback, so that `SetEnabled(false)` inside `OnEnable` gets through
    // `CallDisable` and clears it again.
    _enableCalled = true;
    GuardedCall(this, "OnEnable", [&] { OnEnable(); });
    if (!_enableCalled) return;  // OnEnable disabled it again
    if (Player* p = Player::Current()) {
        // A behaviour that has not started is queued for `Start` first; one enabled again goes
        // straight back to the update list.
        if (_started) {
            p->RegisterUpdate(this);
        } else {
            p->QueueStart(this);
        }
    }
}

void Behaviour::CallDisable() {
    if (!_enableCalled) return;
    // Cleared before the callback, so a nested disable from within `OnDisable` returns at once.
    _enableCalled = false;
    if (Player* p = Player::Current()) p->UnregisterUpdate(this);
    GuardedCall(this, "OnDisable", [&] { OnDisable(); });
}

// The first visit to a behaviour without its own `Update` lands here and takes it off the list. An
// override must not call this version, or it loses its further updates.
void Behaviour::Update() {
    _noUpdate = true;
    if (Player* p = Player::Current()) p->DropUpdate(this);
}

void Behaviour::LateUpdate() {
    _noLateUpdate = true;
    if (Player* p = Player::Current()) p->DropLateUpdate(this);
}

void Behaviour::DestroyNow() {
    if (IsDestroyed()) return;
    // Disabling comes first so that `OnDisable` precedes `OnDestroy` and both still see the owning
    // object.
    CallDisable();
    StopAllRoutines();
    CancelInvoke();
    Component::DestroyNow();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    if (IsDestroyed() || !_gameObject || !_gameObject->activeInHierarchy()) {
        Log::Error("[Engine] routine of {0} not started: its object is inactive", ToString());
        return {};
    }
    auto state = std::make_shared<detail::RoutineState>();
    auto h = routine.Release();
    if (!h) return {};
    h.promise().state = state;
    state->root = h;
    state->resumePoint = h;
    state->owner = this;
    // Listed before the first step runs, so a `StopAllRoutines` made from inside that step finds
    // it.
    extras().routines.push_back(state);
    detail::ResumeRoutine(state);
    return RoutineHandle(state);
}

void Behaviour::StopRoutine(RoutineHandle& handle) {
    auto state = handle._state;
    // Stopping clears the owner, so a second stop, or a handle that belongs to another behaviour,
    // is ignored here.
    if (!state || state->owner != this) return;
    state->stopped = true;
    state->owner = nullptr;
    std::erase(extras().routines, state);
    // A routine may stop itself. Its coroutine frame is then still executing and must not be
    // destroyed, so only the flags are set.
    if (!state->running && state->root) {
        state->root.destroy();
        state->root = {};
    }
}

void Behaviour::StopAllRoutines() {
    if (!_extras) return;
    // Destroying a frame runs the destructors of its locals, which may call back into this
    // behaviour; the list is moved out so that the walk is not disturbed.
    auto routines = std::move(_extras->routines);
    _extras->routines.clear();
    for (auto& state : routines) {
        state->stopped = true;
        state->owner = nullptr;
        if (!state->running && state->root) {
            state->root.destroy();
            state->root = {};
        }
    }
}

void Behaviour::StopRoutinesOnDeactivate() {
    StopAllRoutines();
}

int Behaviour::RunningRoutineCount() const {
    int n = 0;
    if (!_extras) return 0;
    for (auto& r : _extras->routines)
        n += (!r->stopped && !r->done) ? 1 : 0;
    return n;
}

void Behaviour::InvokeRepeating(std::string name, std::function<void()> call, float delay,
                                float period) {
    if (IsDestroyed() || !call) return;
    auto timed = std::make_shared<TimedCall>();
    timed->name = std::move(name);
    timed->call = std::move(call);
    // With game time 10 and a delay of 2, the call becomes due at 12.
    timed->next = Time::time() + delay;
    timed->period = period;
    auto& calls = extras().timedCalls;
    std::erase_if(calls, [](const auto& c) { return c->cancelled; });
    calls.push_back(timed);
    // The player receives the same object, not a copy, so a later `CancelInvoke` is visible
    // through its list too.
    if (Player* p = Player::Current()) p->AddTimedCall(std::move(timed));
}

void Behaviour::CancelInvoke() {
    if (!_extras) return;
    for (auto& c : _extras->timedCalls)
        c->cancelled = true;
    _extras->timedCalls.clear();
}

void Behaviour::CancelInvoke(const std::string& name) {
    if (!_extras) return;
    for (auto& c : _extras->timedCalls) {
        if (c->name == name) c->cancelled = true;
    }
    std::erase_if(_extras->timedCalls, [](const auto& c) { return c->cancelled; });
}

bool Behaviour::IsInvoking() const {
    if (!_extras) return false;
    for (auto& c : _extras->timedCalls) {
        if (!c->cancelled) return true;
    }
    return false;
}

bool Behaviour::IsInvoking(const std::string& name) const {
    if (!_extras) return false;
    for (auto& c : _extras->timedCalls) {
        if (!c->cancelled && c->name == name) return true;
    }
    return false;
}

}  // namespace Engine
