/*
 * Ends or counts down the key wait held in the context, and holds the run still during a pause.
 * The hooks only change the shared wait state; the loop that waits sees the active flag cleared
 * and stops. The poll instead takes events from the platform itself.
 */
#include "runtime/key_events.hpp"

namespace vornik {
namespace {

// The hooks see events only while they are installed and until the run starts to end.
bool KeyboardHookDispatched(const RunState& run) {
    return run.keyboard_hook_installed && !run.ending;
}
bool UserTickHookDispatched(const RunState& run) {
    return run.user_tick_hook_installed && !run.ending;
}

}  // namespace

void KeyboardHook(Context& ctx, bool key_down) {
    if (!KeyboardHookDispatched(ctx.run)) {
        return;
    }
    KeyWaitState& wait = ctx.key_wait;
    if (wait.wait_active && key_down) {
        wait.wait_active = false;
        wait.wait_timed = false;
    }
}

void UserTickHook(Context& ctx) {
    if (!UserTickHookDispatched(ctx.run)) {
        return;
    }
    KeyWaitState& wait = ctx.key_wait;
    if (wait.wait_timed) {
        --wait.wait_system_ticks_left;
        if (wait.wait_system_ticks_left == 0) {
            wait.wait_active = false;
            wait.wait_timed = false;
        }
    }
}

void PollKeyEvents(Context& ctx) {
    if (!ctx.run.pause_requested) {
        return;
    }
    // Cleared before the wait, so one request makes one pause.
    ctx.run.pause_requested = false;
    ctx.run.paused = true;
    while (ctx.run.paused) {
        const PlatformEvent event = ctx.platform.NextWaitEvent(false);
        // Ticks are dropped here without reaching the tick hook; any other event ends the pause,
        // closed input included.
        if (event.kind != PlatformEventKind::SystemTick) {
            ctx.run.paused = false;
        }
    }
}

}  // namespace vornik
