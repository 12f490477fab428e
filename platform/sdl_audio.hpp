#pragma once
// The tone output's real sound over SDL2. While the tone output plays, the audio device
// (48 kHz mono, signed 16-bit, 512-sample buffers) clocks ToneTimerHook from its own sample
// count, so every entry lasts its exact number of FastTicks in the sound, and renders the
// band-limited square wave that the hook selects. When the output goes idle the device is
// closed and SDL's audio ended with it, so a program waiting for its key costs no CPU.
// Without an audio device the hook runs on the system clock, silently, and one notice goes
// to standard error.
//
// SdlPlatform owns one SdlAudio and forwards the three tone calls of the Platform to it.
#include <memory>
#include <mutex>

namespace vornik {

struct ToneOutput;

class SdlAudio {
  public:
    SdlAudio();
    // SDL keeps one count of users for its event subsystem, which the audio and the video
    // subsystems both take part in: whoever else starts or ends an SDL subsystem while this
    // object lives does it under `sdl_init_mutex`, which the keeper thread holds when it ends
    // SDL's audio.
    explicit SdlAudio(std::mutex& sdl_init_mutex);
    ~SdlAudio();
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Platform::ToneOutputStarted: opens the device (or starts the system-clock fallback)
    // and runs ToneTimerHook(tone) from now on, one FastTick at a time.
    void ToneOutputStarted(ToneOutput& tone);
    // Platform::ToneOutputStopped: the main flow cut the output; the sound fades out within
    // two milliseconds and the device closes.
    void ToneOutputStopped(ToneOutput& tone);
    // Platform::WaitForToneProgress: blocks on the tone side's signal until the hook has
    // loaded an entry, brought the sounding entry to its last tick, or stopped the output.
    void WaitForToneProgress(ToneOutput& tone);

    // Ends all sound and closes the device; the destructor does this too.
    void Close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornik
