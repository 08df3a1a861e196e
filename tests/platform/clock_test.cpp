#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace CorvaneEQ::platform {
namespace {

TEST(ClockTest, SystemClockAgreesWithTheCLibrary) {
    // timespec_get reads the precise real-time clock; time() reads glibc's
    // coarse one, which lags by up to a tick, so across a second's boundary
    // it could still say the second before the one just read.
    const auto seconds = [] {
        std::timespec ts{};
        std::timespec_get(&ts, TIME_UTC);
        return static_cast<std::int64_t>(ts.tv_sec);
    };
    const std::int64_t before = seconds();
    const std::int64_t wall = systemClock().wallSeconds();
    const std::int64_t after = seconds();
    EXPECT_GE(wall, before);
    EXPECT_LE(wall, after);

    std::int64_t previous = systemClock().monotonicNs();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = systemClock().monotonicNs();
        ASSERT_GE(now, previous);
        previous = now;
    }
    const std::int64_t ns = systemClock().monotonicNs();
    const std::int64_t ms = systemClock().monotonicMs();
    EXPECT_GE(ms, ns / 1000000);
    EXPECT_LT(ms - ns / 1000000, 1000);  // the same clock, read a moment later
}

TEST(ClockTest, ManualClockMovesOnlyWhenTold) {
    ManualClock manual(5000000, 1700000000);
    {
        ScopedClock installed(manual);
        EXPECT_EQ(&clock(), &manual);
        EXPECT_EQ(clock().monotonicMs(), 5);
        manual.advanceMs(120000);
        manual.advanceNs(999999);
        EXPECT_EQ(clock().monotonicNs(), 120005999999);
        EXPECT_EQ(clock().monotonicMs(), 120005);  // whole milliseconds, rounded down
        manual.setWallSeconds(1700086400);
        EXPECT_EQ(clock().wallSeconds(), 1700086400);
    }
    EXPECT_EQ(&clock(), &systemClock());
}

}  // namespace
}  // namespace CorvaneEQ::platform
