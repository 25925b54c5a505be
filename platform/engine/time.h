#pragma once
// The game clock, as of the start of the current frame, which the player advances once per
// frame on the main thread, and the real clock. Game time is the sum of the (scaled) frame steps;
// real time is the wall clock since the player started, whatever the steps say, unless a run
// injects a clock of its own (`Player::SetRealtimeClock`, for stepped tests, set before the
// frames run). Any thread may read the values (a log line written on a worker reads the time and
// frame count), so each is an atomic: a reader on another thread may see the values of two
// adjacent frames mixed; each value is whole.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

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
    /// Seconds of real time since the player started, read now: the wall clock, or the clock
    /// the run injected. Never the sum of frame steps, so a frame rate measured over it is the
    /// rate at which frames really ran.
    static double realtimeSinceStartup() {
        if (_clock) return _clock();
        return Now() - _start.load(kOrder);
    }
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
        _frameCount.store(0, kOrder);
        _start.store(Now(), kOrder);
        _clock = nullptr;
    }
    /// Begins a frame of `dt` unscaled seconds (main thread).
    static void BeginFrame(float dt) {
        _frameCount.store(frameCount() + 1, kOrder);
        _unscaledDeltaTime.store(dt, kOrder);
        const float scaled = dt * timeScale();
        _deltaTime.store(scaled, kOrder);
        _time.store(time() + scaled, kOrder);
    }
    /// Seconds on the steady clock.
    static double Now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static inline std::atomic<double> _time{0};
    static inline std::atomic<float> _deltaTime{0};
    static inline std::atomic<float> _unscaledDeltaTime{0};
    static inline std::atomic<float> _timeScale{1};
    static inline std::atomic<double> _start{Now()};
    static inline std::function<double()> _clock;
    static inline std::atomic<std::int64_t> _frameCount{0};
};

}  // namespace Engine
