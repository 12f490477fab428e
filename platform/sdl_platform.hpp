#pragma once
// The real platform: a window over SDL2 shows the canvas and delivers the keys, a steady
// clock gives the system timer, the process's standard streams carry the report and the
// key prompt, and SIGINT, SIGTERM and SIGHUP end the run with the display, the speaker and
// the terminal given back.
#include <termios.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sdl_audio.hpp"
#include "raster/raster_state.hpp"

struct SDL_Window;

namespace vornik {

// The window size at start is the 4:3 picture at this many display pixels per canvas column.
constexpr int kDefaultWindowScale = 3;
constexpr int kMaxWindowScale = 16;

struct SdlPlatformOptions {
    bool fullscreen = false;
    // The window opens at 320 * scale x 240 * scale display pixels.
    int scale = kDefaultWindowScale;
};

// Where the 4:3 picture lies inside a window: the largest 4:3 rectangle, centred.
struct DisplayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};
DisplayRect PictureRect(int window_width, int window_height);

// Nearest-neighbour: the source index shown at `dest_offset` of a `dest_extent` long span
// that shows `source_extent` source pixels, sampled at the centre of the display pixel.
int SourceIndexAt(int dest_offset, int dest_extent, int source_extent);

// System timer ticks since `origin` at moment `now`: one tick every 65536 / 1193180 s.
std::uint64_t SystemTicksElapsed(std::chrono::steady_clock::duration since_origin);
// The moment, from the origin, at which system tick number `tick` falls.
std::chrono::steady_clock::duration SystemTickMoment(std::uint64_t tick);

class SdlPlatform : public Platform {
  public:
    explicit SdlPlatform(SdlPlatformOptions options = {});
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    bool OpenGraphicsDisplay(std::string& why) override;
    void CloseGraphicsDisplay() override;
    void Present(const Canvas& canvas, const Palette& palette) override;
    void RunEnding(const Canvas& canvas, const Palette& palette) override;

    void DiscardQueuedKeys() override;
    PlatformEvent NextWaitEvent(bool want_system_ticks) override;

    void ToneOutputStarted(ToneOutput& tone) override;
    void ToneOutputStopped(ToneOutput& tone) override;
    void WaitForToneProgress(ToneOutput& tone) override;

    void WriteStdout(std::string_view bytes) override;
    void WriteStderr(std::string_view bytes) override;
    bool StdinIsTerminal() override;
    bool StdoutIsTerminal() override;
    void PromptPause() override;
    void DiscardPendingKeystrokes() override;
    void WaitPromptKey() override;

  private:
    // Set up before anything of SDL runs (so before any thread exists): SDL's hints, SIGPIPE
    // ignored, and the termination signals blocked so that only the watcher receives them.
    // Its destructor runs last and shuts SDL down.
    struct ProcessSetup {
        ProcessSetup();
        ~ProcessSetup();
        ProcessSetup(const ProcessSetup&) = delete;
        ProcessSetup& operator=(const ProcessSetup&) = delete;
        sigset_t previous_mask{};
    };

    // Draws the picture now if it changed since it was last shown.
    void FlushPicture();
    void DrawPicture();
    // One SDL event of a wait; false when SDL reports an error.
    bool WaitSdlEvent(int timeout_ms, PlatformEvent& event, bool& got_event);
    // Sleeps until `deadline` or until a termination signal wakes the main flow.
    void SleepUntil(std::chrono::steady_clock::time_point deadline);
    std::chrono::steady_clock::time_point NextTickTime() const;

    // Termination on a signal: the watcher thread, the orderly end in the main flow, and
    // the last resort when the main flow does not get there in time.
    void WatchSignals();
    void EndOnSignalIfRequested();
    // Starts the signal watcher (again, when it was asked to end early).
    void StartWatcher();
    void StopWatcherEarly();
    // A termination signal that came while no watcher ran, taken from the signalfd.
    void TakeSignalLeftPending();
    [[noreturn]] void EndOnSignal(int signal_number);
    void WakeMainFlow();

    void EnterRawTerminal();
    void LeaveRawTerminal();

    ProcessSetup process_setup_;
    SdlPlatformOptions options_{};
    // Held while an SDL subsystem starts or ends: the audio keeper ends SDL's audio on its own
    // thread, and SDL counts the users of its event subsystem for audio and video together.
    std::mutex sdl_init_mutex_{};
    SdlAudio audio_{sdl_init_mutex_};

    // Display
    std::mutex video_mutex_{};  // guards window_ against the watcher's wake-up events
    SDL_Window* window_ = nullptr;
    bool video_initialised_ = false;
    Canvas shown_canvas_{};
    Palette shown_palette_{};
    bool picture_dirty_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    std::vector<int> source_column_{};  // canvas column of each picture column
    int source_columns_of_width_ = 0;   // the canvas width source_column_ was made for
    bool input_closed_ = false;
    // Benchmarks time the start-up by a line on standard error after the first frame is
    // shown; only when VORNIK_FIRST_FRAME_STAMP is set.
    bool stamp_first_frame_ = false;

    // System timer
    std::chrono::steady_clock::time_point clock_origin_{};
    std::uint64_t next_tick_ = 0;
    bool ticks_running_ = false;

    // Terminal
    termios saved_termios_{};
    std::atomic<bool> terminal_raw_{false};

    // Signals
    int signal_fd_ = -1;
    std::array<int, 2> stop_pipe_{-1, -1};  // ends the watcher at destruction
    std::array<int, 2> wake_pipe_{-1, -1};  // wakes the main flow's poll() waits
    std::atomic<int> pending_signal_{0};
    std::thread watcher_{};
    // The watcher has been asked to end: the run has no wait left but the key prompt.
    bool watcher_stopping_ = false;
};

}  // namespace vornik
