#pragma once
// Lifecycle state: the key wait, what was saved at start-up and the run's error code.
#include <cstdint>

#include "runtime/error.hpp"

namespace vornik {

struct KeyWaitState {
    bool wait_active = false;
    bool wait_timed = false;
    std::uint32_t wait_system_ticks_left = 0;
};

struct SavedMachineState {
    bool stdin_redirected = false;
    bool stdout_redirected = false;
};

// Where the running operation was called from: shown in the error report as SSSS:OOOO.
struct Location {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

struct RunState {
    // The hooks act on events only while installed, and no longer once Shutdown has begun.
    bool keyboard_hook_installed = false;
    bool user_tick_hook_installed = false;
    bool ending = false;
    bool pause_requested = false;
    bool paused = false;
    ErrorCode error_code = 0;
    Location location{};
};

}  // namespace vornik
