#include "runtime/key_events.hpp"

namespace vornik {

void KeyboardHook(Context& ctx, bool key_down) {
    KeyWaitState& wait = ctx.key_wait;
    if (wait.wait_active && key_down) {
        wait.wait_active = false;
        wait.wait_timed = false;
    }
}

void UserTickHook(Context& ctx) {
    KeyWaitState& wait = ctx.key_wait;
    if (wait.wait_timed) {
        --wait.wait_ticks_left;
        if (wait.wait_ticks_left == 0) {
            wait.wait_active = false;
            wait.wait_timed = false;
        }
    }
}

void PollKeyEvents(Context& ctx) {
    if (!ctx.run.pause_requested) {
        return;
    }
    ctx.run.pause_requested = false;
    ctx.run.paused = true;
    while (ctx.run.paused) {
        const PlatformEvent event = ctx.platform.NextWaitEvent(false);
        if (event.kind != PlatformEventKind::SystemTick) {
            ctx.run.paused = false;
        }
    }
}

}  // namespace vornik
