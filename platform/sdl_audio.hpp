#pragma once
// The tone output's real sound over SDL2, and the pace of the run's tone clock.
//
// The clock (ToneClock) lives on the main flow, as on every platform: it moves on only while
// the main flow waits, and the hook, the system ticks and the synthesis run there. While a
// device plays (48 kHz mono, signed 16-bit, 512-sample buffers) the main flow renders the
// samples ahead into a single-producer single-consumer ring, never more than two device
// buffers ahead of what the device has played; SDL's callback only copies from the ring and
// publishes how many samples it has played, which paces the clock. So a wait of the main flow
// ends on its exact tick, and a key cuts the tone within two buffers. The main flow renders
// on once a buffer: its wait ends a buffer after the device's last take (Step::next_moment),
// and the callback wakes it (one byte in the wake pipe, one wake event at most in SDL's
// queue) only when the device is later than that, or the ring holds less than a buffer.
//
// The device is opened and closed by a keeper thread, off the main flow, and opened only once
// the main flow first waits: the first frame of a run never waits for it. While it opens the
// clock stands still. It closes (and SDL's audio with it, so a program waiting for its key
// costs no CPU) once the output is idle, its sound played, and the main flow waits for keys
// alone; the next tune opens it again and goes on from the clock's tick, nothing lost.
//
// Without a device, muted, or while the device is closed, the clock follows the system clock,
// and the main flow wakes only on the ticks on which its wait can end.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "melody/tone_clock.hpp"

namespace vornik {

class ConsoleNotices;
struct ToneOutput;

class SdlAudio {
  public:
    using Clock = std::chrono::steady_clock;

    SdlAudio();
    // SDL keeps one count of users for its event subsystem, which the audio and the video
    // subsystems both take part in: whoever else starts or ends an SDL subsystem while this
    // object lives does it under `sdl_init_mutex`, which the keeper thread holds when it
    // starts or ends SDL's audio. Throws std::system_error when it cannot make its wake pipe.
    explicit SdlAudio(std::mutex& sdl_init_mutex);
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Called from the keeper or SDL's audio thread when a device has opened (or failed to), or
    // the ring has run low, while the main flow waits in SDL's event queue (EventWaitBegins);
    // once until the main flow has looked. Must not block.
    void SetMainFlowWake(void (*wake)(void* data), void* data);
    // Where the notice that no device could be opened goes (to standard error and the
    // console), from the keeper thread, before the keeper wakes the main flow; set before the
    // first tone.
    void SetNotices(ConsoleNotices& notices);

    // Platform::ToneOutputStarted: the hook runs from the clock's next tick on; the device
    // opens (on the keeper thread) if it is not open.
    void ToneOutputStarted(ToneOutput& tone);
    // Platform::ToneOutputStopped: the sound ends on the tick the clock stands on.
    void ToneOutputStopped(ToneOutput& tone);
    // Platform::WaitForToneProgress: returns on the tick on which the hook has made progress
    // since MarkToneProgress, or at once when the output does not play (true); false when
    // InterruptWait woke it before that.
    bool WaitForToneProgress(ToneOutput& tone);
    // From any thread: the main flow's current wait for progress returns now, or its next one
    // at once (the run may have to end, the window to be redrawn). Must not block long.
    void InterruptWait();

    // ---- A wait of the main flow, step by step
    struct Step {
        // The wait ended on the tick the clock now stands on (a system tick, progress).
        bool wait_ended = false;
        // Nothing more can happen before this moment: the next tick on which the wait can
        // end, on the steady clock, or while the device paces, the moment its next buffer
        // should have been taken. None while the device opens or is late (WakeFd, and the
        // wake function in SDL's queue, tell when the main flow is wanted) or nothing is
        // left to happen.
        std::optional<Clock::time_point> next_moment{};
    };
    // Moves the clock as far as its pace allows for a wait of kind `wait`, stopping on the
    // tick on which the wait ends.
    Step Advance(ClockWait wait);
    // A new wait begins: the clock catches up with the present as far as its pace allows,
    // so that the wait's ticks start now and not at ticks that fell while the main flow ran.
    void CatchUp();
    // A timed wait has this many system ticks left in which nothing else can happen: when they
    // are many, the idle device may close in it as in a key wait.
    void TimedWaitLeft(std::uint32_t system_ticks);
    // Readable when the keeper has opened a device (or failed to), or the ring has run low,
    // since the last Advance; drained by Advance.
    int WakeFd() const;
    // The main flow is about to wait in SDL's event queue (the device's progress then also
    // posts a wake there), or has stopped waiting there.
    void EventWaitBegins();
    void EventWaitEnds();
    // The virtual time, for tests.
    std::uint64_t now_fast_tick() const;
    // Whether the device is open or opening.
    bool DeviceActive();

    // The sound's amplitude in per cent of the full one, 0 to 100 (default 100); set before
    // the first tone. At 0 no device is ever opened and no notice is given.
    void SetVolume(int percent);

    // The run is ending: cuts whatever sounds and lets the device close as soon as the cut's
    // fade has been played; with no device open the keeper thread ends at once. No tone may
    // start after this. Returns once the cut's samples are with the device. With
    // `fade_where_the_device_plays` (a key ended the run, at a moment of its own) the sound
    // fades out from the device's next buffer instead, up to two buffers before the cut's
    // own fade, so that the run ends sooner.
    void BeginClose(bool fade_where_the_device_plays);
    // As `BeginClose(true)`, for a process that ends at once without waiting for the keeper
    // (a signal, the time limit, a lost display): the keeper is let go, so that the process's
    // end takes it down whether or not it has finished.
    void LeaveForProcessEnd();
    // Ends all sound and closes the device; the destructor does this too.
    void Close();
    // Ends all sound for a process that ends next: a device that is still open when the cut's
    // fade has been played is paused and left open for the process's end to take down (SDL's
    // own close would wait one buffer and two more). Returns true when it left the device so:
    // SDL's audio must then not be shut down.
    [[nodiscard]] bool CloseForExit();

  private:
    void Start();
    bool End(bool process_ends);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornik
