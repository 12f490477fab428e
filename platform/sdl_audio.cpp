#include "platform/sdl_audio.hpp"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>

#include "melody/tone_hook.hpp"
#include "melody/tone_synth.hpp"

namespace vornik {
namespace {

// 512 samples at 48 kHz: 10.7 ms per buffer (SDL's default would be 85 ms).
constexpr Uint16 kDeviceBufferSamples = 512;
// How long Close waits for a cut tone to fade before it closes the device.
constexpr std::chrono::milliseconds kFadeWaitLimit{200};

// The moment of FastTick `tick` after the origin, on the system clock.
std::chrono::steady_clock::duration FastTickMoment(std::uint64_t tick) {
    const std::uint64_t nanoseconds =
        tick * kTimerCountsPerFastTick * 1000000000ull / kTimerInputHz;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(nanoseconds));
}

}  // namespace

struct SdlAudio::Impl {
    // ---- Shared between the main flow, the keeper thread and the device callback; guarded
    // by `mutex` (never held while SDL closes the device, which waits for the callback).
    std::mutex mutex{};
    std::condition_variable wake{};
    ToneOutput* tone = nullptr;
    SDL_AudioDeviceID device = 0;
    bool audio_initialised = false;
    // Opening a device failed: the hook runs on the system clock, silently.
    bool no_device = false;
    bool fallback_running = false;
    std::chrono::steady_clock::time_point fallback_origin{};
    // The callback found the device idle: the keeper closes it, and SDL's audio with it.
    bool close_requested = false;
    // The keeper is closing the device outside the lock; a new tone waits for it to finish.
    bool closing = false;
    bool device_idle = false;
    bool quitting = false;
    std::thread keeper{};
    // Held while SDL's audio subsystem ends on the keeper thread; see the header.
    std::mutex own_init_mutex{};
    std::mutex* sdl_init_mutex = &own_init_mutex;

    // ---- The device side: touched by the callback, or by the main flow while it holds
    // SDL's device lock.
    ToneSynth synth{};
    std::uint64_t rendered_samples = 0;
    std::uint64_t next_fast_tick = 1;
    bool clock_running = false;
    bool cut_requested = false;

    static void Callback(void* userdata, Uint8* stream, int length_bytes);
    void Render(std::span<std::int16_t> out);
    void KeeperLoop();
    void RunFallbackClock(std::unique_lock<std::mutex>& lock);
    bool OpenDevice();
};

void SdlAudio::Impl::Callback(void* userdata, Uint8* stream, int length_bytes) {
    auto& impl = *static_cast<Impl*>(userdata);
    impl.Render(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(length_bytes) / 2));
}

// One buffer of sound. The hook runs for every FastTick whose sample falls before the end of
// this buffer plus the synthesis look-ahead, so each tone's end is known before its fade-out
// is rendered; the k-th tick falls on sample floor(k * 2048 * rate / 1193180).
void SdlAudio::Impl::Render(std::span<std::int16_t> out) {
    const std::uint64_t first = rendered_samples;
    const std::uint64_t end = first + out.size();
    if (cut_requested) {
        // Cut by the main flow: fade out from here.
        cut_requested = false;
        clock_running = false;
        synth.SilenceAtSample(first + ToneSynth::LookaheadSamples() / 2);
    }
    while (clock_running &&
           FastTickSample(next_fast_tick, synth.rate_hz()) < end + ToneSynth::LookaheadSamples()) {
        const ToneTick tick = ToneTimerHook(*tone);
        if (tick.entry_loaded) {
            synth.ToneAt(next_fast_tick, tick.entry.divisor);
        }
        if (tick.stopped) {
            synth.SilenceAt(next_fast_tick);
            clock_running = false;
        }
        ++next_fast_tick;
    }
    synth.Render(first, out);
    synth.DiscardBefore(end);
    rendered_samples = end;
    if (!clock_running && synth.SilentFrom(end)) {
        std::lock_guard guard(mutex);
        if (!device_idle) {
            device_idle = true;
            close_requested = true;
            wake.notify_all();
        }
    }
}

bool SdlAudio::Impl::OpenDevice() {
    if (!audio_initialised) {
        std::lock_guard init_guard(*sdl_init_mutex);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        audio_initialised = true;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(kToneSampleRateHz);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kDeviceBufferSamples;
    wanted.callback = &Impl::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the tick clock and
    // the synthesis always count 48000 samples a second.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    return device != 0;
}

void SdlAudio::Impl::RunFallbackClock(std::unique_lock<std::mutex>& lock) {
    std::uint64_t tick = 1;
    while (!quitting) {
        const auto deadline = fallback_origin + FastTickMoment(tick);
        if (wake.wait_until(lock, deadline, [this] { return quitting; })) {
            break;
        }
        lock.unlock();
        const ToneTick result = ToneTimerHook(*tone);
        const bool playing = ToneOutputPlaying(*tone);
        lock.lock();
        if (result.stopped || !playing) {
            break;
        }
        ++tick;
    }
    fallback_running = false;
}

void SdlAudio::Impl::KeeperLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quitting || close_requested || fallback_running; });
        if (close_requested) {
            close_requested = false;
            const SDL_AudioDeviceID closing_device = device;
            device = 0;
            // SDL's audio drivers keep threads of their own (ALSA's looks for new devices ten
            // times a second) for as long as the subsystem is up: a program waiting for its
            // key would still pay for them. The next tone brings it up again.
            const bool quit_audio = audio_initialised;
            audio_initialised = false;
            closing = true;
            lock.unlock();
            if (closing_device != 0) {
                SDL_CloseAudioDevice(closing_device);
            }
            if (quit_audio) {
                std::lock_guard init_guard(*sdl_init_mutex);
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
            }
            lock.lock();
            closing = false;
            wake.notify_all();
            continue;
        }
        if (fallback_running) {
            RunFallbackClock(lock);
            continue;
        }
        if (quitting) {
            return;
        }
    }
}

SdlAudio::SdlAudio() : impl_(std::make_unique<Impl>()) {
    impl_->keeper = std::thread([impl = impl_.get()] { impl->KeeperLoop(); });
}

SdlAudio::SdlAudio(std::mutex& sdl_init_mutex) : impl_(std::make_unique<Impl>()) {
    impl_->sdl_init_mutex = &sdl_init_mutex;
    impl_->keeper = std::thread([impl = impl_.get()] { impl->KeeperLoop(); });
}

SdlAudio::~SdlAudio() {
    Close();
}

void SdlAudio::ToneOutputStarted(ToneOutput& tone) {
    Impl& impl = *impl_;
    std::unique_lock lock(impl.mutex);
    impl.wake.wait(lock, [&impl] { return !impl.closing; });
    impl.tone = &tone;
    if (impl.no_device) {
        impl.fallback_origin = std::chrono::steady_clock::now();
        impl.fallback_running = true;
        impl.wake.notify_all();
        return;
    }
    if (impl.device != 0) {
        // Still open (its last tone fading, or idle and about to close): run the clock again
        // from the next tick after the samples already handed over.
        SDL_LockAudioDevice(impl.device);
        // The first tick on or after the next sample to render; the hook runs one later.
        const std::uint64_t units_per_fast_tick =
            std::uint64_t{kTimerCountsPerFastTick} * impl.synth.rate_hz();
        const std::uint64_t tick =
            (impl.rendered_samples * kTimerInputHz + units_per_fast_tick - 1) / units_per_fast_tick;
        impl.next_fast_tick = tick + 1;
        impl.clock_running = true;
        impl.cut_requested = false;
        impl.device_idle = false;
        impl.close_requested = false;
        SDL_UnlockAudioDevice(impl.device);
        return;
    }
    impl.synth = ToneSynth{};
    impl.rendered_samples = 0;
    impl.next_fast_tick = 1;
    impl.clock_running = true;
    impl.cut_requested = false;
    impl.device_idle = false;
    if (!impl.OpenDevice()) {
        impl.no_device = true;
        std::fprintf(stderr, "vornik: no audio device (%s): the melody plays without sound\n",
                     SDL_GetError());
        if (impl.audio_initialised) {
            // No device will be opened in this run: nothing of SDL's audio is needed.
            std::lock_guard init_guard(*impl.sdl_init_mutex);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            impl.audio_initialised = false;
        }
        impl.fallback_origin = std::chrono::steady_clock::now();
        impl.fallback_running = true;
        impl.wake.notify_all();
        return;
    }
    SDL_PauseAudioDevice(impl.device, 0);
}

void SdlAudio::ToneOutputStopped(ToneOutput& /*tone*/) {
    Impl& impl = *impl_;
    std::lock_guard guard(impl.mutex);
    if (impl.device != 0) {
        SDL_LockAudioDevice(impl.device);
        impl.cut_requested = true;
        SDL_UnlockAudioDevice(impl.device);
    }
    // The fallback clock notices by itself that the output no longer plays.
}

void SdlAudio::WaitForToneProgress(ToneOutput& tone) {
    WaitForToneSignal(tone);
}

void SdlAudio::Close() {
    Impl& impl = *impl_;
    std::unique_lock lock(impl.mutex);
    if (impl.keeper.joinable() && !impl.quitting) {
        // Let a cut tone fade before the device goes.
        impl.wake.wait_for(lock, kFadeWaitLimit,
                           [&impl] { return impl.device == 0 || impl.device_idle; });
    }
    impl.quitting = true;
    const SDL_AudioDeviceID closing = impl.device;
    impl.device = 0;
    impl.wake.notify_all();
    lock.unlock();
    if (impl.keeper.joinable()) {
        impl.keeper.join();
    }
    if (closing != 0) {
        SDL_CloseAudioDevice(closing);
    }
    if (impl.audio_initialised) {
        std::lock_guard init_guard(*impl.sdl_init_mutex);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        impl.audio_initialised = false;
    }
}

}  // namespace vornik
