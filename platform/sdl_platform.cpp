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
#include "platform/display_loss.hpp"
#include "platform/display_watcher.hpp"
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
// How long taking the window down at the run's end may take before the process ends without
// it (a display that does not answer); measured, it takes a few milliseconds.
constexpr auto kDisplayCloseBound = std::chrono::milliseconds(500);

void RestoreTerminalOnLoss(void* terminal) {
    static_cast<RawTerminal*>(terminal)->RestoreBeforeExit();
}

std::string TimeLimitLine(const SdlPlatformOptions& options) {
    return "vornik: the run passed --max-seconds " + options.max_seconds_text +
           " and was stopped\n";
}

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
    // A signal that the parent set to be ignored (nohup, a background job) stays ignored: it
    // is neither blocked nor taken by the watcher.
    watched_signals = TerminationSignalsNotIgnored();
    pthread_sigmask(SIG_BLOCK, &watched_signals, &previous_mask);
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
      window_console_(options_.window_console || !vornik::StdinIsTerminal() ||
                      !vornik::StdoutIsTerminal()),
      notices_(window_console_),
      audio_(std::make_unique<SdlAudio>(sdl_init_mutex_)),
      window_(std::make_unique<SdlWindow>(options_, sdl_init_mutex_)),
      terminal_(std::make_unique<RawTerminal>()),
      watcher_(std::make_unique<SignalWatcher>(
          process_setup_.watched_signals,
          SignalWatcher::Hooks{[this] {
                                   WakeMainFlowToLook();
                                   window_->WakeFromOtherThread();
                               },
                               [this] { terminal_->RestoreBeforeExit(); }})),
      clock_origin_(Clock::now()) {
    window_->RaiseOnInputClosed(run_end_);
    window_->SetNotices(notices_);
    audio_->SetNotices(notices_);
    window_->SetDisplayLossCleanUp({RestoreTerminalOnLoss, terminal_.get()});
    audio_->SetVolume(options_.volume_percent);
    audio_->SetMainFlowWake(
        [](void* window) { static_cast<SdlWindow*>(window)->WakeFromOtherThread(); },
        window_.get());
    watcher_->Start();
    if (options_.max_seconds) {
        const auto limit = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::min(*options_.max_seconds, 1e9)));
        watcher_->SetTimeLimit(clock_origin_ + limit, TimeLimitLine(options_), kExitTimeLimit);
    }
}

SdlPlatform::~SdlPlatform() {
    // The watcher lives on while the window is taken down: a signal still ends the process
    // if the display does not answer.
    CloseGraphicsDisplay();
    terminal_->Leave();
    if (options_.process_ends_with_platform) {
        process_setup_.sdl_left_to_exit = audio_->CloseForExit();
    } else {
        audio_->Close();
    }
    watcher_->Stop();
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
    graphics_open_ = true;
    WatchDisplay();
    return true;
}

void SdlPlatform::WatchDisplay() {
    const int fd = window_->ConnectionFd();
    if (fd < 0 || display_watcher_) {
        return;
    }
    display_watcher_ =
        std::make_unique<DisplayWatcher>(fd,
                                         DisplayWatcher::Hooks{[this] { WakeMainFlowToLook(); },
                                                               [this] {
                                                                   display_lost_.store(true);
                                                                   WakeMainFlowToLook();
                                                               },
                                                               [this] {
                                                                   refresh_due_.store(true);
                                                                   WakeMainFlowToLook();
                                                               }},
                                         window_->RefreshInterval());
    display_watcher_->MainFlowRuns();
}

bool SdlPlatform::PresentText(const TextScreen& screen, bool needed) {
    if (!window_console_) {
        return false;
    }
    // The console shows text now: the notices that have come appear on it.
    WriteNoticesOnScreen();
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
        WatchDisplay();
        // Opening the window may itself have given a notice (a smaller scale than asked).
        WriteNoticesOnScreen();
    }
    window_->ShowText(screen);
    return true;
}

bool SdlPlatform::WriteNoticesOnScreen() {
    return notice_screen_ != nullptr && notices_.WriteOnto(*notice_screen_);
}

void SdlPlatform::ShowNotices() {
    if (graphics_open_ || !notices_.Pending() || !WriteNoticesOnScreen()) {
        return;
    }
    if (window_->IsOpen()) {
        window_->ShowText(*notice_screen_);
    }
}

void SdlPlatform::CloseGraphicsDisplay() {
    // Notices kept while the picture showed are written at the main flow's next wait: after
    // the clear of the text mode that this close begins.
    graphics_open_ = false;
    // The watcher's descriptor closes with the display.
    display_watcher_.reset();
    if (options_.window_outlives_run && ending_status_ && !window_kept_ && window_->IsOpen() &&
        !window_->InputClosed()) {
        // The run's end: the picture stays for what the program does after it.
        window_kept_ = true;
        watcher_->DisarmExitBound();
        return;
    }
    if (!window_->IsOpen()) {
        window_->Close();
        return;
    }
    ArmDisplayBound();
    window_->Close();
    watcher_->DisarmExitBound();
}

void SdlPlatform::ShowsCanvas(const Canvas& canvas, const Palette& palette) {
    live_canvas_ = &canvas;
    live_palette_ = &palette;
}

std::optional<Clock::time_point> SdlPlatform::ShowLiveCanvas() {
    if (!graphics_open_ || live_canvas_ == nullptr || live_palette_ == nullptr) {
        // The text screen, or a picture handed over by Present alone.
        window_->Flush();
        return std::nullopt;
    }
    return window_->ShowIfChanged(*live_canvas_, *live_palette_);
}

void SdlPlatform::MainFlowWaits(std::optional<Clock::time_point> redraw_at) {
    if (display_watcher_) {
        display_watcher_->MainFlowWaits(redraw_at);
    }
}

void SdlPlatform::MainFlowRuns() {
    if (display_watcher_) {
        display_watcher_->MainFlowRuns();
    }
}

void SdlPlatform::WakeMainFlowToLook() {
    run_end_.Raise();
    audio_->InterruptWait();
}

bool SdlPlatform::LookAtRunEnd() {
    run_end_.Take();
    EndOnSignalIfRequested();
    if (display_lost_.load()) {
        EndOnDisplayLost();
    }
    if (window_->IsOpen()) {
        window_->PumpEvents();
        if (display_watcher_) {
            display_watcher_->EventsTaken();
        }
        if (refresh_due_.exchange(false)) {
            ShowLiveCanvas();
        }
    }
    return window_->InputClosed();
}

void SdlPlatform::Present(const Canvas& canvas, const Palette& palette) {
    window_->Show(canvas, palette);
}

void SdlPlatform::RunEnding(Canvas& canvas, const Palette& palette) {
    // A thread still alive when the process exits makes the exit slower: let the sound fade
    // and its device close while the window is being taken down. The signal watcher stays:
    // the window's close may hang on a display that does not answer.
    // A run ended by a key or by the window's close is cut where the device plays, as the
    // user asked for it then; a run that ends by itself plays out what the ring holds.
    audio_->BeginClose(last_wait_ended_by_key_ || window_->InputClosed());
    ArmDisplayBound();
    // Nothing draws from now on but the end itself: no more refresh ticks.
    MainFlowWaits();
    window_->ShowFinal(canvas, palette);
}

void SdlPlatform::ArmDisplayBound() {
    if (ending_status_ && window_->IsOpen()) {
        watcher_->ArmExitBound(kDisplayCloseBound, *ending_status_);
    }
}

void SdlPlatform::HoldingFinalPicture() {
    window_->HoldFinalPicture();
}

bool SdlPlatform::KeepWindowAfterRun() {
    // From here on the window closes when asked to.
    window_kept_ = true;
    watcher_->DisarmExitBound();
    watcher_->Stop();
    EndOnSignalIfRequested();
    if (window_->IsOpen() && window_->InputClosed()) {
        CloseGraphicsDisplay();
    }
    return window_->IsOpen();
}

bool SdlPlatform::AnswerWindowAfterRun(const std::string& title) {
    if (!window_->IsOpen()) {
        return false;
    }
    window_->SetTitle(title);
    window_->PumpEvents();
    window_->DiscardKeys();
    return !window_->InputClosed();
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
                key_recorder_.QueuedKey(now, event);
            }
        }
    } else {
        window_->DiscardKeys();
    }
    if (!window_->IsOpen() && TerminalGivesKeys()) {
        // Keys typed before the wait do not end it; raw from now on, so that the next key
        // counts as it is pressed.
        terminal_->Enter();
        DiscardTerminalInput();
    }
    last_wait_ended_by_key_ = false;
    // A new wait: the clock catches up with the present first, so that its ticks start now.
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
        key_recorder_.QueuedKey(audio_->now_fast_tick(), event);
    }
    return true;
}

// The system timer's ticks are the tone clock's: those the tone hook passes on while the
// output plays, those of the timer at its own rate otherwise. The clock goes as the audio
// device plays, or as the steady clock goes; the main flow wakes when the device has played a
// buffer, when the next tick on which the wait can end falls, or for a key.
PlatformEvent SdlPlatform::NextWaitEvent(bool want_system_ticks) {
    window_->Flush();
    MainFlowWaits();
    struct RunsOnReturn {
        SdlPlatform& platform;
        ~RunsOnReturn() { platform.MainFlowRuns(); }
    } runs_on_return{*this};
    const ClockWait wait = want_system_ticks ? ClockWait::SystemTicks : ClockWait::Keys;
    // Whether keys or events may have come from the display that no wait has looked at.
    bool display_unread = true;
    for (;;) {
        EndOnSignalIfRequested();
        // A notice from the audio keeper comes with a wake of this wait.
        ShowNotices();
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
        if (display_unread ? window_->TakeArrivedKey(event) : window_->TakeQueuedKey(event)) {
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
        // While a device plays the main flow wakes after each of its buffers: on X11 it sleeps
        // in poll, which a byte in the audio's wake pipe ends, and it reads the display only
        // when the display has sent something. Through SDL's own wait each of these wakes
        // would travel through the display server and back, and pump SDL's events a few
        // times: together four times the CPU of the bare program's wait.
        bool got_event = false;
        bool waited = window_->WaitEventOrWake(timeout_ms, audio_->WakeFd(), display_unread, event,
                                               got_event);
        if (!waited) {
            audio_->EventWaitBegins();
            waited = window_->WaitEvent(timeout_ms, event, got_event);
            audio_->EventWaitEnds();
        }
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
        key_recorder_.WaitKey(audio_->now_fast_tick(), event);
    }
    return event;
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
    for (;;) {
        // The picture drawn before a tune shows while it plays; if it changed too recently,
        // the display watcher wakes this wait to draw it a refresh interval after the last
        // drawing.
        ShowNotices();
        MainFlowWaits(ShowLiveCanvas());
        EndOnSignalIfRequested();
        const bool progressed = audio_->WaitForToneProgress(tone);
        MainFlowRuns();
        if (progressed) {
            break;
        }
        // Woken before the hook moved on (the display's events, a key, a refresh): the look
        // is made here and the wait goes on, so that the tune's course, and the tick on which
        // the next key poll takes a key, are those of the clock alone, as in a replay. A run
        // that must end (the window closed) returns, the flag raised again for the core.
        if (run_end_.Raised() && LookAtRunEnd()) {
            run_end_.Raise();
            break;
        }
    }
    // The run has gone on in time since the last key: an end from now on (an error, the
    // script's end) comes at a tick of the clock, and the sound ends there as it would in a
    // replay, not where the device happens to play.
    last_wait_ended_by_key_ = false;
}

// ---- Standard output and the console

void SdlPlatform::WriteStdout(std::string_view bytes) {
    for (;;) {
        bytes.remove_prefix(WriteAll(STDOUT_FILENO, bytes));
        if (bytes.empty() || errno != EAGAIN) {
            // Written; or closed or broken: the report is lost, the run goes on to its end.
            return;
        }
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        poll(&out, 1, -1);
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
    // The prompt waits for a key as long as it takes: a signal must be able to end it.
    watcher_->DisarmExitBound();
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
    ArmDisplayBound();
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
    if (watcher_->TimeLimitPassed()) {
        EndOnTimeLimit();
    }
}

void SdlPlatform::EndAudioForExit() {
    // A tune is cut and fades where the device plays while the window is taken down; the
    // process's end then closes the device without waiting for it. Without a device the
    // keeper ends at once, its thread joined.
    if (audio_->DeviceActive()) {
        audio_->LeaveForProcessEnd();
    } else {
        audio_->Close();
    }
}

void SdlPlatform::EndOnSignal(int signal_number) {
    // Should the display hang the window's close, the watcher ends the process after its
    // grace period, with the same status.
    EndAudioForExit();
    CloseGraphicsDisplay();
    terminal_->Leave();
    _exit(kSignalExitBase + signal_number);
}

void SdlPlatform::EndOnTimeLimit() {
    // The line first: should taking the window down hang, the watcher's forced exit follows.
    WriteStderr(TimeLimitLine(options_));
    std::fflush(stderr);
    watcher_->TimeLimitAnswered();
    EndAudioForExit();
    CloseGraphicsDisplay();
    terminal_->Leave();
    _exit(kExitTimeLimit);
}

void SdlPlatform::EndOnDisplayLost() {
    // Nothing more can be sent to the display: the window goes with the process.
    EndAudioForExit();
    terminal_->Leave();
    WriteStderr(kDisplayLostLine);
    std::fflush(stderr);
    _exit(kExitDisplayLost);
}

}  // namespace vornik
