#pragma once
// The PC text screen's font: 8 x 16 cells, one glyph for each of the 256 character codes,
// generated at build time from a console font of the system's (see platform/CMakeLists.txt).
#include <array>
#include <cstdint>

namespace vornik {

// The 16 pixel rows of one glyph from the top; bit 7 is the leftmost pixel.
using ConsoleGlyph = std::array<std::uint8_t, 16>;

extern const std::array<ConsoleGlyph, 256> kConsoleFont;

}  // namespace vornik
