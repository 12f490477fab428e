#include "platform/sdl_platform.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include "melody/timer_clock.hpp"

namespace vornik {

namespace {

using Clock = std::chrono::steady_clock;

// The system timer divides its 1193180 Hz input by 65536: 1193180 ticks take exactly
// 65536 s, the timer's period.
constexpr std::uint64_t kMicrosPerTimerPeriod = std::uint64_t{kTimerCountsPerSystemTick} * 1000000;
// The picture is shown at 4:3 whatever the window's shape.
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;
// While the script draws, the window is redrawn at most this often; every wait shows the
// picture as it stands.
constexpr auto kRedrawInterval = std::chrono::milliseconds(40);
// The short pause of the key prompt, before pending keystrokes are dropped.
constexpr auto kPromptPause = std::chrono::milliseconds(200);
// How long the main flow gets to end the run itself after a termination signal before the
// watcher ends the process on its own.
constexpr auto kSignalGrace = std::chrono::milliseconds(250);
// Exit status after a termination signal: the shell convention.
constexpr int kSignalExitBase = 128;

// Codes of the SDL user events this platform posts to wake its own waits.
constexpr Sint32 kWakeForSignal = 1;
constexpr Sint32 kTerminalKey = 2;

// A byte sequence that one key press sends to a terminal fits in this.
constexpr std::size_t kTerminalKeyBytes = 64;

bool DriverIsHeadless(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool UserAskedForDriver() {
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested != nullptr && requested[0] != '\0';
}

bool EnvironmentSet(const char* name) {
    const char* value = SDL_getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Without any of these a Wayland client cannot reach a compositor, and libwayland says so
// on standard error while SDL probes it. Leaving Wayland out of the probe then keeps the
// no-display diagnostic to the one line of the run.
void LeaveOutUnreachableWayland() {
    if (EnvironmentSet("WAYLAND_DISPLAY") || EnvironmentSet("WAYLAND_SOCKET") ||
        EnvironmentSet("XDG_RUNTIME_DIR")) {
        return;
    }
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (name == nullptr || std::strcmp(name, "wayland") == 0) {
            continue;
        }
        if (!drivers.empty()) {
            drivers += ',';
        }
        drivers += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

void PostUserEvent(Sint32 code) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    SDL_PushEvent(&event);
}

void WriteByteIgnoringErrors(int fd) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

void ClosePipe(std::array<int, 2>& ends) {
    for (int& fd : ends) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

DisplayRect PictureRect(int window_width, int window_height) {
    if (window_width <= 0 || window_height <= 0) {
        return {};
    }
    DisplayRect rect;
    const long wide = static_cast<long>(window_width) * kAspectHeight;
    const long tall = static_cast<long>(window_height) * kAspectWidth;
    if (wide <= tall) {
        // Limited by the width: bars above and below.
        rect.width = window_width;
        rect.height = static_cast<int>(wide / kAspectWidth);
    } else {
        // Limited by the height: bars left and right.
        rect.height = window_height;
        rect.width = static_cast<int>(tall / kAspectHeight);
    }
    rect.x = (window_width - rect.width) / 2;
    rect.y = (window_height - rect.height) / 2;
    return rect;
}

int SourceIndexAt(int dest_offset, int dest_extent, int source_extent) {
    const long long numerator = (2LL * dest_offset + 1) * static_cast<long long>(source_extent);
    const long long index = numerator / (2LL * dest_extent);
    return static_cast<int>(index < source_extent ? index : source_extent - 1);
}

std::uint64_t SystemTicksElapsed(Clock::duration since_origin) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_origin);
    if (micros.count() <= 0) {
        return 0;
    }
    // Whole periods of 65536 s hold exactly 1193180 ticks; the rest stays small enough for
    // 64-bit products.
    const auto elapsed = static_cast<std::uint64_t>(micros.count());
    const std::uint64_t periods = elapsed / kMicrosPerTimerPeriod;
    const std::uint64_t rest = elapsed % kMicrosPerTimerPeriod;
    return periods * kTimerInputHz + rest * kTimerInputHz / kMicrosPerTimerPeriod;
}

Clock::duration SystemTickMoment(std::uint64_t tick) {
    const std::uint64_t periods = tick / kTimerInputHz;
    const std::uint64_t rest = tick % kTimerInputHz;
    const std::uint64_t micros = periods * kMicrosPerTimerPeriod +
                                 (rest * kMicrosPerTimerPeriod + kTimerInputHz - 1) / kTimerInputHz;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::microseconds(static_cast<std::int64_t>(micros)));
}

// ---- Process set-up

SdlPlatform::ProcessSetup::ProcessSetup() {
    // The termination signals are ours: SDL would turn SIGINT and SIGTERM into a quit event
    // and the run would end with status 0.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The picture is drawn into the window's own framebuffer: measured under Xvfb, the first
    // frame comes about 100 ms later through a GL renderer (context creation on a software
    // GL), which gives nothing for a static 320 x 200 picture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Writing the report to a closed pipe must fail quietly, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask);
}

SdlPlatform::ProcessSetup::~ProcessSetup() {
    SDL_Quit();
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

// ---- Construction

SdlPlatform::SdlPlatform(SdlPlatformOptions options)
    : options_(options),
      stamp_first_frame_(EnvironmentSet("VORNIK_FIRST_FRAME_STAMP")),
      clock_origin_(Clock::now()) {
    if (options_.scale < 1) {
        options_.scale = 1;
    }
    if (options_.scale > kMaxWindowScale) {
        options_.scale = kMaxWindowScale;
    }
    const sigset_t set = TerminationSignals();
    signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
    if (pipe2(stop_pipe_.data(), O_CLOEXEC) != 0) {
        stop_pipe_ = {-1, -1};
    }
    if (pipe2(wake_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe_ = {-1, -1};
    }
    StartWatcher();
}

void SdlPlatform::StartWatcher() {
    if (watcher_stopping_) {
        watcher_.join();
        char stop_byte = 0;
        if (read(stop_pipe_[0], &stop_byte, 1) != 1) {
            return;  // the pipe is broken: run on without a watcher
        }
        watcher_stopping_ = false;
    }
    if (!watcher_.joinable() && signal_fd_ >= 0 && stop_pipe_[0] >= 0) {
        watcher_ = std::thread([this] { WatchSignals(); });
    }
}

void SdlPlatform::StopWatcherEarly() {
    // A thread still alive when the process exits makes the exit slower: let it end while
    // the window is being taken down. A signal meanwhile waits in the signalfd.
    if (watcher_.joinable() && !watcher_stopping_) {
        WriteByteIgnoringErrors(stop_pipe_[1]);
        watcher_stopping_ = true;
    }
}

void SdlPlatform::TakeSignalLeftPending() {
    if (signal_fd_ < 0 || pending_signal_.load() != 0) {
        return;
    }
    pollfd fd{signal_fd_, POLLIN, 0};
    signalfd_siginfo info{};
    if (poll(&fd, 1, 0) == 1 &&
        read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        pending_signal_.store(static_cast<int>(info.ssi_signo));
    }
}

SdlPlatform::~SdlPlatform() {
    CloseGraphicsDisplay();
    LeaveRawTerminal();
    // The watcher and the audio keeper end side by side, not one after the other.
    StopWatcherEarly();
    audio_.Close();
    if (watcher_.joinable()) {
        watcher_.join();
    }
    TakeSignalLeftPending();
    EndOnSignalIfRequested();
    if (signal_fd_ >= 0) {
        close(signal_fd_);
    }
    ClosePipe(stop_pipe_);
    ClosePipe(wake_pipe_);
}

// ---- Display

bool SdlPlatform::OpenGraphicsDisplay(std::string& why) {
    std::lock_guard lock(video_mutex_);
    if (window_ != nullptr) {
        return true;
    }
    std::lock_guard init_lock(sdl_init_mutex_);
    if (!UserAskedForDriver()) {
        LeaveOutUnreachableWayland();
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!UserAskedForDriver() && DriverIsHeadless(driver)) {
        // SDL falls back to a driver without a screen when it finds none: no key could ever
        // arrive there.
        why = std::string("no X11 or Wayland display found (SDL fell back to its \"") + driver +
              "\" video driver)";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    int width = kCanvasWidth * options_.scale;
    int height = kCanvasWidth * kAspectHeight / kAspectWidth * options_.scale;
    SDL_Rect screen{};
    if (options_.fullscreen && SDL_GetDisplayBounds(0, &screen) == 0) {
        // The window covers the screen by itself too, for a display without a window
        // manager to carry out the full-screen request.
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        x = screen.x;
        y = screen.y;
        width = screen.w;
        height = screen.h;
    }
    window_ = SDL_CreateWindow("VORNIK", x, y, width, height, flags);
    if (window_ == nullptr) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    video_initialised_ = true;
    // Only keys and the window's own events matter; the rest would only wake the waits.
    SDL_StopTextInput();
    for (Uint32 type :
         {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_TEXTINPUT,
          SDL_TEXTEDITING, SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION, SDL_KEYMAPCHANGED}) {
        SDL_EventState(type, SDL_IGNORE);
    }
    // The display mode starts with every pixel 0.
    shown_canvas_.Clear();
    shown_palette_ = Palette{};
    picture_dirty_ = true;
    input_closed_ = false;
    return true;
}

void SdlPlatform::CloseGraphicsDisplay() {
    std::lock_guard lock(video_mutex_);
    std::lock_guard init_lock(sdl_init_mutex_);
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (video_initialised_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_initialised_ = false;
    }
    picture_dirty_ = false;
}

void SdlPlatform::Present(const Canvas& canvas, const Palette& palette) {
    shown_canvas_ = canvas;
    shown_palette_ = palette;
    picture_dirty_ = true;
    if (window_ != nullptr && Clock::now() - last_draw_ >= kRedrawInterval) {
        FlushPicture();
    }
}

void SdlPlatform::RunEnding(const Canvas& canvas, const Palette& palette) {
    // A normal end comes straight from a key wait that showed this picture: drawing it again
    // would only delay the end of the run.
    const std::span<const std::uint8_t> page = canvas.VisiblePage();
    const std::span<const std::uint8_t> shown = shown_canvas_.VisiblePage();
    if (!std::equal(page.begin(), page.end(), shown.begin(), shown.end()) ||
        palette.registers != shown_palette_.registers || palette.border != shown_palette_.border ||
        palette.values != shown_palette_.values) {
        shown_canvas_ = canvas;
        shown_palette_ = palette;
        picture_dirty_ = true;
    }
    FlushPicture();
    StopWatcherEarly();
}

void SdlPlatform::FlushPicture() {
    if (picture_dirty_ && window_ != nullptr) {
        DrawPicture();
    }
}

void SdlPlatform::DrawPicture() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
        return;
    }
    // Draw in 32-bit pixels; a window of another depth gets them through a converting blit.
    SDL_Surface* target = surface;
    SDL_Surface* shadow = nullptr;
    if (surface->format->BytesPerPixel != 4) {
        shadow =
            SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
        if (shadow == nullptr) {
            return;
        }
        target = shadow;
    }
    std::array<Uint32, 16> colour_of_index{};
    for (std::size_t i = 0; i < colour_of_index.size(); ++i) {
        const std::uint32_t rgb = ShownColour(shown_palette_, shown_palette_.registers[i]);
        colour_of_index[i] =
            SDL_MapRGB(target->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    const std::uint32_t border_rgb = ShownColour(shown_palette_, shown_palette_.border);
    const Uint32 border = SDL_MapRGB(target->format, (border_rgb >> 16) & 0xFF,
                                     (border_rgb >> 8) & 0xFF, border_rgb & 0xFF);

    const DisplayRect rect = PictureRect(target->w, target->h);
    const int canvas_width = shown_canvas_.width;
    const int canvas_height = shown_canvas_.height;
    if (static_cast<int>(source_column_.size()) != rect.width ||
        source_columns_of_width_ != canvas_width) {
        source_column_.resize(static_cast<std::size_t>(rect.width));
        for (int x = 0; x < rect.width; ++x) {
            source_column_[static_cast<std::size_t>(x)] =
                SourceIndexAt(x, rect.width, canvas_width);
        }
        source_columns_of_width_ = canvas_width;
    }
    const std::span<const std::uint8_t> page = shown_canvas_.VisiblePage();
    if (SDL_MUSTLOCK(target)) {
        SDL_LockSurface(target);
    }
    auto* base = static_cast<std::uint8_t*>(target->pixels);
    for (int y = 0; y < target->h; ++y) {
        auto* row =
            reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(y) * target->pitch);
        const bool in_picture = y >= rect.y && y < rect.y + rect.height;
        if (!in_picture) {
            std::fill(row, row + target->w, border);
            continue;
        }
        const int canvas_y = SourceIndexAt(y - rect.y, rect.height, canvas_height);
        const std::uint8_t* source = &page[static_cast<std::size_t>(canvas_y * canvas_width)];
        std::fill(row, row + rect.x, border);
        Uint32* out = row + rect.x;
        for (int x = 0; x < rect.width; ++x) {
            out[x] = colour_of_index[source[source_column_[static_cast<std::size_t>(x)]] & 0x0F];
        }
        std::fill(row + rect.x + rect.width, row + target->w, border);
    }
    if (SDL_MUSTLOCK(target)) {
        SDL_UnlockSurface(target);
    }
    if (shadow != nullptr) {
        SDL_BlitSurface(shadow, nullptr, surface, nullptr);
        SDL_FreeSurface(shadow);
    }
    SDL_UpdateWindowSurface(window_);
    if (stamp_first_frame_) {
        // Wall-clock microseconds, comparable with the shell's EPOCHREALTIME.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::fprintf(stderr, "first-frame-us %lld\n",
                     static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000);
        stamp_first_frame_ = false;
    }
    picture_dirty_ = false;
    last_draw_ = Clock::now();
}

// ---- Keys and the system timer

void SdlPlatform::DiscardQueuedKeys() {
    if (window_ != nullptr) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    }
    // A new wait: its ticks start from now, not from whenever the last wait ended.
    ticks_running_ = false;
}

Clock::time_point SdlPlatform::NextTickTime() const {
    return clock_origin_ + SystemTickMoment(next_tick_);
}

bool SdlPlatform::WaitSdlEvent(int timeout_ms, PlatformEvent& event, bool& got_event) {
    got_event = false;
    SDL_Event sdl_event{};
    const int result =
        timeout_ms < 0 ? SDL_WaitEvent(&sdl_event) : SDL_WaitEventTimeout(&sdl_event, timeout_ms);
    if (result == 0) {
        // A timeout, or an error when there was no timeout.
        return timeout_ms >= 0;
    }
    switch (sdl_event.type) {
        case SDL_KEYDOWN:
            event.kind = PlatformEventKind::KeyDown;
            got_event = true;
            break;
        case SDL_KEYUP:
            event.kind = PlatformEventKind::KeyUp;
            got_event = true;
            break;
        case SDL_QUIT:
            input_closed_ = true;
            event.kind = PlatformEventKind::InputClosed;
            got_event = true;
            break;
        case SDL_WINDOWEVENT:
            switch (sdl_event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    input_closed_ = true;
                    event.kind = PlatformEventKind::InputClosed;
                    got_event = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    picture_dirty_ = true;
                    FlushPicture();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return true;
}

PlatformEvent SdlPlatform::NextWaitEvent(bool want_system_ticks) {
    FlushPicture();
    if (!want_system_ticks) {
        ticks_running_ = false;
    } else if (!ticks_running_) {
        // The first tick of a wait is the next one of the free-running system timer.
        next_tick_ = SystemTicksElapsed(Clock::now() - clock_origin_) + 1;
        ticks_running_ = true;
    }
    for (;;) {
        EndOnSignalIfRequested();
        if (input_closed_) {
            return {PlatformEventKind::InputClosed};
        }
        const Clock::time_point now = Clock::now();
        if (want_system_ticks && now >= NextTickTime()) {
            ++next_tick_;
            return {PlatformEventKind::SystemTick};
        }
        if (window_ == nullptr) {
            // No window: no key can come, only the timer.
            if (!want_system_ticks) {
                return {PlatformEventKind::InputClosed};
            }
            SleepUntil(NextTickTime());
            continue;
        }
        int timeout_ms = -1;
        if (want_system_ticks) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(NextTickTime() - now);
            timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 1));
        }
        PlatformEvent event;
        bool got_event = false;
        if (!WaitSdlEvent(timeout_ms, event, got_event)) {
            // SDL cannot wait any more: treat it like a closed window rather than spin.
            input_closed_ = true;
            return {PlatformEventKind::InputClosed};
        }
        if (got_event) {
            return event;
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
        pollfd wake{wake_pipe_[0], POLLIN, 0};
        poll(&wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
}

// ---- Tone output

void SdlPlatform::ToneOutputStarted(ToneOutput& tone) {
    audio_.ToneOutputStarted(tone);
}

void SdlPlatform::ToneOutputStopped(ToneOutput& tone) {
    audio_.ToneOutputStopped(tone);
}

void SdlPlatform::WaitForToneProgress(ToneOutput& tone) {
    FlushPicture();
    audio_.WaitForToneProgress(tone);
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
    return isatty(STDIN_FILENO) == 1;
}

bool SdlPlatform::StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void SdlPlatform::PromptPause() {
    // The prompt waits for a key: a signal must be able to end it.
    StartWatcher();
    TakeSignalLeftPending();
    EndOnSignalIfRequested();
    FlushPicture();
    SleepUntil(Clock::now() + kPromptPause);
}

void SdlPlatform::DiscardPendingKeystrokes() {
    if (window_ != nullptr) {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    }
    if (isatty(STDIN_FILENO) == 1) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

void SdlPlatform::EnterRawTerminal() {
    if (terminal_raw_.load() || isatty(STDIN_FILENO) != 1) {
        return;
    }
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    saved_termios_ = saved;
    terminal_raw_.store(true);
    termios raw = saved;
    // One key at a time, not echoed. Interrupt keys keep their meaning: Ctrl-C still ends
    // the program through SIGINT.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        terminal_raw_.store(false);
    }
}

void SdlPlatform::LeaveRawTerminal() {
    if (terminal_raw_.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios_);
        terminal_raw_.store(false);
    }
}

void SdlPlatform::WaitPromptKey() {
    FlushPicture();
    const bool terminal = isatty(STDIN_FILENO) == 1;
    if (!terminal && window_ == nullptr) {
        return;  // nothing could deliver a key
    }
    if (terminal) {
        EnterRawTerminal();
    }
    if (window_ == nullptr) {
        // The terminal alone: block until a key, a hang-up or a signal.
        for (;;) {
            EndOnSignalIfRequested();
            std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                break;
            }
            EndOnSignalIfRequested();
            if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                std::array<char, kTerminalKeyBytes> key{};
                [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, key.data(), key.size());
                break;
            }
        }
    } else {
        // The window and perhaps the terminal: SDL's wait blocks for both, a reader thread
        // turning a terminal key into an SDL event.
        std::array<int, 2> reader_stop{-1, -1};
        std::thread reader;
        if (terminal && pipe2(reader_stop.data(), O_CLOEXEC) == 0) {
            const int stop_fd = reader_stop[0];
            reader = std::thread([stop_fd] {
                std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
                while (poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
                }
                if ((fds[1].revents & POLLIN) != 0) {
                    return;
                }
                std::array<char, kTerminalKeyBytes> key{};
                [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, key.data(), key.size());
                PostUserEvent(kTerminalKey);
            });
        }
        for (bool done = false; !done;) {
            EndOnSignalIfRequested();
            SDL_Event sdl_event{};
            if (SDL_WaitEvent(&sdl_event) == 0) {
                break;
            }
            switch (sdl_event.type) {
                case SDL_KEYDOWN:
                case SDL_QUIT:
                    done = true;
                    break;
                case SDL_USEREVENT:
                    done = sdl_event.user.code == kTerminalKey;
                    break;
                case SDL_WINDOWEVENT:
                    if (sdl_event.window.event == SDL_WINDOWEVENT_CLOSE) {
                        input_closed_ = true;
                        done = true;
                    } else if (sdl_event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                               sdl_event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                        picture_dirty_ = true;
                        FlushPicture();
                    }
                    break;
                default:
                    break;
            }
        }
        if (reader.joinable()) {
            WriteByteIgnoringErrors(reader_stop[1]);
            reader.join();
        }
        ClosePipe(reader_stop);
    }
    LeaveRawTerminal();
}

// ---- Termination signals

void SdlPlatform::WatchSignals() {
    std::array<pollfd, 2> fds{{{signal_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}}};
    int signal_number = 0;
    while (signal_number == 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 &&
            read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signal_number = static_cast<int>(info.ssi_signo);
        }
    }
    pending_signal_.store(signal_number);
    WakeMainFlow();
    // The main flow ends the run at its next wait. If it is still drawing, or blocked in a
    // write, when the grace period is over, end here: the process's exit silences its audio
    // stream and the display server removes its window.
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    const auto grace_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kSignalGrace);
    if (poll(&stop, 1, static_cast<int>(grace_ms.count())) > 0) {
        return;  // the platform is being destroyed; its destructor ends on the signal
    }
    if (terminal_raw_.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios_);
    }
    _exit(kSignalExitBase + signal_number);
}

void SdlPlatform::WakeMainFlow() {
    WriteByteIgnoringErrors(wake_pipe_[1]);
    std::lock_guard lock(video_mutex_);
    if (video_initialised_) {
        PostUserEvent(kWakeForSignal);
    }
}

void SdlPlatform::EndOnSignalIfRequested() {
    const int signal_number = pending_signal_.load();
    if (signal_number != 0) {
        EndOnSignal(signal_number);
    }
}

void SdlPlatform::EndOnSignal(int signal_number) {
    audio_.Close();
    CloseGraphicsDisplay();
    LeaveRawTerminal();
    _exit(kSignalExitBase + signal_number);
}

}  // namespace vornik
