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
      clock_origin_(Clock::now()),
      window_console_(options_.window_console || !vornik::StdinIsTerminal() ||
                      !vornik::StdoutIsTerminal()) {
    if (pipe2(tone_wake_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        tone_wake_pipe_ = {-1, -1};
    }
    audio_->SetVolume(options_.volume_percent);
    audio_->SetMainFlowWake([this] {
        WriteByteIgnoringErrors(tone_wake_pipe_[1]);
        window_->WakeFromOtherThread();
    });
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
    ClosePipe(tone_wake_pipe_);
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
    audio_->BeginClose();
    window_->ShowFinal(canvas, palette);
    watcher_->StopEarly();
}

void SdlPlatform::HoldingFinalPicture() {
    window_->HoldFinalPicture();
}

// ---- Keys and the system timer

void SdlPlatform::DiscardQueuedKeys() {
    window_->DiscardKeys();
    if (!window_->IsOpen() && TerminalGivesKeys()) {
        // Keys typed before the wait do not end it; raw from now on, so that the next key
        // counts as it is pressed.
        terminal_->Enter();
        DiscardTerminalInput();
    }
    // A new wait: its ticks start from now, not from whenever the last wait ended.
    system_ticks_running_ = false;
    audio_->ForgetSystemTick();
}

Clock::time_point SdlPlatform::NextSystemTickTime() const {
    return clock_origin_ + SystemTickMoment(next_system_tick_);
}

bool SdlPlatform::TakeArrivedKeyEvent(PlatformEvent& event) {
    return window_->TakeArrivedKey(event);
}

PlatformEvent SdlPlatform::NextWaitEvent(bool want_system_ticks) {
    window_->Flush();
    if (want_system_ticks && audio_->ClockActive()) {
        return NextToneClockWaitEvent();
    }
    if (!want_system_ticks) {
        // The tone clock need not wait for the main flow meanwhile.
        audio_->MainFlowWaitsForKeys();
    }
    struct RunsAgain {
        SdlAudio& audio;
        ~RunsAgain() { audio.MainFlowRuns(); }
    } runs_again{*audio_};
    if (!want_system_ticks) {
        system_ticks_running_ = false;
    } else if (!system_ticks_running_) {
        // The first tick of a wait is the next one of the free-running system timer.
        next_system_tick_ = SystemTicksElapsed(Clock::now() - clock_origin_) + 1;
        system_ticks_running_ = true;
    }
    for (;;) {
        EndOnSignalIfRequested();
        if (window_->InputClosed()) {
            return {PlatformEventKind::InputClosed};
        }
        const Clock::time_point now = Clock::now();
        if (want_system_ticks && now >= NextSystemTickTime()) {
            ++next_system_tick_;
            return {PlatformEventKind::SystemTick};
        }
        if (!window_->IsOpen()) {
            // No window: keys come from the terminal when standard input is one; without it
            // no key can come, only the timer.
            if (TerminalGivesKeys()) {
                const std::optional<Clock::time_point> deadline =
                    want_system_ticks ? std::optional(NextSystemTickTime()) : std::nullopt;
                if (WaitTerminalKeyUntil(deadline)) {
                    return {PlatformEventKind::KeyDown};
                }
                continue;
            }
            if (!want_system_ticks) {
                return {PlatformEventKind::InputClosed};
            }
            SleepUntil(NextSystemTickTime());
            continue;
        }
        int timeout_ms = -1;
        if (want_system_ticks) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(NextSystemTickTime() - now);
            timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 1));
        }
        PlatformEvent event;
        bool got_event = false;
        if (!window_->WaitEvent(timeout_ms, event, got_event)) {
            // SDL cannot wait any more: treat it like a closed window rather than spin.
            window_->MarkInputClosed();
            return {PlatformEventKind::InputClosed};
        }
        if (got_event) {
            return event;
        }
    }
}

// While the tone clock runs, the system timer's ticks are the clock's: those the tone hook
// passes on while the output plays, and those of the timer at its own rate after it. The
// clock stands still on each until the main flow has taken it.
PlatformEvent SdlPlatform::NextToneClockWaitEvent() {
    // When the clock has stopped, the steady clock's ticks start afresh.
    system_ticks_running_ = false;
    for (;;) {
        EndOnSignalIfRequested();
        if (window_->InputClosed()) {
            audio_->MainFlowRuns();
            return {PlatformEventKind::InputClosed};
        }
        if (audio_->TakeSystemTick()) {
            return {PlatformEventKind::SystemTick};
        }
        if (!window_->IsOpen()) {
            if (WaitForToneClockWake()) {
                audio_->MainFlowRuns();
                return {PlatformEventKind::KeyDown};
            }
            continue;
        }
        PlatformEvent event;
        bool got_event = false;
        if (!window_->WaitEvent(-1, event, got_event)) {
            window_->MarkInputClosed();
        }
        if (got_event || window_->InputClosed()) {
            audio_->MainFlowRuns();
            return window_->InputClosed() ? PlatformEvent{PlatformEventKind::InputClosed} : event;
        }
    }
}

bool SdlPlatform::WaitForToneClockWake() {
    const bool terminal = TerminalGivesKeys();
    if (terminal) {
        terminal_->Enter();
    }
    std::array<pollfd, 3> fds{{{tone_wake_pipe_[0], POLLIN, 0},
                               {watcher_->WakeFd(), POLLIN, 0},
                               {terminal ? STDIN_FILENO : -1, POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), -1) <= 0) {
        return false;
    }
    if ((fds[0].revents & POLLIN) != 0) {
        std::array<char, 64> drained{};
        while (read(tone_wake_pipe_[0], drained.data(), drained.size()) > 0) {
        }
    }
    return terminal && TerminalKeyArrived(fds[2].revents);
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

bool SdlPlatform::WaitTerminalKeyUntil(std::optional<Clock::time_point> deadline) {
    terminal_->Enter();
    for (;;) {
        EndOnSignalIfRequested();
        int timeout_ms = -1;
        if (deadline) {
            const Clock::time_point now = Clock::now();
            if (now >= *deadline) {
                return false;
            }
            timeout_ms = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
        }
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {watcher_->WakeFd(), POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) {
            return false;
        }
        EndOnSignalIfRequested();
        if (TerminalKeyArrived(fds[0].revents)) {
            return true;
        }
        if (terminal_lost_) {
            return false;
        }
    }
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
    audio_->MainFlowWaitsForKeys();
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
    audio_->MainFlowRuns();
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
