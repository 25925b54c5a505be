#pragma once
// Transitions: named timelines of a component with labels that hooks can be attached to.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/types.h"

namespace UI {

/// A timeline of `duration` seconds of game time with named labels (points in time). Playing it
/// runs the hooks attached to the labels as playback passes them and the play-complete callback
/// at the end. Transitions advance in the engine's Tween phase, like tweens.
class Transition : public Engine::Object {
public:
    /// A timeline with `labels` (name, time); label times are clamped to [0, duration].
    Transition(std::string name, float duration,
               std::vector<std::pair<std::string, float>> labels = {});

    /// The component the transition belongs to, or empty.
    Ref<Component> owner() const;
    /// Length of one cycle in seconds.
    float duration() const { return _duration; }
    /// Whether it is playing (or waiting for its delay).
    bool playing() const { return _playing; }
    /// Time of the label `label`; `Engine::ArgumentError` when there is none.
    float GetLabelTime(std::string_view label) const;

    /// Plays `times` times (0 or less: until stopped) after `delay` seconds, then calls
    /// `onComplete`. Playing again restarts without calling the earlier callback. Hooks on
    /// labels at time 0 run inside this call when there is no delay; a transition of duration 0
    /// completes inside it. Fails with `Engine::InvalidOperationError` when no player runs.
    void Play(PlayCompleteCallback onComplete = {}, int times = 1, float delay = 0);
    /// Stops playing; calls the play-complete callback when `processCallback`.
    void Stop(bool processCallback = false);
    /// Attaches `hook` to `label` (replacing an earlier one); an empty hook removes it. Fails
    /// with `Engine::ArgumentError` when the label does not exist.
    void SetHook(std::string_view label, TransitionHook hook);
    /// Removes every hook.
    void ClearHooks();

private:
    friend class Component;
    friend struct TransitionAccess;
    struct Label {
        std::string name;
        float time;
        TransitionHook hook;
    };
    void Advance(float dt);
    void Run(float dt);

    Component* _owner = nullptr;
    float _duration;
    std::vector<Label> _labels;  // sorted by time
    bool _playing = false;
    int _timesLeft = 0;  // 0: endless
    float _delayLeft = 0;
    float _pos = 0;
    size_t _nextLabel = 0;
    unsigned _generation = 0;
    PlayCompleteCallback _onComplete;
};

}  // namespace UI
