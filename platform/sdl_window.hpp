#pragma once
// The window over SDL2: opening and closing it, drawing the canvas through the palette as
// the 4:3 picture with the border around it, and the SDL events of the waits. Internal to
// the SDL platform.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_notices.hpp"
#include "platform/display_loss.hpp"
#include "platform/picture_geometry.hpp"
#include "platform/platform.hpp"
#include "platform/run_end_flag.hpp"
#include "platform/sdl_platform.hpp"
#include "platform/text_screen.hpp"
#include "raster/raster_state.hpp"

struct SDL_Window;
struct SDL_KeyboardEvent;
union SDL_Event;

namespace vornik {

class SdlWindow {
  public:
    // The window opens at 320 * scale x 240 * scale display pixels, a size that fits the
    // screen, or covers the screen; it is never smaller than 320 x 240, and a double click
    // in it switches between the window and the full screen. Whoever else starts or ends an
    // SDL subsystem does it under `sdl_init_mutex`.
    SdlWindow(const SdlPlatformOptions& options, std::mutex& sdl_init_mutex);
    ~SdlWindow() { Close(); }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Opens the window showing an all-black picture; false with the reason when no display
    // can be shown. Harmless when open.
    [[nodiscard]] bool Open(std::string& why);
    void Close();
    bool IsOpen() const { return window_ != nullptr; }

    // The picture to show from now on; drawn at once unless the last drawing was less than
    // a redraw interval ago.
    void Show(const Canvas& canvas, const Palette& palette);
    // The picture as the run ends; drawn now if it differs from what is shown.
    void ShowFinal(const Canvas& canvas, const Palette& palette);
    // Draws the picture now if it changed since it was last shown.
    void Flush();
    // The text screen as the picture to show from now on, drawn now (sdl_window_text.cpp).
    void ShowText(const TextScreen& screen);
    // An all-black picture of the mode 7 canvas, drawn now.
    void ShowBlankCanvas();

    // Forgets key events that have arrived; with `dropped`, appends them to it as the keyboard
    // sent them.
    void DiscardKeys(std::vector<PlatformEvent>* dropped = nullptr);
    // Takes a key event that has arrived, without waiting; false when there is none.
    bool TakeArrivedKey(PlatformEvent& event);
    // Takes a key event already read from the display (by a wait), without looking at the
    // display's connection.
    bool TakeQueuedKey(PlatformEvent& event);
    // Puts a key event taken from the window back, to be taken first again.
    void PutBackKey(const PlatformEvent& event);
    // One SDL event of a wait, up to `timeout_ms` (-1: no limit). `got_event` tells whether
    // it was one for the wait (a key or the end of the input); false when SDL reports an
    // error.
    [[nodiscard]] bool WaitEvent(int timeout_ms, PlatformEvent& event, bool& got_event);
    // The same, returning also when `wake_fd` is readable (its reader drains it), without
    // SDL's own wait: on X11 the main flow sleeps in poll on the display's connection and
    // `wake_fd`, and reads the display only when it has sent something. `display_unread`
    // tells whether Xlib may hold events not yet looked at (anything may have read the
    // connection since the last such wait); on return, whether it may now. Returns false
    // when it cannot wait so (no X11 display): WaitEvent then, with the wake as an event.
    [[nodiscard]] bool WaitEventOrWake(int timeout_ms, int wake_fd, bool& display_unread,
                                       PlatformEvent& event, bool& got_event);
    // The key prompt's wait: a key in the window, a key from the terminal (PostTerminalKey),
    // or the window closed. `before_each_wait` runs before each wait for an event.
    void WaitPromptKey(const std::function<void()>& before_each_wait);
    // The run has ended and its picture stays: the title says so, and from now on a click
    // ends a wait as a key does.
    void HoldFinalPicture();
    // The window's title from now on, when it is open.
    void SetTitle(const std::string& title);
    // From the terminal's reader thread: a key came there.
    static void PostTerminalKey();
    // From the signal watcher's thread: wakes a wait for SDL events.
    void WakeFromOtherThread();

    // The window was closed (or SDL cannot wait any more): no key can come.
    bool InputClosed() const { return input_closed_; }
    void MarkInputClosed() { CloseInput(); }
    // Raised whenever the input closes, for the run's end (Platform::RunEndRequested).
    void RaiseOnInputClosed(RunEndFlag& flag) { input_closed_flag_ = &flag; }
    // What runs before the process ends on a lost display connection.
    void SetDisplayLossCleanUp(DisplayLossCleanUp clean_up) { display_loss_clean_up_ = clean_up; }
    // Where the window's notices go (a scale limited to the screen, a request the display
    // refused); standard error alone without it.
    void SetNotices(ConsoleNotices& notices) { notices_ = &notices; }

    // Handles the events that have arrived without waiting: a close, an Expose, a double
    // click; key events stay queued for TakeArrivedKey and the waits.
    void PumpEvents();
    // Draws `canvas` if it differs from what is shown, unless the last drawing was less than
    // a refresh interval ago: then returns when to draw it (Flush).
    std::optional<std::chrono::steady_clock::time_point> ShowIfChanged(const Canvas& canvas,
                                                                       const Palette& palette);
    std::chrono::steady_clock::duration RefreshInterval() const { return refresh_interval_; }
    // The descriptor of the display connection, or -1 when it cannot be watched.
    int ConnectionFd() const;

  private:
    void Draw();
    void HandleEvent(const SDL_Event& sdl_event, PlatformEvent& event, bool& got_event);
    void CloseInput();
    // The keyboard's events for an SDL key event, queued in `pending_keys_`.
    void QueueKeyEvents(const SDL_KeyboardEvent& key);
    bool TakePendingKey(PlatformEvent& event);
    // The first window's scale for this screen; a scale asked for that does not fit is
    // limited, with a notice.
    int WindowScale() const;
    void SetIcon();
    void ToggleFullscreen();

    SdlPlatformOptions options_{};
    // Where the window was before it went full screen, to go back there.
    int windowed_x_ = 0;
    int windowed_y_ = 0;
    int windowed_width_ = 0;
    int windowed_height_ = 0;
    std::mutex& sdl_init_mutex_;
    std::mutex video_mutex_{};  // guards window_ against the watcher's wake-up events
    SDL_Window* window_ = nullptr;
    bool video_initialised_ = false;
    // Keeps a copy of the canvas's visible page and the palette to draw from.
    void TakePicture(const Canvas& canvas, const Palette& palette);
    bool ShowsPicture(const Canvas& canvas, const Palette& palette) const;

    // The visible page as last handed over: its size and its pixels, row after row.
    int shown_width_ = kCanvasWidth;
    int shown_height_ = kCanvasHeight;
    std::vector<std::uint8_t> shown_pixels_{};
    Palette shown_palette_{};
    bool picture_dirty_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    PictureScaler scaler_{};
    bool input_closed_ = false;
    RunEndFlag* input_closed_flag_ = nullptr;
    DisplayLossCleanUp display_loss_clean_up_{};
    ConsoleNotices* notices_ = nullptr;
    std::chrono::steady_clock::duration refresh_interval_ = std::chrono::milliseconds(16);
    bool click_is_key_ = false;  // since HoldFinalPicture
    std::string title_{};        // as SetTitle last set it
    // Key events made from an SDL event and not yet delivered (the Pause key makes four).
    std::deque<PlatformEvent> pending_keys_{};
    // Benchmarks time the start-up by a line on standard error after the first frame is
    // shown; only when VORNIK_FIRST_FRAME_STAMP is set.
    bool stamp_first_frame_ = false;
};

}  // namespace vornik
