#include "platform/sdl_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>

#include "platform/display_loss.hpp"
#include "platform/picture_geometry.hpp"

namespace vornik {
namespace {

using Clock = std::chrono::steady_clock;

// While the script draws, the window is redrawn at most this often; every wait shows the
// picture as it stands.
constexpr auto kRedrawInterval = std::chrono::milliseconds(40);
// The display's refresh interval when it tells none.
constexpr int kAssumedRefreshRateHz = 60;

// Codes of the SDL user events posted to wake the platform's own waits.
constexpr Sint32 kWakeForSignal = 1;
constexpr Sint32 kTerminalKey = 2;
// The title while the final picture of a script is held.
constexpr const char* kEndedTitle = "VORNIK - the script has ended (a key or a click closes)";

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

// The second click of a pair with the left button; a triple click is one more single.
bool IsDoubleClick(const SDL_MouseButtonEvent& button) {
    return button.button == SDL_BUTTON_LEFT && button.clicks >= 2 && button.clicks % 2 == 0;
}

// The window's X11 display connection; none for another video driver or no window.
Display* XDisplayOf(SDL_Window* window) {
    if (window == nullptr) {
        return nullptr;
    }
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

void PostUserEvent(Sint32 code) {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    event.user.code = code;
    SDL_PushEvent(&event);
}

}  // namespace

SdlWindow::SdlWindow(const SdlPlatformOptions& options, std::mutex& sdl_init_mutex)
    : options_(options),
      sdl_init_mutex_(sdl_init_mutex),
      stamp_first_frame_(EnvironmentSet("VORNIK_FIRST_FRAME_STAMP")) {}

bool SdlWindow::Open(std::string& why) {
    std::lock_guard lock(video_mutex_);
    if (window_ != nullptr) {
        return true;
    }
    std::lock_guard init_lock(sdl_init_mutex_);
    if (!UserAskedForDriver()) {
        LeaveOutUnreachableWayland();
    }
    // Before SDL opens its X connection: SDL keeps the handlers it finds and passes errors on
    // to them, and puts them back when it closes.
    WatchForDisplayLoss(display_loss_clean_up_, notices_);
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
    int width = kWindowUnitWidth * WindowScale();
    int height = PictureHeight(width);
    windowed_x_ = x;
    windowed_y_ = y;
    windowed_width_ = width;
    windowed_height_ = height;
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
    SDL_DisplayMode mode{};
    const int rate_hz = SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0
                            ? mode.refresh_rate
                            : kAssumedRefreshRateHz;
    refresh_interval_ =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / rate_hz;
    // Smaller, the stars would lose pixels.
    SDL_SetWindowMinimumSize(window_, kWindowUnitWidth, kWindowUnitHeight);
    SetIcon();
    // Only keys, double clicks and the window's own events matter; the rest would only wake
    // the waits.
    SDL_StopTextInput();
    for (Uint32 type :
         {SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_TEXTINPUT, SDL_TEXTEDITING,
          SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION, SDL_KEYMAPCHANGED}) {
        SDL_EventState(type, SDL_IGNORE);
    }
    // The display mode starts with every pixel 0.
    shown_width_ = kCanvasWidth;
    shown_height_ = kCanvasHeight;
    shown_pixels_.assign(static_cast<std::size_t>(kCanvasWidth * kCanvasHeight), 0);
    shown_palette_ = Palette{};
    picture_dirty_ = true;
    input_closed_ = false;
    return true;
}

int SdlWindow::WindowScale() const {
    SDL_Rect usable{};
    const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
    if (!options_.scale) {
        return known ? FittingWindowScale(usable.w, usable.h) : kDefaultWindowScale;
    }
    const int asked = *options_.scale;
    const int scale = known ? LimitedWindowScale(asked, usable.w, usable.h) : asked;
    if (scale < asked && !options_.fullscreen) {
        const auto size = [](int width, int height) {
            return std::to_string(width) + " x " + std::to_string(height);
        };
        const std::string notice =
            "vornik: a window of " + size(kWindowUnitWidth * asked, kWindowUnitHeight * asked) +
            " (--scale " + std::to_string(asked) + ") does not fit the screen's " +
            size(usable.w, usable.h) + ": opening it at scale " + std::to_string(scale) + ", " +
            size(kWindowUnitWidth * scale, kWindowUnitHeight * scale) + "\n";
        if (notices_ != nullptr) {
            notices_->Post(notice);
        } else {
            std::fputs(notice.c_str(), stderr);
        }
    }
    return scale;
}

void SdlWindow::SetIcon() {
    const int size = options_.icon_size;
    if (size <= 0 || options_.icon_rgba.size() != static_cast<std::size_t>(size) * size * 4) {
        return;
    }
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(options_.icon_rgba.data(), size, size,
                                                           32, size * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }
}

void SdlWindow::ToggleFullscreen() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) {
        SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
        SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
        const int display = SDL_GetWindowDisplayIndex(window_);
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &screen) == 0) {
            // The window covers the screen by itself too, for a display without a window
            // manager to carry out the full-screen request.
            SDL_SetWindowBordered(window_, SDL_FALSE);
            SDL_SetWindowPosition(window_, screen.x, screen.y);
            SDL_SetWindowSize(window_, screen.w, screen.h);
        }
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(window_, 0);
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
        SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
    }
    picture_dirty_ = true;
    Flush();
}

