#include "platform/sdl_audio.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <thread>

#include "melody/timer_clock.hpp"
#include "melody/tone_hook.hpp"
#include "melody/tone_synth.hpp"
#include "platform/system_clock.hpp"

namespace vornik {
namespace {

using Clock = std::chrono::steady_clock;

// The volume of the sound as the synthesis makes it.
constexpr int kFullVolumePercent = 100;
// 512 samples at 48 kHz: 10.7 ms per buffer (SDL's default would be 85 ms).
constexpr Uint16 kDeviceBufferSamples = 512;
// While the main flow waits on the clock, its ticks may run this far ahead of those the sound
// needs: the time the main flow has to answer a wait that ended before the tune plays on
// without it. 24 FastTicks are 41 ms, about four device buffers.
constexpr std::uint64_t kRunAheadFastTicks = 24;
// How long Close waits for the sound up to a cut, and its fade, before it closes the device:
// the cut may lie up to the run-ahead in the future.
constexpr std::chrono::milliseconds kFadeWaitLimit{500};
// What the device still holds once it has taken a buffer: two buffers, as SDL reckons when it
// lets a closing device drain.
constexpr std::chrono::microseconds kDeviceDrain{2 * 1000000LL * kDeviceBufferSamples /
                                                 kToneSampleRateHz};
// The first FastTick that falls on or after sample `sample` of the device.
std::uint64_t FirstFastTickFrom(std::uint64_t sample) {
    constexpr std::uint64_t kUnitsPerFastTick =
        std::uint64_t{kTimerCountsPerFastTick} * kToneSampleRateHz;
    return (sample * kTimerInputHz + kUnitsPerFastTick - 1) / kUnitsPerFastTick;
}

// What the main flow is doing, as far as the clock is concerned.
enum class MainFlow : std::uint8_t {
    Runs,                // the clock runs only as far as the sound needs
    WaitsForKeys,        // the clock may run freely; the idle device may close
    WaitsForProgress,    // the clock stands still on the tick on which the hook made progress
    WaitsForSystemTick,  // the clock stands still on the next system tick
};

}  // namespace

struct SdlAudio::Impl {
    // Everything below is guarded by `mutex`, taken by the main flow, the keeper thread and
    // the device callback (which SDL runs holding its own device lock: no SDL call that takes
    // that lock is ever made with `mutex` held).
    std::mutex mutex{};
    // Signalled on every change that one of the three may wait for.
    std::condition_variable changed{};
    // Set before the first tone, read by the audio threads.
    std::function<void()> main_flow_wake{};

    // ---- The device, opened and closed by the keeper.
    SDL_AudioDeviceID device = 0;
    bool open_wanted = false;
    // The device opens only once the main flow has first waited: what the main flow shows
    // before (the first frame of the picture) never waits for it or shares the machine with
    // its start, which takes SDL about 100 ms when it finds no sound card.
    bool main_flow_has_waited = false;
    bool opening = false;
    // The device is idle and the main flow waits for keys: the keeper closes it.
    bool close_wanted = false;
    // When the callback last found the output idle and silent: the buffer it had just
    // rendered, which holds the end of the last fade, went to the device then.
    Clock::time_point silent_since{};
    // The process ends after Close: the device is left open for its end to take down.
    bool leave_device_for_exit = false;
    bool device_left_open = false;
    // Opening a device failed, or the sound is muted: the clock follows the system clock
    // from then on.
    bool no_device = false;
    // The amplitude in per cent of the synthesis's own.
    int volume_percent = kFullVolumePercent;
    bool quitting = false;
    std::thread keeper{};
    // Held while SDL's audio subsystem starts or ends on the keeper thread; see the header.
    std::mutex own_init_mutex{};
    std::mutex* sdl_init_mutex = &own_init_mutex;
    // Only the keeper touches this.
    bool audio_initialised = false;

    // ---- The clock: ticks since the device (or the system-clock stand-in) started.
    bool clock_running = false;
    bool follows_system_clock = false;
    Clock::time_point system_clock_origin{};
    std::uint64_t now_fast_tick = 0;
    // The device: the tick up to which the clock may run while the main flow waits.
    std::uint64_t run_ahead_limit_fast_tick = 0;
    ToneOutput* tone = nullptr;
    // The hook is in place: from a start until the output stops or is cut.
    bool hook_running = false;
    // The system timer at its own rate: its period starts when the output stops.
    std::uint64_t idle_timer_origin_fast_tick = 0;
    ToneSynth synth{};
    std::uint64_t rendered_samples = 0;

    // ---- The main flow.
    MainFlow main = MainFlow::Runs;
    // The clock stood still on a system tick for the main flow, which has not taken it yet.
    bool system_tick_taken = false;
    // The main flow must look up from its next or current wait for progress (InterruptWait).
    bool wait_interrupted = false;

    static void Callback(void* userdata, Uint8* stream, int length_bytes);
    void Render(std::span<std::int16_t> out);
    void KeeperLoop();
    void OpenDevice(std::unique_lock<std::mutex>& lock);
    void CloseDevice(std::unique_lock<std::mutex>& lock);
    void LeaveDeviceForExit(std::unique_lock<std::mutex>& lock);
    void FollowSystemClock(std::unique_lock<std::mutex>& lock);
    void StartClock(bool on_system_clock);
    bool ClockActive() const { return clock_running || open_wanted || opening; }
    // The clock may run ahead of what the sound needs.
    bool MayRunAhead() const {
        return main == MainFlow::WaitsForProgress || main == MainFlow::WaitsForSystemTick ||
               (follows_system_clock && main == MainFlow::WaitsForKeys);
    }
    std::uint64_t RunAheadLimit() const {
        return follows_system_clock ? FastTicksElapsed(Clock::now() - system_clock_origin)
                                    : run_ahead_limit_fast_tick;
    }
    // Runs the clock to `needed_fast_tick` in any case, and on to `limit_fast_tick` while the main
    // flow waits, stopping where its wait ends. Returns whether a wait ended.
    bool Advance(std::uint64_t needed_fast_tick, std::uint64_t limit_fast_tick);
    bool RunTick();
    void OutputStoppedNow();
    // Stops the hook and ends the sound at the clock's tick, for the device's closing.
    void CutForClose();
    // The output is idle and silent and the main flow waits for keys: the clock may end.
    bool MayEnd(std::uint64_t silent_from_sample) const {
        return main == MainFlow::WaitsForKeys && !hook_running &&
               synth.SilentFrom(silent_from_sample);
    }
    void WakeMainFlow(std::unique_lock<std::mutex>& lock);
};

void SdlAudio::Impl::Callback(void* userdata, Uint8* stream, int length_bytes) {
    auto& impl = *static_cast<Impl*>(userdata);
    impl.Render(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(length_bytes) / 2));
}

void SdlAudio::Impl::StartClock(bool on_system_clock) {
    clock_running = true;
    follows_system_clock = on_system_clock;
    system_clock_origin = Clock::now();
    now_fast_tick = 0;
    run_ahead_limit_fast_tick = 0;
    idle_timer_origin_fast_tick = 0;
    synth = ToneSynth{};
    rendered_samples = 0;
    system_tick_taken = false;
}

bool SdlAudio::Impl::RunTick() {
    ++now_fast_tick;
    bool system_tick = false;
    if (hook_running) {
        // While the output plays the system ticks are those that the hook passes on.
        const ToneTick hook = ToneTimerHook(*tone);
        system_tick = hook.system_tick;
        // Without a device nothing is rendered.
        if (hook.entry_loaded && !follows_system_clock) {
            synth.ToneAt(now_fast_tick, hook.entry.divisor);
        }
        if (hook.stopped) {
            OutputStoppedNow();
        }
    } else {
        system_tick = (now_fast_tick - idle_timer_origin_fast_tick) % kFastTicksPerSystemTick == 0;
    }
    if (main == MainFlow::WaitsForProgress && ToneProgressSinceMark(*tone)) {
        main = MainFlow::Runs;
        return true;
    }
    if (main == MainFlow::WaitsForSystemTick && system_tick) {
        main = MainFlow::Runs;
        system_tick_taken = true;
        return true;
    }
    return false;
}

void SdlAudio::Impl::OutputStoppedNow() {
    hook_running = false;
    synth.SilenceAt(now_fast_tick);
    idle_timer_origin_fast_tick = now_fast_tick;
}

bool SdlAudio::Impl::Advance(std::uint64_t needed_fast_tick, std::uint64_t limit_fast_tick) {
    bool released = false;
    for (;;) {
        const std::uint64_t target = MayRunAhead() && limit_fast_tick > needed_fast_tick
                                         ? limit_fast_tick
                                         : needed_fast_tick;
        if (now_fast_tick >= target) {
            return released;
        }
        released = RunTick() || released;
    }
}

void SdlAudio::Impl::WakeMainFlow(std::unique_lock<std::mutex>& lock) {
    changed.notify_all();
    if (main_flow_wake) {
        lock.unlock();
        main_flow_wake();
        lock.lock();
    }
}

// One buffer of sound. Before it is rendered, every tick whose change could reach into it
// (its samples and the synthesis look-ahead after them) has run, and so the main flow, which
// acts on the tick the clock stands on, can only change what comes after.
void SdlAudio::Impl::Render(std::span<std::int16_t> out) {
    std::unique_lock lock(mutex);
    if (!clock_running || follows_system_clock) {
        std::fill(out.begin(), out.end(), std::int16_t{0});
        return;
    }
    const std::uint64_t first = rendered_samples;
    const std::uint64_t end = first + out.size();
    const std::uint64_t needed = FirstFastTickFrom(end + ToneSynth::LookaheadSamples());
    run_ahead_limit_fast_tick = needed + kRunAheadFastTicks;
    const bool released = Advance(needed, run_ahead_limit_fast_tick);
    synth.Render(first, out);
    if (volume_percent != kFullVolumePercent) {
        for (std::int16_t& sample : out) {
            sample = static_cast<std::int16_t>(sample * volume_percent / kFullVolumePercent);
        }
    }
    synth.DiscardBefore(end);
    rendered_samples = end;
    if (!close_wanted && MayEnd(end)) {
        close_wanted = true;
        silent_since = Clock::now();
        changed.notify_all();
    }
    if (released) {
        WakeMainFlow(lock);
    }
}

void SdlAudio::Impl::OpenDevice(std::unique_lock<std::mutex>& lock) {
    open_wanted = false;
    opening = true;
    lock.unlock();
    bool opened = false;
    SDL_AudioDeviceID opened_device = 0;
    std::string why;
    {
        std::lock_guard init_guard(*sdl_init_mutex);
        if (!audio_initialised && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            audio_initialised = true;
        }
    }
    if (audio_initialised) {
        SDL_AudioSpec wanted{};
        wanted.freq = static_cast<int>(kToneSampleRateHz);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = kDeviceBufferSamples;
        wanted.callback = &Impl::Callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained{};
        // No changes allowed: SDL converts to whatever the hardware takes, so the clock and
        // the synthesis always count 48000 samples a second.
        opened_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        opened = opened_device != 0;
    }
    if (!opened) {
        why = SDL_GetError();
        if (audio_initialised) {
            // No device will be opened in this run: nothing of SDL's audio is needed.
            std::lock_guard init_guard(*sdl_init_mutex);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            audio_initialised = false;
        }
        std::fprintf(stderr, "vornik: no audio device (%s): the melody plays without sound\n",
                     why.c_str());
    }
    lock.lock();
    opening = false;
    if (opened) {
        device = opened_device;
        StartClock(false);
        lock.unlock();
        SDL_PauseAudioDevice(opened_device, 0);
        lock.lock();
    } else {
        no_device = true;
        StartClock(true);
    }
    changed.notify_all();
}

