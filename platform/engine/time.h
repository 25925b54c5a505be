#pragma once
// The game clock, as of the start of the current frame. The player advances it once per frame.

#include <cstdint>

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
    /// Unscaled seconds since the player started (the sum of unscaled frame durations when
    /// stepped, the wall clock when run in real time).
    static double realtimeSinceStartup() { return _realtime; }
    /// Number of frames begun since the player started.
    static std::int64_t frameCount() { return _frameCount; }

private:
    friend class Player;
    static void Reset() {
        _time = 0;
        _deltaTime = 0;
        _unscaledDeltaTime = 0;
        _timeScale = 1;
        _realtime = 0;
        _frameCount = 0;
    }
    static inline double _time = 0;
    static inline float _deltaTime = 0;
    static inline float _unscaledDeltaTime = 0;
    static inline float _timeScale = 1;
    static inline double _realtime = 0;
    static inline std::int64_t _frameCount = 0;
};

}  // namespace Engine
