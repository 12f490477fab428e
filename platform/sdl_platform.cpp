#include "platform/sdl_platform.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "melody/timer_clock.hpp"
#include "platform/audio_library_quiet.hpp"
#include "platform/posix_fd.hpp"
#include "platform/sdl_audio.hpp"
#include "platform/sdl_window.hpp"
#include "platform/signal_watcher.hpp"
#include "platform/system_clock.hpp"
#include "platform/terminal.hpp"

namespace vornik {

namespace {

using Clock = std::chrono::steady_clock;

// The short pause of the key prompt, before pending keystrokes are dropped.
constexpr auto kPromptPause = std::chrono::milliseconds(200);

SdlPlatformOptions Clamped(SdlPlatformOptions options) {
    if (options.scale) {
        options.scale = std::clamp(*options.scale, 1, kMaxWindowScale);
    }
    return options;
}

}  // namespace

// ---- Process set-up

SdlPlatform::ProcessSetup::ProcessSetup() {
    // The termination signals are ours: SDL would turn SIGINT and SIGTERM into a quit event
    // and the run would end with status 0.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is drawn into the window's own framebuffer: measured under Xvfb, the first
    // frame comes about 100 ms later through a GL renderer (context creation on a software
    // GL), which gives nothing for a static 320 x 200 picture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SilenceAudioLibraryErrors();
    // Xlib's input method reads the locale's compose table (half a megabyte, a character at a
    // time) when SDL opens the display, and once the signal watcher runs, every character
    // takes a lock: about 10 ms before the first frame. The program takes key-downs only,
    // never composed text, so it needs no table. A table the user chose is kept. Set here,
    // before any thread of the program runs.
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    // Writing the report to a closed pipe must fail quietly, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask);
}

SdlPlatform::ProcessSetup::~ProcessSetup() {
    if (!sdl_left_to_exit) {
        SDL_Quit();
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

// ---- Construction

SdlPlatform::SdlPlatform(SdlPlatformOptions options)
    : options_(Clamped(std::move(options))),
      audio_(std::make_unique<SdlAudio>(sdl_init_mutex_)),
      window_(std::make_unique<SdlWindow>(options_, sdl_init_mutex_)),
      terminal_(std::make_unique<RawTerminal>()),
      watcher_(std::make_unique<SignalWatcher>(SignalWatcher::Hooks{
          [this] { window_->WakeFromOtherThread(); }, [this] { terminal_->RestoreBeforeExit(); }})),
      window_console_(options_.window_console || !vornik::StdinIsTerminal() ||
                      !vornik::StdoutIsTerminal()) {
    audio_->SetVolume(options_.volume_percent);
    audio_->SetMainFlowWake(
        [](void* window) { static_cast<SdlWindow*>(window)->WakeFromOtherThread(); },
        window_.get());
    watcher_->Start();
}

SdlPlatform::~SdlPlatform() {
    CloseGraphicsDisplay();
    terminal_->Leave();
    // The watcher and the audio keeper end side by side, not one after the other.
    watcher_->StopEarly();
    if (options_.process_ends_with_platform) {
        process_setup_.sdl_left_to_exit = audio_->CloseForExit();
    } else {
        audio_->Close();
    }
    watcher_->Join();
    watcher_->TakeSignalLeftPending();
    EndOnSignalIfRequested();
}

// ---- Display

bool SdlPlatform::OpenGraphicsDisplay(std::string& why) {
    const bool showed_text = window_->IsOpen();
    if (!window_->Open(why)) {
        return false;
    }
    if (showed_text) {
        // The window stood for the text screen: the graphics mode starts all black.
        window_->ShowBlankCanvas();
    }
    // Keys come from the window now: the terminal that gave the text-mode waits their keys
    // gets its settings back (the key prompt takes it raw again for its own wait).
    terminal_->Leave();
    return true;
}

bool SdlPlatform::PresentText(const TextScreen& screen, bool needed) {
    if (!window_console_) {
        return false;
    }
    if (!window_->IsOpen()) {
        if (!needed || text_window_failed_) {
            return false;
        }
        std::string why;
        if (!window_->Open(why)) {
            // Without a display the console's text goes to standard output alone.
            text_window_failed_ = true;
            return false;
        }
    }
    window_->ShowText(screen);
    return true;
}

void SdlPlatform::CloseGraphicsDisplay() {
    window_->Close();
}

void SdlPlatform::Present(const Canvas& canvas, const Palette& palette) {
    window_->Show(canvas, palette);
}

void SdlPlatform::RunEnding(const Canvas& canvas, const Palette& palette) {
    // A thread still alive when the process exits makes the exit slower: let the sound fade
    // and its device close, and the watcher end, while the window is being taken down.
    audio_->BeginClose(last_wait_ended_by_key_);
    window_->ShowFinal(canvas, palette);
    watcher_->StopEarly();
}

void SdlPlatform::HoldingFinalPicture() {
    window_->HoldFinalPicture();
}

// ---- Keys and the system timer

void SdlPlatform::DiscardQueuedKeys() {
    if (options_.record_keys) {
        std::vector<PlatformEvent> dropped;
        window_->DiscardKeys(&dropped);
        // A replay drops an event whose FastTick lies before the clock's. At tick 0 none
        // does, and a dropped event changes nothing in the run: it is not kept then.
        const std::uint64_t now = audio_->now_fast_tick();
        if (now > 0) {
            for (const PlatformEvent& event : dropped) {
                RecordKey(now * kTimerCountsPerFastTick, event);
            }
        }
    } else {
        window_->DiscardKeys();
    }
    last_wait_ended_by_key_ = false;
    if (!window_->IsOpen() && TerminalGivesKeys()) {
        // Keys typed before the wait do not end it; raw from now on, so that the next key
        // counts as it is pressed.
        terminal_->Enter();
        DiscardTerminalInput();
    }
    audio_->CatchUp();
}

std::uint32_t SdlPlatform::SkipSystemTicks(std::uint32_t ticks) {
    audio_->TimedWaitLeft(ticks);
    return 0;
}

bool SdlPlatform::TakeArrivedKeyEvent(PlatformEvent& event) {
    if (!window_->TakeArrivedKey(event)) {
        return false;
    }
    if (options_.record_keys) {
        // A replay hands over an event of the FastTick before the clock's here: one that came
        // after that tick's hook.
        RecordKey(audio_->now_fast_tick() * kTimerCountsPerFastTick, event);
    }
    return true;
}

// The system timer's ticks are the tone clock's: those the tone hook passes on while the
// output plays, those of the timer at its own rate otherwise. The clock goes as the audio
// device plays, or as the steady clock goes; the main flow wakes when the device has played a
// buffer, when the next tick on which the wait can end falls, or for a key.
PlatformEvent SdlPlatform::NextWaitEvent(bool want_system_ticks) {
    window_->Flush();
    const ClockWait wait = want_system_ticks ? ClockWait::SystemTicks : ClockWait::Keys;
    for (;;) {
        EndOnSignalIfRequested();
        if (window_->InputClosed()) {
            return {PlatformEventKind::InputClosed};
        }
        // The clock goes on to the present before a key is handed over, so that the key
        // comes on the tick of its arrival, after the system tick that ends the wait there:
        // in a key wait without sound the clock stands still until something wakes the main
        // flow.
        const SdlAudio::Step step = audio_->Advance(wait);
        if (step.wait_ended) {
            return {PlatformEventKind::SystemTick};
        }
        PlatformEvent event;
        if (window_->TakeArrivedKey(event)) {
            return KeyOfWait(event);
        }
        int timeout_ms = -1;
        if (step.next_moment) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*step.next_moment - Clock::now());
            timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        if (!window_->IsOpen()) {
            // No window: keys come from the terminal when standard input is one; without it
            // no key can come, only the clock.
            const bool terminal = TerminalGivesKeys();
            if (!terminal && !want_system_ticks) {
                return {PlatformEventKind::InputClosed};
            }
            if (terminal) {
                terminal_->Enter();
            }
            std::array<pollfd, 3> fds{{{audio_->WakeFd(), POLLIN, 0},
                                       {watcher_->WakeFd(), POLLIN, 0},
                                       {terminal ? STDIN_FILENO : -1, POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), timeout_ms) > 0 && terminal &&
                TerminalKeyArrived(fds[2].revents)) {
                return KeyOfWait({PlatformEventKind::KeyDown});
            }
            continue;
        }
        audio_->EventWaitBegins();
        bool got_event = false;
        const bool waited = window_->WaitEvent(timeout_ms, event, got_event);
        audio_->EventWaitEnds();
        if (!waited) {
            // SDL cannot wait any more: treat it like a closed window rather than spin.
            window_->MarkInputClosed();
            return {PlatformEventKind::InputClosed};
        }
        if (got_event) {
            if (event.kind == PlatformEventKind::InputClosed) {
                return event;
            }
            // The key is handed over once the clock has caught up with its arrival.
            window_->PutBackKey(event);
        }
    }
}

PlatformEvent SdlPlatform::KeyOfWait(const PlatformEvent& event) {
    if (event.kind == PlatformEventKind::KeyDown) {
        last_wait_ended_by_key_ = true;
    }
    if (options_.record_keys &&
        (event.kind == PlatformEventKind::KeyDown || event.kind == PlatformEventKind::KeyUp)) {
        // A replay's wait hands over an event of the clock's own FastTick, before the next
        // tick runs: its moment lies within the next tick.
        RecordKey((audio_->now_fast_tick() + 1) * kTimerCountsPerFastTick, event);
    }
    return event;
}

void SdlPlatform::RecordKey(std::uint64_t moment_counts, const PlatformEvent& event) {
    // Moments never decrease in a log: an event taken at the start of a wait on the tick on
    // which the previous one ended a wait keeps that one's moment.
    if (!recorded_keys_.empty()) {
        moment_counts = std::max(moment_counts, recorded_keys_.back().moment_counts);
    }
    recorded_keys_.push_back({moment_counts, event});
}

bool SdlPlatform::TerminalGivesKeys() {
    if (terminal_lost_) {
        return false;
    }
    return vornik::StdinIsTerminal();
}

bool SdlPlatform::TerminalKeyArrived(short revents) {
    if ((revents & POLLIN) != 0) {
        ReadTerminalKey();
        return true;
    }
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // The terminal has gone: no key can come from it any more.
        terminal_lost_ = true;
    }
    return false;
}

void SdlPlatform::SleepUntil(Clock::time_point deadline) {
    for (;;) {
        EndOnSignalIfRequested();
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd wake{watcher_->WakeFd(), POLLIN, 0};
        poll(&wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
}

// ---- Tone output

void SdlPlatform::ToneOutputStarted(ToneOutput& tone) {
    audio_->ToneOutputStarted(tone);
}

void SdlPlatform::ToneOutputStopped(ToneOutput& tone) {
    audio_->ToneOutputStopped(tone);
}

void SdlPlatform::WaitForToneProgress(ToneOutput& tone) {
    window_->Flush();
    audio_->WaitForToneProgress(tone);
}

// ---- Standard output and the console

void SdlPlatform::WriteStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, -1);
            continue;
        }
        // Closed, broken or full: the report is lost, the run goes on to its end.
        return;
    }
}

