#include "video/frame_clock.hpp"

#include <gtest/gtest.h>

namespace vornik::video {
namespace {

// Frame k of a 70 Hz video lies at k x 1193180 / 70 timer counts: frame 1 at 17045.43.
TEST(FrameClockTest, FramesBeforeAMomentCountFromFrameZeroAtTheStart) {
    struct Case {
        std::uint64_t counts;
        int rate_hz;
        std::uint64_t frames;
    };
    const Case cases[] = {
        {0, 70, 0},          {1, 70, 1},
        {17045, 70, 1},      {17046, 70, 2},
        {1193180, 70, 70},   {1193181, 70, 71},
        {1193180, 1, 1},     {1193181, 1, 2},
        {1193180, 240, 240}, {3600ull * 1193180, 70, 252000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FramesBefore(c.counts, c.rate_hz), c.frames) << c.counts << " @ " << c.rate_hz;
    }
}

// 582 FastTicks are 1191936 counts (69.93 frames at 70 Hz), 583 are 1193984 (70.05).
TEST(FrameClockTest, FastTicksAre2048Counts) {
    EXPECT_EQ(FramesBeforeFastTick(582, 70), 70u);
    EXPECT_EQ(FramesBeforeFastTick(583, 70), 71u);
    EXPECT_EQ(FramesBeforeFastTick(0, 70), 0u);
}

}  // namespace
}  // namespace vornik::video
