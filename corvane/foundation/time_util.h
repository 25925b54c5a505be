#pragma once
// Wall-clock seconds of the device's local time, counted from 1970-01-01 00:00:00 (sent with the
// content server's version query).

#include <chrono>
#include <cstdint>

namespace Corvane::Utils {

/// Local wall-clock time as whole seconds.
class TimeUtil {
public:
    TimeUtil() = delete;

    /// 1970-01-01 00:00:00.000 as a local date-time: no time zone is attached, so it is the
    /// start of 1970 on the local clock, not the UTC epoch.
    static constexpr std::chrono::local_time<std::chrono::milliseconds> StartDateTime{};

    /// The current local time (the device's time zone, not UTC) minus `StartDateTime` in whole
    /// seconds, that is the UTC epoch seconds plus the zone's current offset from UTC. Throws
    /// `Engine::OverflowError` once the result no longer fits in 32 bits (in 2038).
    static std::int32_t GetSecond();

    /// As `GetSecond()` for the instant `now` on a clock `utcOffset` ahead of UTC (negative
    /// west of UTC). Fractions of a second round to the nearest second, a half to the even one.
    static std::int32_t GetSecond(std::chrono::system_clock::time_point now,
                                  std::chrono::seconds utcOffset);

    /// The local zone's offset from UTC at the instant `now` (daylight saving included), as the
    /// C library sees it (the TZ variable or the system's zone).
    static std::chrono::seconds LocalUtcOffset(std::chrono::system_clock::time_point now);
};

}  // namespace Corvane::Utils
