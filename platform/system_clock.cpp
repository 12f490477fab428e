#include "platform/system_clock.hpp"

#include "melody/timer_clock.hpp"

namespace vornik {
namespace {

// The system timer divides its 1193180 Hz input by 65536: 1193180 ticks take exactly
// 65536 s, the timer's period.
constexpr std::uint64_t kMicrosPerTimerPeriod = std::uint64_t{kTimerCountsPerSystemTick} * 1000000;

}  // namespace

std::uint64_t SystemTicksElapsed(std::chrono::steady_clock::duration since_origin) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_origin);
    if (micros.count() <= 0) {
        return 0;
    }
    // Whole periods of 65536 s hold exactly 1193180 ticks; the rest stays small enough for
    // 64-bit products.
    const auto elapsed = static_cast<std::uint64_t>(micros.count());
    const std::uint64_t periods = elapsed / kMicrosPerTimerPeriod;
    const std::uint64_t rest = elapsed % kMicrosPerTimerPeriod;
    return periods * kTimerInputHz + rest * kTimerInputHz / kMicrosPerTimerPeriod;
}

std::chrono::steady_clock::duration SystemTickMoment(std::uint64_t tick) {
    const std::uint64_t periods = tick / kTimerInputHz;
    const std::uint64_t rest = tick % kTimerInputHz;
    const std::uint64_t micros = periods * kMicrosPerTimerPeriod +
                                 (rest * kMicrosPerTimerPeriod + kTimerInputHz - 1) / kTimerInputHz;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::microseconds(static_cast<std::int64_t>(micros)));
}

}  // namespace vornik
