/*
 * Checks that Chief::Invoke hands its argument to the callback, ignores an empty callback without
 * logging, and turns a thrown exception into two logged errors instead of letting it reach the
 * caller.
 */
#include <gtest/gtest.h>

#include "corvane/foundation/chief.h"
#include "platform/engine/log.h"

using Corvane::Chief;
using Engine::LogCapture;
using Engine::LogLevel;

TEST(Chief, AbsentCallbacksDoNothing) {
    LogCapture log;
    Chief::Invoke(std::function<void()>{});
    Chief::Invoke(std::function<void(int)>{}, 3);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(Chief, ErrorsAreLoggedTwiceAndSwallowed) {
    LogCapture log;
    int after = 0;
    Chief::Invoke([]() -> void { throw std::runtime_error("no luck"); });
    ++after;
    Chief::Invoke(
        std::function<void(std::string)>([](std::string) { throw std::runtime_error("bad data"); }),
        std::string("payload"));
    ++after;
    EXPECT_EQ(after, 2);
    auto e = log.Entries();
    ASSERT_EQ(e.size(), 4u);
    // The first entry of a pair gives the number of arguments and, when there is one, its text on
    // a second line; the next entry is the exception's what().
    EXPECT_EQ(e[0].message, "Invoke(0) ERROR!");
    EXPECT_EQ(e[1].message, "no luck");
    EXPECT_EQ(e[2].message, "Invoke(1) ERROR!\npayload");
    EXPECT_EQ(e[3].message, "bad data");
    EXPECT_EQ(log.Count(LogLevel::Error), 4);
}

TEST(Chief, PassesTheDataThrough) {
    int seen = 0;
    Chief::Invoke(std::function<void(int)>([&](int v) { seen = v; }), 42);
    EXPECT_EQ(seen, 42);
}
