#pragma once
// The command-string cursor shared by the turtle and melody interpreters, which never run
// at the same time.
#include <cstddef>
#include <cstdint>

namespace vornik {

struct CommandTable;

struct ScannerState {
    // Text address (data area or literal store) of the next byte to read.
    std::uint32_t position = 0;
    std::uint16_t remaining = 0;
    // The running interpreter's command table.
    const CommandTable* table = nullptr;
    // Nested sub-string calls now running.
    std::uint16_t depth = 0;
};

}  // namespace vornik
