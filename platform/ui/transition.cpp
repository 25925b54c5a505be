/*
 * Plays labelled timelines. Play resets the playback state and puts the transition on the player's
 * list; Advance uses up the delay and passes the remaining time to Run, which moves the position,
 * runs hooks in label order and counts cycles. Each accepted Play or Stop raises _generation,
 * which is how Run notices that a hook has stopped or restarted the playback it is in the middle
 * of.
 */
#include "platform/ui/transition.h"

#include <algorithm>

#include "platform/engine/errors.h"
#include "platform/ui/component.h"
#include "platform/ui/detail/guard.h"
#include "platform/ui/detail/player_state.h"

namespace UI {

Transition::Transition(std::string name, float duration,
                       std::vector<std::pair<std::string, float>> labels)
    : Engine::Object(std::move(name)), _duration(std::max(duration, 0.0f)) {
    for (auto& [label, time] : labels)
        _labels.push_back({std::move(label), std::clamp(time, 0.0f, _duration), nullptr});
    // Run walks the labels with an index that only moves forward within a cycle, so they must be
    // in time order. The stable sort keeps labels of equal time in the order given.
    std::stable_sort(_labels.begin(), _labels.end(),
                     [](const Label& a, const Label& b) { return a.time < b.time; });
}

Ref<Component> Transition::owner() const {
    return _owner ? Engine::RefTo(_owner) : Ref<Component>();
}

float Transition::GetLabelTime(std::string_view label) const {
    for (const auto& l : _labels) {
        if (l.name == label) return l.time;
    }
    throw Engine::ArgumentError("transition '" + name() + "' has no label '" + std::string(label) +
                                "'");
}

// When two labels share a name, only the first in time order gets the hook.
void Transition::SetHook(std::string_view label, TransitionHook hook) {
    for (auto& l : _labels) {
        if (l.name == label) {
            l.hook = std::move(hook);
            return;
        }
    }
    throw Engine::ArgumentError("transition '" + name() + "' has no label '" + std::string(label) +
                                "'");
}

void Transition::ClearHooks() {
    for (auto& l : _labels)
        l.hook = nullptr;
}

void Transition::Play(PlayCompleteCallback onComplete, int times, float delay) {
    if (IsDestroyed()) return;
    detail::PlayerState* state = detail::CurrentPlayerState();
    if (!state) throw Engine::InvalidOperationError("[UI] a transition needs a running player");
    ++_generation;
    _onComplete = std::move(onComplete);
    _timesLeft = times <= 0 ? 0 : times;
    _delayLeft = std::max(delay, 0.0f);
    _pos = 0;
    _nextLabel = 0;
    if (!_playing) {
        _playing = true;
        auto self = std::static_pointer_cast<Transition>(shared_from_this());
        // Stop leaves the list entry in place, so a transition restarted soon after may still be
        // listed; adding it twice would advance it twice per frame.
        if (std::find(state->transitions.begin(), state->transitions.end(), self) ==
            state->transitions.end())
            state->transitions.push_back(self);
    }
    if (_delayLeft == 0) Run(0);
}

void Transition::Stop(bool processCallback) {
    if (!_playing) return;
    ++_generation;
    _playing = false;
    // The callback is taken out and the member cleared before the call, so a callback that calls
    // Play again keeps the new completion callback it sets.
    auto callback = std::move(_onComplete);
    _onComplete = nullptr;
    if (processCallback && callback) detail::Guarded("transition play-complete callback", callback);
}

void Transition::Advance(float dt) {
    if (!_playing) return;
    if (_delayLeft > 0) {
        _delayLeft -= dt;
        if (_delayLeft > 0) return;
        // Time beyond the delay counts as playback: with 0.1 s left and a step of 0.25 s, Run gets
        // 0.15 s.
        dt = -_delayLeft;
        _delayLeft = 0;
    }
    Run(dt);
}

void Transition::Run(float dt) {
    // Holds a reference so that a hook dropping the last outside one cannot free this object
    // mid-loop.
    auto keep = shared_from_this();
    unsigned generation = _generation;
    while (_playing && generation == _generation) {
        float end = std::min(_pos + dt, _duration);
        // The remainder carries into the next cycle: with duration 1, position 0.9 and a step of
        // 0.25, the next cycle starts with 0.15.
        dt -= end - _pos;
        _pos = end;
        while (_nextLabel < _labels.size() && _labels[_nextLabel].time <= _pos) {
            // Copied, with the index already moved on, because the hook may replace or clear
            // itself while it runs.
            TransitionHook hook = _labels[_nextLabel++].hook;
            if (hook) detail::Guarded("transition hook", hook);
            if (generation != _generation) return;  // the hook stopped or restarted playback
        }
        if (_pos < _duration) return;
        // One cycle done.
        if (_timesLeft > 0 && --_timesLeft == 0) {
            Stop(true);
            return;
        }
        _pos = 0;
        _nextLabel = 0;
        if (_duration <= 0) return;  // an endless loop of length 0 runs one cycle per frame
    }
}

}  // namespace UI
