#pragma once
// The real platform: a window over SDL2 shows the canvas and delivers the keys, the tone
// clock of the audio device (while it runs) or a steady clock gives the system timer, the
// process's standard streams carry the report and the
// key prompt, and SIGINT, SIGTERM and SIGHUP end the run with the display, the speaker and
// the terminal given back. Its parts, each a unit of its own: sdl_window (window and
// events), terminal (raw mode and the prompt key), signal_watcher, sdl_audio, and the pure
// picture_geometry and system_clock.
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_notices.hpp"
#include "platform/platform.hpp"
#include "platform/run_end_flag.hpp"
#include "script/key_log.hpp"

namespace vornik {

class SdlAudio;
class SdlWindow;
class RawTerminal;
class SignalWatcher;
class DisplayWatcher;

// The window size at start is the 4:3 picture at this many display pixels per canvas column.
constexpr int kDefaultWindowScale = 3;
constexpr int kMaxWindowScale = 16;

struct SdlPlatformOptions {
    bool fullscreen = false;
    // The window opens at 320 * scale x 240 * scale display pixels (limited to the screen);
    // without a scale, at the largest such size that fits in three quarters of the screen.
    std::optional<int> scale{};
    // The tune's amplitude in per cent, 0 to 100; at 0 no audio device is opened.
    int volume_percent = 100;
    // The window's icon, icon_size x icon_size RGBA pixels row by row; none when empty.
    std::vector<std::uint8_t> icon_rgba{};
    int icon_size = 0;
    // The process ends as soon as the platform is gone (the program's own run): a tune cut
    // at the end is left to the process's end once its fade has played, instead of waiting
    // for SDL to close the device.
    bool process_ends_with_platform = false;
    // The run ends with status 4 once it has taken this many seconds of real time;
    // `max_seconds_text` names the limit as the user gave it, in the line that says so.
    std::optional<double> max_seconds{};
    std::string max_seconds_text{};
    // The window is the console in text mode even when both standard streams are terminals:
    // it shows the text screen, and text-mode waits and the key prompt read its keys.
    bool window_console = false;
    // The key events handed to the core (and those dropped before a wait) are kept, each at
    // the moment of the tone clock at which the core saw it: a key log of the session.
    bool record_keys = false;
    // The window stays open after the run with its final picture, for what the program does
    // then (KeepWindowAfterRun); it closes with the platform.
    bool window_outlives_run = false;
};

// Exit status when the run passed --max-seconds.
constexpr int kExitTimeLimit = 4;

class SdlPlatform : public Platform {
  public:
    explicit SdlPlatform(SdlPlatformOptions options = {});
    ~SdlPlatform() override;
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    [[nodiscard]] bool OpenGraphicsDisplay(std::string& why) override;
    void CloseGraphicsDisplay() override;
    void Present(const Canvas& canvas, const Palette& palette) override;
    void RunEnding(Canvas& canvas, const Palette& palette) override;
    void HoldingFinalPicture() override;
    bool PresentText(const TextScreen& screen, bool needed) override;
    void WritesNoticesOn(TextScreen& screen) override { notice_screen_ = &screen; }
    void ConsoleWriteBegins() override { WriteNoticesOnScreen(); }

    void DiscardQueuedKeys() override;
    PlatformEvent NextWaitEvent(bool want_system_ticks) override;
    bool TakeArrivedKeyEvent(PlatformEvent& event) override;
    // A real clock lets no tick pass at once; the count tells the tone clock how long the
    // timed wait has left.
    std::uint32_t SkipSystemTicks(std::uint32_t ticks) override;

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

    bool RunEndRequested() override { return run_end_.Raised() && LookAtRunEnd(); }
    void ShowsCanvas(const Canvas& canvas, const Palette& palette) override;
    void RunEndsWithStatus(int status) override { ending_status_ = status; }

    // ---- After the run (SdlPlatformOptions::window_outlives_run)
    // Once the run has ended: the watcher of signals and of the time limit ends (a signal
    // that came during the run's end ends the process now, as it would have), so that the
    // termination signals are the program's own to take from here on; the window stays, its
    // final picture shown. False when no window is open, or when the run ended by its close
    // (it closes now).
    bool KeepWindowAfterRun();
    // The kept window shows `title` and answers what has come: it redraws where it was
    // uncovered; keys and clicks are dropped. False once the window was closed.
    bool AnswerWindowAfterRun(const std::string& title);

    // The key events kept so far (SdlPlatformOptions::record_keys), in order.
    const std::vector<render::LoggedKey>& recorded_keys() const { return key_recorder_.keys(); }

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
        // The termination signals that the watcher takes: those not ignored at the start.
        sigset_t watched_signals{};
        // SDL's audio was left running for the process's end: SDL is not shut down.
        bool sdl_left_to_exit = false;
    };

