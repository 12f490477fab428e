#pragma once
// What the core needs of the machine it runs on: a display for the canvas, key events,
// the system timer tick, the tone clock and speaker, and standard output. Two
// implementations exist: the real one over SDL2 and a headless one with a virtual clock.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornik {

class Canvas;
struct Palette;
class TextScreen;
struct ToneOutput;

enum class PlatformEventKind {
    KeyDown,      // any key pressed, modifiers and repeats included
    KeyUp,        // a key released; never ends a wait
    SystemTick,   // one tick of the 1193180 / 65536 Hz system timer
    InputClosed,  // no key can come any more (window closed, end of the virtual run)
};

// The keys that the keyboard hook tells apart: Ctrl with NumLock asks for a pause, and a
// pause leaves the modifier and lock keys alone. Either Ctrl or Alt key counts as the one.
enum class KeyCode : std::uint8_t {
    Other,
    Ctrl,
    Alt,
    LeftShift,
    RightShift,
    Insert,
    CapsLock,
    NumLock,
    ScrollLock,
};

struct PlatformEvent {
    PlatformEventKind kind = PlatformEventKind::KeyDown;
    KeyCode key = KeyCode::Other;  // for KeyDown and KeyUp
};

// What a PC keyboard sends for the Pause key, all at its press (its release sends nothing):
// Ctrl and NumLock pressed, then both released.
constexpr std::array<PlatformEvent, 4> kPauseKeyEvents = {{
    {PlatformEventKind::KeyDown, KeyCode::Ctrl},
    {PlatformEventKind::KeyDown, KeyCode::NumLock},
    {PlatformEventKind::KeyUp, KeyCode::Ctrl},
    {PlatformEventKind::KeyUp, KeyCode::NumLock},
}};

class Platform {
  public:
    virtual ~Platform() = default;

    // ---- Display
    // Switches to the 320 x 200 graphics display. Returns false, with the reason, when no
    // display can be shown.
    [[nodiscard]] virtual bool OpenGraphicsDisplay(std::string& why) = 0;
    // Returns to the text display of the start-up; the picture goes away.
    virtual void CloseGraphicsDisplay() = 0;
    // Shows the canvas through the palette, surrounded by the border colour.
    virtual void Present(const Canvas& canvas, const Palette& palette) = 0;
    // The picture as it stands when the run ends, before the display is restored (which
    // clears the canvas): a platform that keeps the picture may take the canvas's pages
    // (Canvas::TakePages) rather than copy them.
    virtual void RunEnding(Canvas& canvas, const Palette& palette) = 0;
    // The canvas and palette that the graphics display shows from now on, both living as
    // long as the platform may show them: a platform may draw them again whenever they have
    // changed while the main flow waits (on a tune's notes, say), besides Present.
    virtual void ShowsCanvas(const Canvas& /*canvas*/, const Palette& /*palette*/) {}
    // The status the process ends with, told as the run's end begins: a platform that must end
    // the process itself while it takes its display down (one that does not answer) ends it
    // with this.
    virtual void RunEndsWithStatus(int /*status*/) {}
    // A script has ended normally and its picture stays until the next key wait ends: the
    // display says that the script has ended, and a click ends that wait as a key does.
    virtual void HoldingFinalPicture() {}

    // ---- The text screen
    // Shows the text screen where the console is a screen of the platform's own (a window,
    // the page, the renderer's text picture) rather than a terminal; returns whether it is
    // shown there. `needed`: a key wait or the key prompt is about to be read there, so a
    // screen not yet open opens; otherwise only a screen already showing text changes.
    virtual bool PresentText(const TextScreen& /*screen*/, bool /*needed*/) { return false; }
    // The run's console text screen, living as long as the platform may write to it: a
    // platform whose own notices (no audio device, say) belong on the console writes them
    // there, on the main flow, when it shows text.
    virtual void WritesNoticesOn(TextScreen& /*screen*/) {}
    // The core is about to write to the console: the platform's notices that have come are
    // written there first, in the order they came, even while a graphics mode is shown.
    virtual void ConsoleWriteBegins() {}

    // ---- Keys and the system timer
    // Forgets key events that arrived before a key wait begins.
    virtual void DiscardQueuedKeys() = 0;
    // Blocks until the next event of a key wait. SystemTick events are delivered only when
    // `want_system_ticks` is set.
    virtual PlatformEvent NextWaitEvent(bool want_system_ticks) = 0;
    // Takes a key event that has arrived while the main flow did not wait, if there is one;
    // never blocks. The key poll and the start of a key wait hand these to the keyboard hook.
    virtual bool TakeArrivedKeyEvent(PlatformEvent& /*event*/) { return false; }
    // Lets up to `ticks` system ticks pass at once when nothing else can happen in them, as
    // a virtual clock can; returns how many passed. A real clock lets none pass.
    virtual std::uint32_t SkipSystemTicks(std::uint32_t /*ticks*/) { return 0; }

    // ---- Tone output
    // The tone output has started: from now on the platform runs ToneTimerHook(tone) on
    // every FastTick (1193180 / 2048 Hz) and sounds the tone it selects.
    virtual void ToneOutputStarted(ToneOutput& tone) = 0;
    // The tone output has been stopped from the main flow.
    virtual void ToneOutputStopped(ToneOutput& tone) = 0;
    // Blocks the main flow until the tone side has made progress (a tick consumed an entry or
    // the output stopped). Returns at once when the output is idle.
    virtual void WaitForToneProgress(ToneOutput& tone) = 0;

    // ---- Standard output and the console
    // Writes bytes to standard output as they are; failures are ignored.
    virtual void WriteStdout(std::string_view bytes) = 0;
    // Writes a notice for the user (why the display could not be opened, say) to standard
    // error; failures are ignored.
    virtual void WriteStderr(std::string_view bytes) = 0;
    virtual bool StdinIsTerminal() = 0;
    virtual bool StdoutIsTerminal() = 0;
    // The key prompt after an error: a short pause, dropping pending keystrokes, and one
    // key awaited (in the window or on the terminal, without echo).
    virtual void PromptPause() = 0;
    virtual void DiscardPendingKeystrokes() = 0;
    virtual void WaitPromptKey() = 0;

    // ---- The run's end from outside
    // Asked at the core's natural points (each operation of a script, each turtle or melody
    // command, each fill run, each melody poll): whether the run must end now, as a closed
    // window ends it. A check costs one load of a flag that the platform's own threads raise;
    // a termination signal, the time limit or a lost display end the process inside the
    // call instead, with their own status. A platform without a window never asks.
    virtual bool RunEndRequested() { return false; }
};

}  // namespace vornik
