#pragma once
// The command-string cursor shared by the turtle and melody interpreters.
#include <cstdint>

namespace vornik {

struct ScannerState {
    std::uint16_t position = 0;
    std::uint16_t remaining = 0;
};

}  // namespace vornik
