#include "corvane/foundation/time_util.h"

#include <ctime>
#include <limits>
#include <string>

#include "platform/engine/errors.h"

namespace Corvane::Utils {

std::int32_t TimeUtil::GetSecond() {
    auto now = std::chrono::system_clock::now();
    return GetSecond(now, LocalUtcOffset(now));
}

std::int32_t TimeUtil::GetSecond(std::chrono::system_clock::time_point now,
                                 std::chrono::seconds utcOffset) {
    using namespace std::chrono;
    using Duration = system_clock::duration;
    local_time<Duration> local{now.time_since_epoch() + duration_cast<Duration>(utcOffset)};
    Duration elapsed = local - time_point_cast<Duration>(StartDateTime);

    // Round to whole seconds, a half to the even second, in exact integer arithmetic.
    seconds whole = floor<seconds>(elapsed);
    Duration fraction = elapsed - duration_cast<Duration>(whole);
    constexpr Duration kHalf = duration_cast<Duration>(milliseconds(500));
    std::int64_t result = whole.count();
    if (fraction > kHalf || (fraction == kHalf && (result & 1) != 0)) ++result;

    if (result > std::numeric_limits<std::int32_t>::max() ||
        result < std::numeric_limits<std::int32_t>::min()) {
        throw Engine::OverflowError("Value was either too large or too small for an Int32 (" +
                                    std::to_string(result) + " seconds).");
    }
    return static_cast<std::int32_t>(result);
}

std::chrono::seconds TimeUtil::LocalUtcOffset(std::chrono::system_clock::time_point now) {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r reads the zone settings only once unless told to look again; look again so a
    // changed TZ takes effect.
    ::tzset();
    if (::localtime_r(&t, &local) == nullptr) return std::chrono::seconds(0);
    return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace Corvane::Utils
