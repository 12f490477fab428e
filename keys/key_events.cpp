/*
 * Turns key and tick events into changes of the key wait and of the run's pause flags. The
 * keyboard hook only records a pause request; the poll, called from the main flow, feeds it the
 * arrived events, enters the pause and passes it further events until it clears the paused flag.
 * Both hooks leave all state alone unless installed, and once the run is ending.
 */
#include "keys/key_events.hpp"

#include "context/run_end.hpp"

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

KeyDisposition KeyboardHook(Context& ctx, const PlatformEvent& event) {
    const bool key_down = event.kind == PlatformEventKind::KeyDown;
    if (!KeyboardHookDispatched(ctx.run) || (!key_down && event.kind != PlatformEventKind::KeyUp)) {
        return KeyDisposition::PassedOn;
    }
    KeyWaitState& wait = ctx.key_wait;
    // Comes before the pause handling, so even a key that is swallowed below ends the wait, as
    // does the Ctrl of Ctrl with NumLock.
    if (wait.wait_active && key_down) {
        wait.wait_active = false;
        wait.wait_timed = false;
    }
    RunState& run = ctx.run;
    // Tracked ahead of the pause switch, so a Ctrl released during the pause does not still count
    // as held after it.
    if (event.key == KeyCode::Ctrl) {
        run.ctrl_down = key_down;
    }
    if (run.paused) {
        switch (event.key) {
            case KeyCode::Ctrl:
            case KeyCode::LeftShift:
            case KeyCode::RightShift:
                return KeyDisposition::PassedOn;
            case KeyCode::Insert:
            case KeyCode::CapsLock:
            case KeyCode::NumLock:
            case KeyCode::ScrollLock:
            case KeyCode::Alt:
                return KeyDisposition::Swallowed;
            case KeyCode::Other:
                run.paused = false;
                return KeyDisposition::Swallowed;
        }
    }
    if (key_down && event.key == KeyCode::NumLock && run.ctrl_down) {
        run.pause_requested = true;
        return KeyDisposition::Swallowed;
    }
    return KeyDisposition::PassedOn;
}

void UserTickHook(Context& ctx) {
    if (!UserTickHookDispatched(ctx.run)) {
        return;
    }
    KeyWaitState& wait = ctx.key_wait;
    if (wait.wait_timed) {
        // A timed wait with 2 ticks left survives this tick at 1 and ends on the next.
        --wait.wait_system_ticks_left;
        if (wait.wait_system_ticks_left == 0) {
            wait.wait_active = false;
            wait.wait_timed = false;
        }
    }
}

void TakeArrivedKeyEvents(Context& ctx) {
    PlatformEvent event;
    while (ctx.platform.TakeArrivedKeyEvent(event)) {
        KeyboardHook(ctx, event);
    }
}

void PollKeyEvents(Context& ctx) {
    EndRunIfRequested(ctx);
    // Drained before the request is tested, so a NumLock already queued pauses in this same poll.
    TakeArrivedKeyEvents(ctx);
    if (!ctx.run.pause_requested) {
        return;
    }
    ctx.run.pause_requested = false;
    ctx.run.paused = true;
    while (ctx.run.paused) {
        const PlatformEvent event = ctx.platform.NextWaitEvent(false);
        if (event.kind == PlatformEventKind::InputClosed) {
            // No key can end the pause any more (the window was closed).
            ctx.run.paused = false;
        } else {
            KeyboardHook(ctx, event);
        }
    }
}

}  // namespace vornik