void SdlWindow::Close() {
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

void SdlWindow::TakePicture(const Canvas& canvas, const Palette& palette) {
    const std::span<const std::uint8_t> page = canvas.VisiblePage();
    shown_width_ = canvas.Width();
    shown_height_ = canvas.Height();
    shown_pixels_.assign(page.begin(), page.end());
    shown_palette_ = palette;
}

bool SdlWindow::ShowsPicture(const Canvas& canvas, const Palette& palette) const {
    const std::span<const std::uint8_t> page = canvas.VisiblePage();
    return canvas.Width() == shown_width_ && canvas.Height() == shown_height_ &&
           std::equal(page.begin(), page.end(), shown_pixels_.begin(), shown_pixels_.end()) &&
           palette.registers == shown_palette_.registers &&
           palette.border == shown_palette_.border && palette.values == shown_palette_.values;
}

void SdlWindow::Show(const Canvas& canvas, const Palette& palette) {
    TakePicture(canvas, palette);
    picture_dirty_ = true;
    if (window_ != nullptr && Clock::now() - last_draw_ >= kRedrawInterval) {
        Flush();
    }
}

void SdlWindow::ShowFinal(const Canvas& canvas, const Palette& palette) {
    // A normal end comes straight from a key wait that showed this picture: drawing it again
    // would only delay the end of the run.
    if (!ShowsPicture(canvas, palette)) {
        TakePicture(canvas, palette);
        picture_dirty_ = true;
    }
    Flush();
}

void SdlWindow::Flush() {
    if (picture_dirty_ && window_ != nullptr) {
        Draw();
    }
}

void SdlWindow::Draw() {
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

    if (SDL_MUSTLOCK(target)) {
        SDL_LockSurface(target);
    }
    auto* base = static_cast<std::uint8_t*>(target->pixels);
    const int pitch = target->pitch;
    scaler_.Paint(
        std::span<const std::uint8_t>(shown_pixels_), shown_width_, shown_height_, colour_of_index,
        border, target->w, target->h, [base, pitch](int y) {
            return reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(y) * pitch);
        });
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

void SdlWindow::DiscardKeys(std::vector<PlatformEvent>* dropped) {
    if (window_ != nullptr) {
        SDL_PumpEvents();
        if (dropped != nullptr) {
            SDL_Event sdl_event{};
            while (SDL_PeepEvents(&sdl_event, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP) == 1) {
                QueueKeyEvents(sdl_event.key);
            }
        }
        SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYUP);
    }
    if (dropped != nullptr) {
        dropped->insert(dropped->end(), pending_keys_.begin(), pending_keys_.end());
    }
    pending_keys_.clear();
}

// The keyboard's own events for one SDL key event; the Pause key's are kPauseKeyEvents.
void SdlWindow::QueueKeyEvents(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    const PlatformEventKind kind = down ? PlatformEventKind::KeyDown : PlatformEventKind::KeyUp;
    KeyCode code = KeyCode::Other;
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_PAUSE:
            if (down) {
                pending_keys_.insert(pending_keys_.end(), kPauseKeyEvents.begin(),
                                     kPauseKeyEvents.end());
            }
            return;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
            code = KeyCode::Ctrl;
            break;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
            code = KeyCode::Alt;
            break;
        case SDL_SCANCODE_LSHIFT:
            code = KeyCode::LeftShift;
            break;
        case SDL_SCANCODE_RSHIFT:
            code = KeyCode::RightShift;
            break;
        case SDL_SCANCODE_INSERT:
            code = KeyCode::Insert;
            break;
        case SDL_SCANCODE_CAPSLOCK:
            code = KeyCode::CapsLock;
            break;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            code = KeyCode::NumLock;
            break;
        case SDL_SCANCODE_SCROLLLOCK:
            code = KeyCode::ScrollLock;
            break;
        default:
            break;
    }
    pending_keys_.push_back({kind, code});
}

bool SdlWindow::TakePendingKey(PlatformEvent& event) {
    if (pending_keys_.empty()) {
        return false;
    }
    event = pending_keys_.front();
    pending_keys_.pop_front();
    return true;
}

bool SdlWindow::TakeArrivedKey(PlatformEvent& event) {
    if (window_ == nullptr) {
        return false;
    }
    if (pending_keys_.empty()) {
        SDL_PumpEvents();
    }
    return TakeQueuedKey(event);
}

bool SdlWindow::TakeQueuedKey(PlatformEvent& event) {
    if (window_ == nullptr) {
        return false;
    }
    SDL_Event sdl_event{};
    while (pending_keys_.empty() &&
           SDL_PeepEvents(&sdl_event, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP) == 1) {
        QueueKeyEvents(sdl_event.key);
    }
    return TakePendingKey(event);
}

void SdlWindow::PutBackKey(const PlatformEvent& event) {
    pending_keys_.push_front(event);
}

bool SdlWindow::WaitEvent(int timeout_ms, PlatformEvent& event, bool& got_event) {
    got_event = TakePendingKey(event);
    if (got_event) {
        return true;
    }
    SDL_Event sdl_event{};
    const int result =
        timeout_ms < 0 ? SDL_WaitEvent(&sdl_event) : SDL_WaitEventTimeout(&sdl_event, timeout_ms);
    if (result == 0) {
        // A timeout, or an error when there was no timeout.
        return timeout_ms >= 0;
    }
    HandleEvent(sdl_event, event, got_event);
    return true;
}

bool SdlWindow::WaitEventOrWake(int timeout_ms, int wake_fd, bool& display_unread,
                                PlatformEvent& event, bool& got_event) {
    Display* const display = XDisplayOf(window_);
    if (display == nullptr) {
        display_unread = true;
        return false;
    }
    got_event = TakePendingKey(event);
    if (got_event) {
        return true;
    }
    SDL_Event sdl_event{};
    // Events SDL has already read (a pump elsewhere, a wake posted by another thread), then
    // those Xlib may have read but not yet handed on; the flush sends what the main flow drew
    // before it sleeps.
    if (SDL_PeepEvents(&sdl_event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
        if (!display_unread || XEventsQueued(display, QueuedAfterFlush) == 0) {
            std::array<pollfd, 2> fds{
                {{ConnectionNumber(display), POLLIN, 0}, {wake_fd, POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), timeout_ms) <= 0 || fds[0].revents == 0) {
                // The time is up, or the wake: the caller looks. Nothing read the display.
                display_unread = false;
                return true;
            }
        }
        SDL_PumpEvents();
        if (SDL_PeepEvents(&sdl_event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
            display_unread = false;  // the pump read all there was, and SDL kept none of it
            return true;
        }
    }
    // Handling an event may draw, and so read the connection.
    display_unread = true;
    HandleEvent(sdl_event, event, got_event);
    return true;
}

void SdlWindow::PumpEvents() {
    if (window_ == nullptr) {
        return;
    }
    SDL_PumpEvents();
    // Keys stay queued for the key poll and the waits; everything else is handled here.
    constexpr std::array<std::array<Uint32, 2>, 2> kNotKeys{
        {{SDL_FIRSTEVENT, SDL_KEYDOWN - 1}, {SDL_KEYUP + 1, SDL_LASTEVENT}}};
    for (const auto& [first, last] : kNotKeys) {
        SDL_Event sdl_event{};
        while (window_ != nullptr &&
               SDL_PeepEvents(&sdl_event, 1, SDL_GETEVENT, first, last) == 1) {
            PlatformEvent ignored;
            bool got_event = false;
            HandleEvent(sdl_event, ignored, got_event);
        }
    }
    if (DisplayWindowLost()) {
        CloseInput();
    }
}

void SdlWindow::CloseInput() {
    input_closed_ = true;
    if (input_closed_flag_ != nullptr) {
        input_closed_flag_->Raise();
    }
}

std::optional<Clock::time_point> SdlWindow::ShowIfChanged(const Canvas& canvas,
                                                          const Palette& palette) {
    if (window_ == nullptr) {
        return std::nullopt;
    }
    if (!ShowsPicture(canvas, palette)) {
        TakePicture(canvas, palette);
        picture_dirty_ = true;
    }
    if (!picture_dirty_) {
        return std::nullopt;
    }
    const Clock::time_point due = last_draw_ + refresh_interval_;
    if (Clock::now() < due) {
        return due;
    }
    Draw();
    return std::nullopt;
}

int SdlWindow::ConnectionFd() const {
    Display* const display = XDisplayOf(window_);
    return display == nullptr ? -1 : ConnectionNumber(display);
}

void SdlWindow::HandleEvent(const SDL_Event& sdl_event, PlatformEvent& event, bool& got_event) {
    if (DisplayWindowLost()) {
        // The window was destroyed from outside: the wait ends as when it is closed.
        CloseInput();
        event.kind = PlatformEventKind::InputClosed;
        got_event = true;
        return;
    }
    switch (sdl_event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            QueueKeyEvents(sdl_event.key);
            got_event = TakePendingKey(event);
            break;
        case SDL_QUIT:
            CloseInput();
            event.kind = PlatformEventKind::InputClosed;
            got_event = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            // A click is not a key: it never ends a wait of the run. A double click switches
            // the screen. Only the final picture's hold ends at a click as at a key.
            if (click_is_key_) {
                event = PlatformEvent{PlatformEventKind::KeyDown};
                got_event = true;
            } else if (IsDoubleClick(sdl_event.button)) {
                ToggleFullscreen();
            }
            break;
        case SDL_WINDOWEVENT:
            switch (sdl_event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    CloseInput();
                    event.kind = PlatformEventKind::InputClosed;
                    got_event = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    picture_dirty_ = true;
                    Flush();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

void SdlWindow::WaitPromptKey(const std::function<void()>& before_each_wait) {
    for (bool done = false; !done;) {
        before_each_wait();
        SDL_Event sdl_event{};
        if (SDL_WaitEvent(&sdl_event) == 0) {
            break;
        }
        if (DisplayWindowLost()) {
            CloseInput();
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
            case SDL_MOUSEBUTTONDOWN:
                if (IsDoubleClick(sdl_event.button)) {
                    ToggleFullscreen();
                }
                break;
            case SDL_WINDOWEVENT:
                if (sdl_event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    CloseInput();
                    done = true;
                } else if (sdl_event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           sdl_event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    picture_dirty_ = true;
                    Flush();
                }
                break;
            default:
                break;
        }
    }
}

void SdlWindow::HoldFinalPicture() {
    click_is_key_ = true;
    if (window_ != nullptr) {
        SDL_SetWindowTitle(window_, kEndedTitle);
    }
}

void SdlWindow::SetTitle(const std::string& title) {
    if (window_ != nullptr && title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window_, title.c_str());
    }
}

void SdlWindow::PostTerminalKey() {
    PostUserEvent(kTerminalKey);
}

void SdlWindow::WakeFromOtherThread() {
    // The main flow holds the lock while it connects to the display, which may never answer:
    // the watcher must not wait for it, or it could not end the process after its grace
    // period. A main flow inside Open or Close is not in an event wait and needs no event.
    std::unique_lock lock(video_mutex_, std::try_to_lock);
    if (lock.owns_lock() && video_initialised_) {
        PostUserEvent(kWakeForSignal);
    }
}

}  // namespace vornik
