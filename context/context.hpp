#pragma once
// All state of one run, in one record passed by reference to every operation.
#include <cstddef>
#include <cstdint>

#include "commands/scanner_state.hpp"
#include "melody/melody_state.hpp"
#include "platform/platform.hpp"
#include "platform/text_screen.hpp"
#include "raster/raster_state.hpp"
#include "raster/zeroed_bytes.hpp"
#include "runtime/runtime_state.hpp"
#include "strings/string_state.hpp"

namespace vornik {

// The program's 64 KiB data area. Addresses are 16-bit, so every index wraps inside it.
// Its bytes start as 0 on pages that cost nothing until the run writes them.
struct DataArea {
    ZeroedBytes bytes{std::size_t{65536}};

    std::uint8_t Read8(std::uint16_t address) const { return bytes[address]; }
    void Write8(std::uint16_t address, std::uint8_t value) { bytes[address] = value; }
    std::uint16_t Read16(std::uint16_t address) const {
        return static_cast<std::uint16_t>(bytes[address] |
                                          (bytes[static_cast<std::uint16_t>(address + 1)] << 8));
    }
    void Write16(std::uint16_t address, std::uint16_t value) {
        bytes[address] = static_cast<std::uint8_t>(value & 0xFF);
        bytes[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint8_t>(value >> 8);
    }
};

struct Context {
    explicit Context(Platform& platform_in) : platform(platform_in) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Platform& platform;

    DataArea data{};

    // Raster graphics
    Canvas canvas{};
    Palette palette{};
    DrawingState drawing{};
    DisplayState display{};
    // The console's screen in text mode: what the program writes to the console.
    TextScreen text_screen{};

    // Command strings
    StringState strings{};
    ScannerState scanner{};

    // Melody
    MelodyState melody{};
    ToneOutput tone{};

    // Program lifecycle
    KeyWaitState key_wait{};
    SavedMachineState saved{};
    RunState run{};
};

}  // namespace vornik
