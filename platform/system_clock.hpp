#pragma once
// The system timer, and the tone clock's FastTick, on a steady clock: which tick a moment
// falls in, and when a tick falls.
// Pure arithmetic, exact over any run.
#include <chrono>
#include <cstdint>

namespace vornik {

// System timer ticks since the origin: one tick every 65536 / 1193180 s.
std::uint64_t SystemTicksElapsed(std::chrono::steady_clock::duration since_origin);
// The moment, from the origin, at which system tick number `tick` falls.
std::chrono::steady_clock::duration SystemTickMoment(std::uint64_t tick);
// The same for FastTicks (2048 / 1193180 s), the tone clock's ticks without an audio device.
std::uint64_t FastTicksElapsed(std::chrono::steady_clock::duration since_origin);
std::chrono::steady_clock::duration FastTickMoment(std::uint64_t tick);

}  // namespace vornik
