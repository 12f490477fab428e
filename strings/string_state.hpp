#pragma once
// State of the string storage and the temporary pool, and the literal store. The texts and
// descriptors of variables and temporaries live in the context's 64 KiB data area; this
// record holds the bookkeeping around them and the literals' constant data.
#include <array>
#include <cstdint>
#include <vector>

#include "strings/string_layout.hpp"

namespace vornik {

// Pool entries at once; the 21st temporary in use is error 16.
constexpr std::uint8_t kTemporaryPoolSize = string_layout::kPoolEntries;
// Two-byte slots of the variable area 0100h..0FFFh.
constexpr std::uint16_t kVariableSlots =
    (string_layout::kVariablesEnd - string_layout::kVariablesStart) / 2;

struct StringState {
    // False until the arena and the pool have been set up.
    bool initialised = false;
    std::uint16_t arena_start = string_layout::kArenaStart;
    std::uint16_t arena_end = string_layout::kArenaEnd;
    // The block at which the next search for room starts.
    std::uint16_t roving = string_layout::kArenaStart;
    std::int16_t routine_level = 0;
    // Free pool entries by index; the last one is the most recently released.
    std::array<std::uint8_t, kTemporaryPoolSize> free_entries{};
    std::uint8_t free_count = 0;
    // Next free data address for a variable, and the type code of each variable by the slot
    // of its handle (0: no variable starts there).
    std::uint16_t next_variable = string_layout::kVariablesStart;
    std::array<std::uint8_t, kVariableSlots> variable_types{};
    // The literals: for each, its 16-bit length (low byte first) followed by its text, one
    // after another. Only ever appended to, so every literal stays where it was made.
    std::vector<std::uint8_t> literal_store{};
};

}  // namespace vornik
