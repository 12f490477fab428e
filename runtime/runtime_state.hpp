#pragma once
// Lifecycle state: the key wait, what was saved at start-up and the run's error code.
#include <cstdint>
#include <string>
#include <string_view>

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
    // Ctrl with NumLock asked for a pause; the key poll enters it, and the next key other than
    // the modifier and lock keys ends it. `ctrl_down`: a Ctrl key is held, as the keyboard
    // hook has seen the keys.
    bool pause_requested = false;
    // A script run live: a normal end with a graphics mode shown keeps the picture, the
    // tune playing out, until a key, a click or the display's close (the original ended at
    // once, and its picture went away with the mode).
    bool hold_picture_at_end = false;
    bool paused = false;
    bool ctrl_down = false;
    ErrorCode error_code = 0;
    Location location{};
    // The name of the operation running at `location` ("SetColour"), and why the raised
    // error was raised, in a user's words.
    std::string_view operation{};
    std::string error_reason{};
};

// Who runs the script, for the line on standard error that says where and why a run-time
// error ended the run: "PROGRAM: PLACE: MESSAGE (OPERATION: REASON)". Without a program
// name no such line is written.
struct ErrorNoticeSource {
    std::string program{};
    // The script's file name: the place is FILE:LINE. Empty for the built-in scene, whose
    // place is its step.
    std::string script{};
};

}  // namespace vornik
