// The system timer's tick moments on the steady clock.
#include "platform/system_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vornik {
namespace {

TEST(SystemTicks, TickMomentsFollowTheTimerDivisor) {
    using std::chrono::microseconds;
    // One tick is 65536 / 1193180 s = 54925.4 us.
    EXPECT_EQ(SystemTickMoment(0), microseconds(0));
    EXPECT_EQ(SystemTickMoment(1), microseconds(54926));
    EXPECT_EQ(SystemTickMoment(18), microseconds(988659));  // 18 ticks: 0.98866 s
    EXPECT_EQ(SystemTickMoment(1193180), std::chrono::seconds(65536));
    EXPECT_EQ(SystemTickMoment(2 * 1193180 + 1),
              std::chrono::seconds(131072) + microseconds(54926));

    EXPECT_EQ(SystemTicksElapsed(microseconds(54925)), 0u);
    EXPECT_EQ(SystemTicksElapsed(microseconds(54926)), 1u);
    EXPECT_EQ(SystemTicksElapsed(std::chrono::seconds(1)), 18u);
    EXPECT_EQ(SystemTicksElapsed(std::chrono::seconds(65536)), 1193180u);
    EXPECT_EQ(SystemTicksElapsed(microseconds(-5)), 0u);
    // 36 hours of waiting stay exact.
    EXPECT_EQ(SystemTicksElapsed(SystemTickMoment(2385492)), 2385492u);
}

TEST(SystemTicks, FastTickMomentsFollowTheToneDivisor) {
    using std::chrono::microseconds;
    // One FastTick is 2048 / 1193180 s = 1716.4 us; 1193180 of them take 2048 s.
    EXPECT_EQ(FastTickMoment(1), microseconds(1717));
    EXPECT_EQ(FastTickMoment(150), microseconds(257464));  // 257463.2, rounded up
    EXPECT_EQ(FastTickMoment(1193180 + 1), std::chrono::seconds(2048) + microseconds(1717));
    EXPECT_EQ(FastTicksElapsed(microseconds(1716)), 0u);
    EXPECT_EQ(FastTicksElapsed(microseconds(1717)), 1u);
    EXPECT_EQ(FastTicksElapsed(std::chrono::seconds(1)), 582u);
    EXPECT_EQ(FastTicksElapsed(std::chrono::seconds(2048)), 1193180u);
}

}  // namespace
}  // namespace vornik
