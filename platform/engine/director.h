#pragma once
// A timeline director: plays a timeline of a fixed duration on the game clock, with play, pause,
// stop and a stopped notice. Content that drives cut-scenes hands callbacks a director.

#include <functional>

#include "platform/engine/component.h"

namespace Engine {

class TimelineDirector : public Behaviour {
public:
    enum class State { Stopped, Playing, Paused };

    /// Length of the timeline in seconds.
    double duration = 0;
    /// Whether it starts over when it reaches its end.
    bool loop = false;
    /// Runs when the director stops, by `Stop` or at the end of a timeline that does not loop.
    std::function<void(TimelineDirector&)> stopped;

    double time() const { return _time; }
    void SetTime(double t) { _time = t < 0 ? 0 : t; }
    State state() const { return _state; }
    void Play() { _state = State::Playing; }
    void Pause() {
        if (_state == State::Playing) _state = State::Paused;
    }
    void Stop();

protected:
    void Update() override;

private:
    double _time = 0;
    State _state = State::Stopped;
};

}  // namespace Engine