void SdlAudio::Impl::CloseDevice(std::unique_lock<std::mutex>& lock) {
    close_wanted = false;
    if (!quitting && !MayEnd(rendered_samples)) {
        return;  // a key came and the main flow went on before the keeper got here
    }
    const SDL_AudioDeviceID closing = device;
    device = 0;
    clock_running = false;
    lock.unlock();
    if (closing != 0) {
        SDL_CloseAudioDevice(closing);
    }
    if (audio_initialised) {
        // SDL's audio drivers keep threads of their own (ALSA's looks for new devices ten
        // times a second) for as long as the subsystem is up: a program waiting for its key
        // would still pay for them. The next tone brings it up again.
        std::lock_guard init_guard(*sdl_init_mutex);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_initialised = false;
    }
    lock.lock();
    changed.notify_all();
}

// The process ends next, and with it SDL's audio thread. SDL's close would have the device
// take one more buffer and then wait for two: about 32 ms more before the process can end.
// Once the buffer with the end of the fade has had the time to play, the device is paused
// (the callback is never called again, so nothing of ours is used after this) and left open.
void SdlAudio::Impl::LeaveDeviceForExit(std::unique_lock<std::mutex>& lock) {
    const SDL_AudioDeviceID leaving = device;
    const Clock::time_point played = silent_since + kDeviceDrain;
    device = 0;
    clock_running = false;
    device_left_open = true;
    lock.unlock();
    std::this_thread::sleep_until(played);
    SDL_PauseAudioDevice(leaving, 1);
    lock.lock();
    changed.notify_all();
}

// Without a device the clock follows the system clock: each tick runs at its moment, or
// later, when the main flow has not yet taken the end of its wait (nothing needs the ticks
// in time when nothing sounds).
void SdlAudio::Impl::FollowSystemClock(std::unique_lock<std::mutex>& lock) {
    if (Advance(0, RunAheadLimit())) {
        WakeMainFlow(lock);
    }
    if (MayEnd(0)) {
        clock_running = false;
        changed.notify_all();
        return;
    }
    if (MayRunAhead()) {
        changed.wait_until(lock, system_clock_origin + FastTickMoment(now_fast_tick + 1));
    } else {
        changed.wait(lock);
    }
}

void SdlAudio::Impl::KeeperLoop() {
    std::unique_lock lock(mutex);
    while (!quitting) {
        if (close_wanted && !leave_device_for_exit) {
            CloseDevice(lock);
        } else if (open_wanted && main_flow_has_waited) {
            OpenDevice(lock);
        } else if (clock_running && follows_system_clock) {
            FollowSystemClock(lock);
        } else {
            changed.wait(lock);
        }
    }
    if (device != 0) {
        // Left only once the sound has ended in silence (the fade played), else closed.
        if (leave_device_for_exit && close_wanted) {
            LeaveDeviceForExit(lock);
        } else {
            CloseDevice(lock);
        }
    }
    lock.unlock();
    // SDL keeps per-thread data (its error message) for every thread that calls it, and
    // frees it by itself only for threads of its own making.
    SDL_TLSCleanup();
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

void SdlAudio::SetVolume(int percent) {
    std::lock_guard guard(impl_->mutex);
    impl_->volume_percent = std::clamp(percent, 0, kFullVolumePercent);
    // Muted, the run needs no device: none is opened and no notice is given.
    impl_->no_device = impl_->volume_percent == 0;
}

void SdlAudio::SetMainFlowWake(std::function<void()> wake) {
    std::lock_guard guard(impl_->mutex);
    impl_->main_flow_wake = std::move(wake);
}

void SdlAudio::ToneOutputStarted(ToneOutput& tone) {
    Impl& impl = *impl_;
    std::lock_guard guard(impl.mutex);
    impl.tone = &tone;
    impl.hook_running = true;
    if (impl.clock_running || impl.open_wanted || impl.opening) {
        // The hook runs from the clock's next tick (or from tick 1 of the device now opening).
        return;
    }
    if (impl.no_device) {
        impl.StartClock(true);
    } else {
        impl.open_wanted = true;
    }
    impl.changed.notify_all();
}

void SdlAudio::ToneOutputStopped(ToneOutput& /*tone*/) {
    Impl& impl = *impl_;
    std::lock_guard guard(impl.mutex);
    impl.OutputStoppedNow();
}

void SdlAudio::WaitForToneProgress(ToneOutput& tone) {
    Impl& impl = *impl_;
    std::unique_lock lock(impl.mutex);
    if (ToneProgressSinceMark(tone) || !impl.ClockActive()) {
        return;
    }
    impl.main_flow_has_waited = true;
    impl.main = MainFlow::WaitsForProgress;
    impl.changed.notify_all();
    impl.Advance(impl.now_fast_tick, impl.RunAheadLimit());
    impl.changed.wait(lock, [&impl] {
        return impl.main != MainFlow::WaitsForProgress || impl.quitting || !impl.ClockActive() ||
               impl.wait_interrupted;
    });
    impl.wait_interrupted = false;
    impl.main = MainFlow::Runs;
}

void SdlAudio::InterruptWait() {
    Impl& impl = *impl_;
    const std::lock_guard guard(impl.mutex);
    impl.wait_interrupted = true;
    impl.changed.notify_all();
}

bool SdlAudio::ClockActive() {
    std::lock_guard guard(impl_->mutex);
    return impl_->ClockActive();
}

bool SdlAudio::TakeSystemTick() {
    Impl& impl = *impl_;
    std::lock_guard guard(impl.mutex);
    if (!impl.system_tick_taken) {
        impl.main_flow_has_waited = true;
        impl.main = MainFlow::WaitsForSystemTick;
        impl.changed.notify_all();
        impl.Advance(impl.now_fast_tick, impl.RunAheadLimit());
    }
    if (impl.system_tick_taken) {
        impl.system_tick_taken = false;
        impl.main = MainFlow::Runs;
        return true;
    }
    return false;
}

void SdlAudio::ForgetSystemTick() {
    std::lock_guard guard(impl_->mutex);
    impl_->system_tick_taken = false;
}

void SdlAudio::MainFlowWaitsForKeys() {
    std::lock_guard guard(impl_->mutex);
    impl_->main_flow_has_waited = true;
    impl_->main = MainFlow::WaitsForKeys;
    impl_->changed.notify_all();
}

void SdlAudio::MainFlowRuns() {
    std::lock_guard guard(impl_->mutex);
    impl_->main = MainFlow::Runs;
}

void SdlAudio::Impl::CutForClose() {
    hook_running = false;
    if (clock_running) {
        synth.SilenceAt(now_fast_tick);
    }
    // No key wait ends any more: the idle device may close, as in a key wait.
    main = MainFlow::WaitsForKeys;
    changed.notify_all();
}

void SdlAudio::BeginClose() {
    Impl& impl = *impl_;
    std::lock_guard guard(impl.mutex);
    if (impl.keeper.joinable() && !impl.quitting) {
        impl.CutForClose();
        // With no device to close the keeper has nothing left to do: it ends now, side by
        // side with the main flow, rather than when Close waits for it.
        if (impl.device == 0 && !impl.opening) {
            impl.quitting = true;
            impl.changed.notify_all();
        }
    }
}

void SdlAudio::Close() {
    End(false);
}

bool SdlAudio::CloseForExit() {
    return End(true);
}

bool SdlAudio::End(bool process_ends) {
    Impl& impl = *impl_;
    std::unique_lock lock(impl.mutex);
    if (impl.keeper.joinable() && !impl.quitting) {
        impl.leave_device_for_exit = process_ends;
        // Whatever still sounds ends here; let it fade before the device goes.
        impl.CutForClose();
        impl.changed.wait_for(lock, kFadeWaitLimit, [&impl] {
            return !impl.clock_running || impl.follows_system_clock || impl.close_wanted;
        });
    }
    impl.quitting = true;
    impl.changed.notify_all();
    lock.unlock();
    if (impl.keeper.joinable()) {
        impl.keeper.join();
    }
    lock.lock();
    return impl.device_left_open;
}

}  // namespace vornik
