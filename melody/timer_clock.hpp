#pragma once
// The PC's timer as the tone output drives it: one input clock, divided by 2048 for the
// FastTick of the tone hook and by 65536 for the system timer's tick. Every count of time
// in the core and the platforms derives from these.
#include <cstdint>

namespace vornik {

// The timer's input clock.
constexpr std::uint32_t kTimerInputHz = 1193180;
// Timer counts of one FastTick while the tone output plays.
constexpr std::uint32_t kTimerCountsPerFastTick = 2048;
// Timer counts of one system timer tick (18.2065 Hz).
constexpr std::uint32_t kTimerCountsPerSystemTick = 65536;
// The tone clock runs the timer this many times as fast: every 32nd FastTick is a system tick.
// 64 bits, as the virtual clock counts FastTicks.
constexpr std::uint64_t kFastTicksPerSystemTick =
    kTimerCountsPerSystemTick / kTimerCountsPerFastTick;
// FastTicks a second, about 582.6.
constexpr double kFastTickHz = static_cast<double>(kTimerInputHz) / kTimerCountsPerFastTick;

}  // namespace vornik
