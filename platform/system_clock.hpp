#pragma once
// The system timer on a steady clock: which tick a moment falls in, and when a tick falls.
// Pure arithmetic, exact over any run.
#include <chrono>
#include <cstdint>

namespace vornik {

// System timer ticks since the origin: one tick every 65536 / 1193180 s.
std::uint64_t SystemTicksElapsed(std::chrono::steady_clock::duration since_origin);
// The moment, from the origin, at which system tick number `tick` falls.
std::chrono::steady_clock::duration SystemTickMoment(std::uint64_t tick);

}  // namespace vornik
