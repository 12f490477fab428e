/*
 * Converts between time since an origin and tick numbers in whole-number arithmetic, with one pair
 * of helpers serving both tick lengths. Counting rounds down to the tick already reached, while
 * moments round up to the next whole microsecond. A tick's moment converted back therefore gives
 * the same tick number.
 */
#include "platform/system_clock.hpp"

#include "melody/timer_clock.hpp"

namespace vornik {
namespace {

// A timer that divides its 1193180 Hz input by `counts` ticks 1193180 times in exactly
// `counts` seconds, its period: whole periods keep long runs exact, and the rest stays small
// enough for 64-bit products.
std::uint64_t TicksElapsed(std::chrono::steady_clock::duration since_origin, std::uint64_t counts) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_origin);
    // Before the origin the count is 0; the cast below would turn a negative time into a huge one.
    if (micros.count() <= 0) {
        return 0;
    }
    const std::uint64_t micros_per_period = counts * 1000000;
    const auto elapsed = static_cast<std::uint64_t>(micros.count());
    const std::uint64_t periods = elapsed / micros_per_period;
    const std::uint64_t rest = elapsed % micros_per_period;
    // One second: 0 whole periods, and 1000000 * 1193180 / 65536000000 gives 18 system ticks.
    return periods * kTimerInputHz + rest * kTimerInputHz / micros_per_period;
}

std::chrono::steady_clock::duration TickMoment(std::uint64_t tick, std::uint64_t counts) {
    const std::uint64_t micros_per_period = counts * 1000000;
    const std::uint64_t periods = tick / kTimerInputHz;
    const std::uint64_t rest = tick % kTimerInputHz;
    // Rounded up, as tick 1 at 54925.4 us becomes 54926: at 54925 TicksElapsed would still count
    // 0.
    const std::uint64_t micros = periods * micros_per_period +
                                 (rest * micros_per_period + kTimerInputHz - 1) / kTimerInputHz;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::microseconds(static_cast<std::int64_t>(micros)));
}

}  // namespace

std::uint64_t SystemTicksElapsed(std::chrono::steady_clock::duration since_origin) {
    return TicksElapsed(since_origin, kTimerCountsPerSystemTick);
}

std::chrono::steady_clock::duration SystemTickMoment(std::uint64_t tick) {
    return TickMoment(tick, kTimerCountsPerSystemTick);
}

std::uint64_t FastTicksElapsed(std::chrono::steady_clock::duration since_origin) {
    return TicksElapsed(since_origin, kTimerCountsPerFastTick);
}

std::chrono::steady_clock::duration FastTickMoment(std::uint64_t tick) {
    return TickMoment(tick, kTimerCountsPerFastTick);
}

}  // namespace vornik