void SdlPlatform::WriteStderr(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

bool SdlPlatform::StdinIsTerminal() {
    return vornik::StdinIsTerminal();
}

bool SdlPlatform::StdoutIsTerminal() {
    return vornik::StdoutIsTerminal();
}

void SdlPlatform::PromptPause() {
    // The prompt waits for a key: a signal must be able to end it.
    watcher_->Start();
    watcher_->TakeSignalLeftPending();
    EndOnSignalIfRequested();
    window_->Flush();
    SleepUntil(Clock::now() + kPromptPause);
}

void SdlPlatform::DiscardPendingKeystrokes() {
    window_->DiscardKeys();
    DiscardTerminalInput();
}

void SdlPlatform::WaitPromptKey() {
    window_->Flush();
    const bool terminal = vornik::StdinIsTerminal();
    if (!terminal && !window_->IsOpen()) {
        return;  // nothing could deliver a key
    }
    if (terminal) {
        terminal_->Enter();
    }
    if (!window_->IsOpen()) {
        WaitTerminalKey();
    } else {
        // The window and perhaps the terminal: SDL's wait blocks for both, a reader thread
        // turning a terminal key into an SDL event.
        std::unique_ptr<TerminalKeyReader> reader;
        if (terminal) {
            reader = std::make_unique<TerminalKeyReader>([] { SdlWindow::PostTerminalKey(); });
        }
        window_->WaitPromptKey([this] { EndOnSignalIfRequested(); });
    }
    terminal_->Leave();
}

void SdlPlatform::WaitTerminalKey() {
    for (;;) {
        EndOnSignalIfRequested();
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {watcher_->WakeFd(), POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        EndOnSignalIfRequested();
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            ReadTerminalKey();
            break;
        }
    }
}

// ---- Termination signals

void SdlPlatform::EndOnSignalIfRequested() {
    const int signal_number = watcher_->PendingSignal();
    if (signal_number != 0) {
        EndOnSignal(signal_number);
    }
}

void SdlPlatform::EndOnSignal(int signal_number) {
    audio_->Close();
    CloseGraphicsDisplay();
    terminal_->Leave();
    _exit(kSignalExitBase + signal_number);
}

}  // namespace vornik
