#pragma once
// The tone output's real sound over SDL2, and the run's FastTick clock while it plays.
//
// While the audio device is open (48 kHz mono, signed 16-bit, 512-sample buffers) it is the
// clock: FastTick k of the device's run falls on sample floor(k * 2048 * 48000 / 1193180),
// ToneTimerHook runs once per tick, and the band-limited square wave it selects is rendered
// from the same count. The main flow's view of the clock is exact to the tick: whatever the
// main flow does (queue, start, cut) happens at the tick the clock stands on, and the clock
// does not pass a tick on which a wait of the main flow ends (the tone output's progress, a
// system tick) before the main flow has taken it, as long as the sound does not need the
// ticks after it. For that the ticks run ahead of the sound by a few buffers while the main
// flow waits; a main flow that takes longer than that to answer finds the tune played on, as
// on the original machine.
//
// The device is opened and closed by a keeper thread, off the main flow, and opened only once
// the main flow first waits: the first frame of a run never waits for it, and no lock of ours is
// ever held across an SDL call that takes SDL's device lock, which the device callback holds while
// it takes ours. The device closes (and SDL's audio with it, so a program waiting for its key costs
// no CPU) once the output is idle, silent, and the main flow waits for keys alone.
//
// Without an audio device the same clock follows the system clock, silently, and one notice
// goes to standard error.
//
// SdlPlatform owns one SdlAudio, forwards the Platform's tone calls to it, and takes the
// system ticks of its timed waits from it while the clock runs.
#include <functional>
#include <memory>
#include <mutex>

namespace vornik {

struct ToneOutput;

class SdlAudio {
  public:
    SdlAudio();
    // SDL keeps one count of users for its event subsystem, which the audio and the video
    // subsystems both take part in: whoever else starts or ends an SDL subsystem while this
    // object lives does it under `sdl_init_mutex`, which the keeper thread holds when it
    // starts or ends SDL's audio.
    explicit SdlAudio(std::mutex& sdl_init_mutex);
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Called from the audio threads whenever a wait of the main flow has ended on the clock
    // (for a main flow that waits elsewhere, in SDL's event queue say). Must not block.
    void SetMainFlowWake(std::function<void()> wake);

    // Platform::ToneOutputStarted: ToneTimerHook(tone) runs from the clock's next tick on;
    // the device opens (on the keeper thread) if it is not open.
    void ToneOutputStarted(ToneOutput& tone);
    // Platform::ToneOutputStopped: the main flow cut the output; the sound ends on the tick
    // the clock stands on, with a fade of two milliseconds.
    void ToneOutputStopped(ToneOutput& tone);
    // Platform::WaitForToneProgress: returns on the tick on which the hook has made progress
    // since MarkToneProgress, or at once when the output does not play.
    void WaitForToneProgress(ToneOutput& tone);
    // From any thread: the main flow's current wait for progress returns now, or its next one
    // at once (the run may have to end, the window to be redrawn). Must not block long.
    void InterruptWait();

    // ---- System ticks of timed waits
    // Whether the clock runs (or is about to, the device opening): the system timer's ticks
    // then come from it.
    bool ClockActive();
    // A system tick of the clock for a timed wait: true when one has come since the last
    // call (the clock then stands on it); otherwise the main flow is marked as waiting for
    // one, and the wake function is called when it comes.
    bool TakeSystemTick();
    // A new wait begins: a system tick that came during the last one does not count.
    void ForgetSystemTick();
    // The main flow waits for keys alone (the clock need not stand still for it, and the
    // idle device may close), or runs again after a key.
    void MainFlowWaitsForKeys();
    void MainFlowRuns();

    // The sound's amplitude in per cent of the full one, 0 to 100 (default 100); set before
    // the first tone. At 0 no device is ever opened: the clock follows the system clock,
    // silently and without a notice, so the tune keeps its timing.
    void SetVolume(int percent);

    // The run is ending: cuts whatever sounds and lets the device close as soon as the cut's
    // fade has been played, while the main flow goes on (taking the window down, say); with
    // no device open the keeper thread ends at once. No tone may start after this. Returns at
    // once.
    void BeginClose();
    // Ends all sound and closes the device; the destructor does this too.
    void Close();
    // Ends all sound for a process that ends next: a device that is still open when the cut's
    // fade has been rendered is paused once the fade has had the time to play, and left open
    // for the process's end to take down (SDL's own close would wait one buffer and two more).
    // Returns true when it left the device so: SDL's audio must then not be shut down.
    [[nodiscard]] bool CloseForExit();

  private:
    bool End(bool process_ends);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornik
