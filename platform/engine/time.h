#pragma once
// The game clock, as of the start of the current frame. The player advances it once per frame on
// the main thread; any thread may read it (a log line written on a worker reads the time and
// frame count), so each value is an atomic. A reader on another thread may see the values of two
// adjacent frames mixed; each value is whole.

#include <atomic>
#include <cstdint>

namespace Engine {

class Time {
public:
    /// Scaled game time in seconds at the start of the current frame.
    static double time() { return _time.load(kOrder); }
    /// Scaled duration of the current frame in seconds (0 while the time scale is 0).
    static float deltaTime() { return _deltaTime.load(kOrder); }
    /// Unscaled duration of the current frame in seconds.
    static float unscaledDeltaTime() { return _unscaledDeltaTime.load(kOrder); }
    /// Factor applied to the game clock; 0 stops it. Negative values count as 0.
    static float timeScale() { return _timeScale.load(kOrder); }
    static void SetTimeScale(float scale) { _timeScale.store(scale < 0 ? 0 : scale, kOrder); }
    /// Unscaled seconds since the player started (the sum of unscaled frame durations when
    /// stepped, the wall clock when run in real time).
    static double realtimeSinceStartup() { return _realtime.load(kOrder); }
    /// Number of frames begun since the player started.
    static std::int64_t frameCount() { return _frameCount.load(kOrder); }

private:
    friend class Player;
    // Only the main thread writes; readers elsewhere need each value whole, not an order.
    static constexpr std::memory_order kOrder = std::memory_order_relaxed;
    static void Reset() {
        _time.store(0, kOrder);
        _deltaTime.store(0, kOrder);
        _unscaledDeltaTime.store(0, kOrder);
        _timeScale.store(1, kOrder);
        _realtime.store(0, kOrder);
        _frameCount.store(0, kOrder);
    }
    /// Begins a frame of `dt` unscaled seconds (main thread).
    static void BeginFrame(float dt) {
        _frameCount.store(frameCount() + 1, kOrder);
        _unscaledDeltaTime.store(dt, kOrder);
        const float scaled = dt * timeScale();
        _deltaTime.store(scaled, kOrder);
        _time.store(time() + scaled, kOrder);
        _realtime.store(realtimeSinceStartup() + dt, kOrder);
    }
    static inline std::atomic<double> _time{0};
    static inline std::atomic<float> _deltaTime{0};
    static inline std::atomic<float> _unscaledDeltaTime{0};
    static inline std::atomic<float> _timeScale{1};
    static inline std::atomic<double> _realtime{0};
    static inline std::atomic<std::int64_t> _frameCount{0};
};

}  // namespace Engine
