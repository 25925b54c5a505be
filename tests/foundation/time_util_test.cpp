#include "corvane/foundation/time_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/engine/errors.h"

namespace {

using Corvane::Utils::TimeUtil;
using namespace std::chrono;

system_clock::time_point At(milliseconds sinceEpoch) {
    return system_clock::time_point(sinceEpoch);
}

// Sets TZ for the length of a test and puts the old value back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = ::getenv("TZ")) _old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (_old) {
            ::setenv("TZ", _old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> _old;
};

TEST(TimeUtilTest, AddsZoneOffsetAndRoundsHalfToEven) {
    struct Case {
        milliseconds utc;
        seconds offset;
        std::int32_t expected;
    } cases[] = {
        {0ms, 0s, 0},
        {1'700'000'000'000ms, 9h, 1'700'000'000 + 9 * 3600},  // east of UTC: larger
        {1'700'000'000'000ms, -5h, 1'700'000'000 - 5 * 3600},
        {1'700'000'000'000ms, 5h + 45min, 1'700'000'000 + 20700},
        {500ms, 0s, 0},   // half: to the even 0
        {1500ms, 0s, 2},  // half: to the even 2
        {2500ms, 0s, 2},  // half: to the even 2
        {2501ms, 0s, 3},
        {2499ms, 0s, 2},
        {-500ms, 0s, 0},
        {-1500ms, 0s, -2},
        {-1501ms, 0s, -2},
        {-1499ms, 0s, -1},
        {0ms, -1h, -3600},  // west of UTC at the epoch: before the local 1970
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeUtil::GetSecond(At(c.utc), c.offset), c.expected)
            << c.utc.count() << " ms, offset " << c.offset.count() << " s";
    }
}

TEST(TimeUtilTest, RoundsExactlyAtSubMillisecondHalf) {
    auto t = system_clock::time_point(duration_cast<system_clock::duration>(seconds(3)) +
                                      duration_cast<system_clock::duration>(microseconds(500'001)));
    EXPECT_EQ(TimeUtil::GetSecond(t, 0s), 4);
}

TEST(TimeUtilTest, OverflowsPastInt32In2038) {
    const milliseconds last = seconds(2'147'483'647);  // 2038-01-19 03:14:07 UTC
    EXPECT_EQ(TimeUtil::GetSecond(At(last), 0s), 2'147'483'647);
    EXPECT_EQ(TimeUtil::GetSecond(At(last + 499ms), 0s), 2'147'483'647);
    // A half rounds to the even 2147483648, which no longer fits.
    EXPECT_THROW(TimeUtil::GetSecond(At(last + 500ms), 0s), Engine::OverflowError);
    EXPECT_THROW(TimeUtil::GetSecond(At(last + 1s), 0s), Engine::OverflowError);
    // East of UTC the local clock gets there an hour earlier.
    EXPECT_THROW(TimeUtil::GetSecond(At(last - 30min), 1h), Engine::OverflowError);
    EXPECT_EQ(TimeUtil::GetSecond(At(last - 1h), 1h), 2'147'483'647);
    EXPECT_EQ(TimeUtil::GetSecond(At(-seconds(2'147'483'648)), 0s), -2'147'483'647 - 1);
    EXPECT_THROW(TimeUtil::GetSecond(At(-seconds(2'147'483'649)), 0s), Engine::OverflowError);
}

TEST(TimeUtilTest, LocalOffsetComesFromZoneSettings) {
    {
        ZoneGuard zone("UTC-9");  // POSIX: nine hours east of UTC
        EXPECT_EQ(TimeUtil::LocalUtcOffset(system_clock::now()), 9h);
    }
    {
        ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
        EXPECT_EQ(TimeUtil::LocalUtcOffset(At(seconds(1'704'067'200))), -5h);  // 2024-01-01
        EXPECT_EQ(TimeUtil::LocalUtcOffset(At(seconds(1'719'792'000))), -4h);  // 2024-07-01
    }
}

TEST(TimeUtilTest, CurrentSecondIsUtcPlusLocalOffset) {
    ZoneGuard zone("UTC-9");
    auto before = floor<seconds>(system_clock::now().time_since_epoch()).count();
    std::int64_t now = TimeUtil::GetSecond();
    auto after = ceil<seconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, before + 9 * 3600);
    EXPECT_LE(now, after + 9 * 3600);
}

}  // namespace
