/*
 * Advances a playing timeline by the frame's game time, then wraps or stops it at the end.
 */
#include "platform/engine/director.h"

#include "platform/engine/log.h"
#include "platform/engine/time.h"

namespace Engine {

void TimelineDirector::Stop() {
    if (_state == State::Stopped) return;
    // Reset before the callback runs, so the callback may call `Play` and the restart holds.
    _state = State::Stopped;
    _time = 0;
    if (stopped) {
        try {
            stopped(*this);
        } catch (const std::exception& e) {
            Log::Error("[TimelineDirector] stopped callback failed: {0}", e.what());
        }
    }
}

void TimelineDirector::Update() {
    if (_state != State::Playing) return;
    _time += Time::deltaTime();
    if (_time < duration) return;
    if (loop && duration > 0) {
        // Keeps the overshoot: at duration 2, time 5 becomes 1. A zero duration would never leave
        // this loop.
        while (_time >= duration)
            _time -= duration;
    } else {
        _time = duration;
        Stop();
    }
}

}  // namespace Engine
