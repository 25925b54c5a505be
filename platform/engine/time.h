#pragma once
// The game clock, as of the start of the current frame, which the player advances once per
// frame, and the real clock. Game time is the sum of the (scaled) frame steps; real time is the
// wall clock since the player started, whatever the steps say, unless a run injects a clock of
// its own (`Player::SetRealtimeClock`, for stepped tests).

#include <chrono>
#include <cstdint>
#include <functional>

namespace Engine {

class Time {
public:
    /// Scaled game time in seconds at the start of the current frame.
    static double time() { return _time; }
    /// Scaled duration of the current frame in seconds (0 while the time scale is 0).
    static float deltaTime() { return _deltaTime; }
    /// Unscaled duration of the current frame in seconds.
    static float unscaledDeltaTime() { return _unscaledDeltaTime; }
    /// Factor applied to the game clock; 0 stops it. Negative values count as 0.
    static float timeScale() { return _timeScale; }
    static void SetTimeScale(float scale) { _timeScale = scale < 0 ? 0 : scale; }
    /// Seconds of real time since the player started, read now: the wall clock, or the clock
    /// the run injected. Never the sum of frame steps, so a frame rate measured over it is the
    /// rate at which frames really ran.
    static double realtimeSinceStartup() {
        if (_clock) return _clock();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    }
    /// Number of frames begun since the player started.
    static std::int64_t frameCount() { return _frameCount; }

private:
    friend class Player;
    static void Reset() {
        _time = 0;
        _deltaTime = 0;
        _unscaledDeltaTime = 0;
        _timeScale = 1;
        _frameCount = 0;
        _start = std::chrono::steady_clock::now();
        _clock = nullptr;
    }
    static inline double _time = 0;
    static inline float _deltaTime = 0;
    static inline float _unscaledDeltaTime = 0;
    static inline float _timeScale = 1;
    static inline std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
    static inline std::function<double()> _clock;
    static inline std::int64_t _frameCount = 0;
};

}  // namespace Engine
