#include "runtime/lifecycle.hpp"

#include <string>

#include "keys/key_events.hpp"
#include "melody/tone_output.hpp"
#include "raster/drawing.hpp"
#include "runtime/errors.hpp"
#include "strings/strings.hpp"

namespace vornik {
namespace {

// Codes from here on belong to the start-up and skip the parts of Shutdown that the
// start-up had not yet set up.
constexpr ErrorCode kFirstStartupCode = 0x9800;
constexpr std::uint8_t kStartupLayerClass = 0x9A;
// A timed wait takes only durations below this many seconds; longer ones wait for a key.
constexpr std::uint32_t kLongestTimedWaitSeconds = 0x20000;
// The message table's "Hit any key to return to system".
constexpr ErrorCode kHitAnyKeyMessage = 0x8007;

void InitialiseRun(Context& ctx) {
    RecordStartupDisplay(ctx);
    ctx.platform.WritesNoticesOn(ctx.text_screen);
    ctx.saved.stdin_redirected = !ctx.platform.StdinIsTerminal();
    ctx.saved.stdout_redirected = !ctx.platform.StdoutIsTerminal();
    InitStringStorage(ctx, string_layout::kArenaStart, string_layout::kArenaEnd);
    StopToneOutput(ctx);
    ctx.melody = MelodyState{};
    ctx.drawing = DrawingState{};
    ctx.run.keyboard_hook_installed = true;
}

void Shutdown(Context& ctx) {
    ctx.run.ending = true;
    ctx.platform.RunEnding(ctx.canvas, ctx.palette);
    if (ctx.run.error_code >= kFirstStartupCode) {
        return;
    }
    // Whatever still sounds or waits in the queue is cut, not finished.
    StopToneOutput(ctx);
    if (ctx.run.error_code != 0) {
        // The prompt appears on the console: the terminal when both standard streams are
        // one, and the text screen when the platform shows it (a window, the page). Standard
        // output that is not the terminal gets the report alone.
        const bool on_terminal = !ctx.saved.stdin_redirected && !ctx.saved.stdout_redirected;
        const std::string prompt = "\r\n" + std::string(MessageText(kHitAnyKeyMessage));
        ctx.platform.ConsoleWriteBegins();
        ctx.text_screen.Write(prompt);
        const bool on_screen = ctx.platform.PresentText(ctx.text_screen, true);
        if (on_terminal || on_screen) {
            if (on_terminal) {
                if (!on_screen && ctx.display.display_used && !InTextMode(ctx)) {
                    ctx.platform.Present(ctx.canvas, ctx.palette);
                }
                ctx.platform.WriteStdout(prompt);
            }
            ctx.platform.PromptPause();
            ctx.platform.DiscardPendingKeystrokes();
            ctx.platform.WaitPromptKey();
            ctx.text_screen.Write("\r\n");
            if (on_terminal) {
                ctx.platform.WriteStdout("\r\n");
            }
        }
    }
    if (ctx.display.display_used) {
        RestoreStartupDisplay(ctx);
    }
    ctx.run.user_tick_hook_installed = false;
    ctx.run.keyboard_hook_installed = false;
}

// The end of a script run live: its picture stays, the tune playing out, until a key, a
// click or the display's close.
void HoldFinalPicture(Context& ctx) {
    ctx.platform.HoldingFinalPicture();
    WaitForKey(ctx, 0);
}

// The clean-up registered for raised errors. An error raised while it runs skips the
// rest of it and becomes the error reported: it never starts another clean-up.
RunError ErrorCleanUp(Context& ctx, const RunError& error) {
    try {
        ReleaseTemporaries(ctx, ctx.strings.routine_level);
        ctx.drawing.circle_options = CircleOptions{};
    } catch (const RunError& nested) {
        return nested;
    }
    return error;
}

}  // namespace

int StartProgram(Context& ctx, const ScriptBody& script, const ErrorNoticeSource& notice) {
    InitialiseRun(ctx);
    try {
        script(ctx);
    } catch (const ProgramEnd&) {
        // EndProgram from within the script: the same end as the script's own.
    } catch (const RunError& error) {
        if ((error.code >> 8) == kStartupLayerClass) {
            ctx.platform.RunEnding(ctx.canvas, ctx.palette);
            WriteConsole(ctx, StartupLayerReportBytes(error.code));
            return kExitStartupLayer;
        }
        ctx.run.error_code = error.code;
        const RunError reported = ErrorCleanUp(ctx, error);
        ctx.run.error_code = reported.code;
        ctx.run.error_reason = reported.reason;
        ErrorReport(ctx, ctx.run.error_code, ctx.run.location);
        if (!notice.program.empty()) {
            ctx.platform.WriteStderr(ErrorNoticeLine(ctx.run, notice) + "\n");
        }
        ctx.platform.RunEndsWithStatus(kExitAfterReport);
        Shutdown(ctx);
        return kExitAfterReport;
    }
    ctx.run.error_code = 0;
    if (ctx.run.hold_picture_at_end && ctx.display.display_used && !InTextMode(ctx)) {
        HoldFinalPicture(ctx);
    }
    ctx.platform.RunEndsWithStatus(kExitNormal);
    Shutdown(ctx);
    return kExitNormal;
}

std::uint32_t SecondsToSystemTicks(std::uint32_t seconds) {
    // 18.2065 ticks a second: 18 per second plus one per five seconds, halves rounded up.
    const std::uint32_t fifths = seconds / 5 + (seconds % 5 >= 3 ? 1 : 0);
    return 18 * seconds + fifths;
}

void WaitForKey(Context& ctx, std::int32_t seconds) {
    ctx.run.keyboard_hook_installed = true;
    ctx.run.user_tick_hook_installed = true;
    if (InTextMode(ctx)) {
        // The wait is read on the console: a window's text screen opens for it.
        ctx.platform.PresentText(ctx.text_screen, true);
    } else if (ctx.display.display_used) {
        ctx.platform.Present(ctx.canvas, ctx.palette);
    }
    // Keys that came before the wait reach the hook now, before the wait is armed: they
    // cannot end it, but Ctrl with NumLock among them still asks for a pause.
    TakeArrivedKeyEvents(ctx);
    ctx.platform.DiscardQueuedKeys();
    KeyWaitState& wait = ctx.key_wait;
    const auto as_unsigned = static_cast<std::uint32_t>(seconds);
    if (as_unsigned != 0 && as_unsigned < kLongestTimedWaitSeconds) {
        wait.wait_system_ticks_left = SecondsToSystemTicks(as_unsigned);
        wait.wait_timed = true;
    }
    wait.wait_active = true;
    while (wait.wait_active) {
        if (wait.wait_timed && wait.wait_system_ticks_left > 1) {
            // Ticks that only count the wait down, all but the last, may pass at once.
            wait.wait_system_ticks_left -=
                ctx.platform.SkipSystemTicks(wait.wait_system_ticks_left - 1);
        }
        const PlatformEvent event = ctx.platform.NextWaitEvent(wait.wait_timed);
        switch (event.kind) {
            case PlatformEventKind::KeyDown:
            case PlatformEventKind::KeyUp:
                KeyboardHook(ctx, event);
                break;
            case PlatformEventKind::SystemTick:
                UserTickHook(ctx);
                break;
            case PlatformEventKind::InputClosed:
                // Nothing can press a key any more (the window was closed): the wait is over.
                wait.wait_active = false;
                wait.wait_timed = false;
                break;
        }
    }
}

void EndProgram(Context& ctx) {
    ctx.run.error_code = 0;
    throw ProgramEnd{};
}

}  // namespace vornik
