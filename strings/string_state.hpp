#pragma once
// State of the string storage and the temporary pool. The texts and descriptors themselves
// live in the context's 64 KiB data area; this record holds the bookkeeping around them.
#include <cstdint>

namespace vornik {

struct StringState {
    std::uint16_t arena_start = 0x1000;
    std::uint16_t arena_end = 0xF000;
    std::uint16_t roving = 0x1000;
    std::int16_t routine_level = 0;
};

}  // namespace vornik