    // Sleeps until `deadline` or until a termination signal wakes the main flow.
    void SleepUntil(std::chrono::steady_clock::time_point deadline);
    // A key event that a wait hands on; records a key-down.
    PlatformEvent KeyOfWait(const PlatformEvent& event);
    // Text mode without a window: standard input is a terminal that can still give keys.
    bool TerminalGivesKeys();
    // After a poll of standard input: reads the key that arrived (true), or notes a terminal
    // that has gone.
    bool TerminalKeyArrived(short revents);
    // The key prompt on the terminal alone: blocks until a key, a hang-up or a signal.
    void WaitTerminalKey();

    // The orderly end on a termination signal or the time limit, in the main flow.
    void EndOnSignalIfRequested();
    [[noreturn]] void EndOnSignal(int signal_number);
    [[noreturn]] void EndOnTimeLimit();
    [[noreturn]] void EndOnDisplayLost();
    // The sound's end when the process ends next, without waiting for a tune's fade.
    void EndAudioForExit();
    // The slow part of RunEndRequested, once the flag was raised: ends the process on a
    // signal, the time limit or a lost display, handles the display's events, redraws a
    // changed picture; true when the window was closed.
    bool LookAtRunEnd();
    // Starts the display watcher on a window that has just opened.
    void WatchDisplay();
    // Draws the live canvas (ShowsCanvas) if it changed; when it is too soon for that,
    // returns when to.
    std::optional<std::chrono::steady_clock::time_point> ShowLiveCanvas();
    // The main flow begins or ends a wait: the refresh ticks stop or start again.
    void MainFlowWaits(std::optional<std::chrono::steady_clock::time_point> redraw_at = {});
    void MainFlowRuns();
    // From the run's end on, every call to the display is bounded: a display that does not
    // answer ends the process with the run's status (outside the key prompt).
    void ArmDisplayBound();
    // From other threads: the main flow must look at its next check or wait.
    void WakeMainFlowToLook();
    // Writes the notices that have come onto the console's text screen; true when there were
    // any. Only where the window stands for the console are they kept for it.
    bool WriteNoticesOnScreen();
    // In the main flow's waits: while the console shows text, the notices that have come are
    // written onto its screen and shown at once. While a graphics mode is shown they are kept,
    // the picture undisturbed, for the next time the console shows text.
    void ShowNotices();

    ProcessSetup process_setup_;
    SdlPlatformOptions options_{};
    // The console is the window's text screen: no terminal stands for it (a standard stream
    // is not one), or the options say so.
    bool window_console_ = false;
    // The notices of the platform's parts, to standard error and kept for the text screen.
    // Made before the parts that post to it, and gone after them.
    ConsoleNotices notices_;
    TextScreen* notice_screen_ = nullptr;
    // Held while an SDL subsystem starts or ends: the audio keeper ends SDL's audio on its own
    // thread, and SDL counts the users of its event subsystem for audio and video together.
    std::mutex sdl_init_mutex_{};
    std::unique_ptr<SdlAudio> audio_;
    std::unique_ptr<SdlWindow> window_;
    std::unique_ptr<RawTerminal> terminal_;
    std::unique_ptr<SignalWatcher> watcher_;
    // Watches the display connection while the window is open.
    std::unique_ptr<DisplayWatcher> display_watcher_;

    // Raised by the threads for the main flow's checks (RunEndRequested).
    RunEndFlag run_end_{};
    std::atomic<bool> display_lost_{false};
    std::atomic<bool> refresh_due_{false};
    // The graphics display is open (the window may also stand for the text screen).
    bool graphics_open_ = false;
    const Canvas* live_canvas_ = nullptr;
    const Palette* live_palette_ = nullptr;
    // The status of the run's end, once it has begun.
    std::optional<int> ending_status_{};

    // The wait in progress (or the last one) has had a key-down and no tune has been waited
    // for since: a run that ends now ends on a key, at a moment of its own, and its sound may
    // end where the device plays.
    bool last_wait_ended_by_key_ = false;
    render::KeyRecorder key_recorder_{};
    // The run's start, from which the time limit counts.
    std::chrono::steady_clock::time_point clock_origin_{};
    // Standard input was a terminal and has hung up.
    bool terminal_lost_ = false;
    // The text screen's window could not be opened: it is not tried again.
    bool text_window_failed_ = false;
    // The window has stayed once at the run's end (or the program has taken it over after
    // the run): a later close of the display closes it.
    bool window_kept_ = false;
};

}  // namespace vornik
