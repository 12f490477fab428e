#pragma once
// Which video frames fall in a stretch of virtual time. Frame k shows the picture at the
// moment k / rate seconds, and virtual time counts timer input counts (1193180 a second), so
// the arithmetic is exact in whole numbers: frame k lies before the moment of `counts` when
// k x 1193180 < counts x rate.
#include <cstdint>

#include "melody/timer_clock.hpp"

namespace vornik::video {

// The display's own refresh rate, the videos' default.
constexpr int kDefaultFrameRateHz = 70;
constexpr int kMaxFrameRateHz = 240;

// Frames whose moment lies before the moment `timer_counts` after the start: those with
// k x 1193180 < timer_counts x rate, that is ceil(timer_counts x rate / 1193180).
constexpr std::uint64_t FramesBefore(std::uint64_t timer_counts, int rate_hz) {
    const std::uint64_t scaled = timer_counts * static_cast<std::uint64_t>(rate_hz);
    return (scaled + kTimerInputHz - 1) / kTimerInputHz;
}

constexpr std::uint64_t FramesBeforeFastTick(std::uint64_t fast_tick, int rate_hz) {
    return FramesBefore(fast_tick * kTimerCountsPerFastTick, rate_hz);
}

}  // namespace vornik::video
