#include "platform/sdl_audio.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "melody/timer_clock.hpp"
#include "melody/tone_hook.hpp"
#include "melody/tone_synth.hpp"
#include "platform/console_notices.hpp"
#include "platform/posix_fd.hpp"
#include "platform/system_clock.hpp"

namespace vornik {
namespace {

using Clock = std::chrono::steady_clock;

// The volume of the sound as the synthesis makes it.
constexpr int kFullVolumePercent = 100;
// 512 samples at 48 kHz: 10.7 ms per buffer (SDL's default would be 85 ms).
constexpr Uint16 kDeviceBufferSamples = 512;
// The main flow renders this far ahead of what the device has played (and less than a tick
// more): the device finds its next two buffers ready, and a cut is heard within two buffers.
constexpr std::uint64_t kRenderAheadSamples = 2 * kDeviceBufferSamples;
// A device buffer's time, and how long after it the main flow looks for the next take.
constexpr std::chrono::microseconds kDeviceBufferTime{1000000LL * kDeviceBufferSamples /
                                                      kToneSampleRateHz};
constexpr std::chrono::microseconds kTakeMargin{1000};
// The ring holds a session's leading silence (the render-ahead's length), the render-ahead,
// the synthesis' look-ahead and a tick more, with room.
constexpr std::size_t kRingSamples = 4096;
static_assert(2 * kRenderAheadSamples + 2 * kDeviceBufferSamples < kRingSamples);
// A timed wait with at least this many system ticks left (2 s) lets the idle device close, as
// a key wait does: short waits between tunes keep it open.
constexpr std::uint32_t kIdleCloseSystemTicks = 37;
// The fade at the end of the run, at the device's position: 2 ms.
constexpr std::uint32_t kEndFadeSamples = kToneSampleRateHz / 500;
// How long the end of the run waits for the device to play the cut's fade.
constexpr std::chrono::milliseconds kFadeWaitLimit{500};
// How long after the device has taken its last buffer the sound in it has been heard: the
// buffer the device still plays ahead of it, then the last one (SDL lets a closing device
// drain two buffers). A fade where the device plays lies at the start of the last buffer:
// the buffer ahead and the fade.
constexpr std::chrono::microseconds kLastBufferHeard{2 * 1000000LL * kDeviceBufferSamples /
                                                     kToneSampleRateHz};
constexpr std::chrono::microseconds kEndFadeHeard{
    1000000LL * (kDeviceBufferSamples + kEndFadeSamples) / kToneSampleRateHz};

// The first FastTick that falls on or after sample `sample`.
std::uint64_t FirstFastTickFrom(std::uint64_t sample) {
    constexpr std::uint64_t kUnitsPerFastTick =
        std::uint64_t{kTimerCountsPerFastTick} * kToneSampleRateHz;
    return (sample * kTimerInputHz + kUnitsPerFastTick - 1) / kUnitsPerFastTick;
}

enum class DeviceState : std::uint8_t {
    Closed,
    OpenWanted,  // a tune waits for it; the keeper opens it once the main flow has waited
    Opening,
    Open,
    CloseWanted,  // idle and played out: the keeper closes it
};

// What paces the clock.
enum class Pace : std::uint8_t {
    SystemClock,  // no device (or none needed): the clock follows the steady clock
    AwaitDevice,  // the device is opening: the clock stands still
    Device,       // the device's played count
};

}  // namespace

struct SdlAudio::Impl {
    // ---- Shared with SDL's callback: the ring and its counts, nothing else.
    std::array<std::int16_t, kRingSamples> ring{};
    // Samples ever written into the ring by the main flow and ever taken by the callback:
    // the ring holds the difference, and `ring_read` is the played count.
    std::atomic<std::uint64_t> ring_written{0};
    std::atomic<std::uint64_t> ring_read{0};
    // When the callback last took samples (on the steady clock), and whether the main flow
    // wants the wake pipe to tell it of the next take. While the device plays the ring as it
    // should, the main flow sleeps until a buffer after the last take instead: a wake from
    // the audio thread costs both threads more than the main flow's own timer.
    std::atomic<Clock::rep> took_at{0};
    std::atomic<bool> take_wake_wanted{true};
    // The keeper has opened a device (or failed to), or the ring has run low, since the main
    // flow last looked: one byte in the wake pipe and, while the main flow waits in SDL's
    // event queue, one wake event there, however often it happens before the main flow looks.
    // The run ends: the callback fades the sound out from its next buffer on (`fading` and
    // `end_fade_done` are the callback's own).
    std::atomic<bool> end_fade_wanted{false};
    bool fading = false;
    std::uint32_t end_fade_done = 0;
    std::atomic<bool> wake_pending{false};
    std::atomic<bool> main_waits_for_events{false};
    // The main flow must look up from its next or current wait for progress (InterruptWait).
    std::atomic<bool> wait_interrupted{false};
    void (*main_flow_wake)(void*) = nullptr;
    void* main_flow_wake_data = nullptr;
    // Where the keeper's notice goes; standard error alone without it.
    ConsoleNotices* notices = nullptr;
    std::array<int, 2> wake_pipe{-1, -1};

    // ---- Shared by the main flow and the keeper, under `mutex`.
    std::mutex mutex{};
    std::condition_variable changed{};
    DeviceState state = DeviceState::Closed;
    SDL_AudioDeviceID device = 0;
    // A device the keeper has opened and the main flow has not yet begun to feed.
    bool device_fresh = false;
    // The device opens only once the main flow has first waited: what the main flow shows
    // before (the first frame of the picture) never waits for it or shares the machine with
    // its start, which takes SDL about 100 ms when it finds no sound card.
    bool main_flow_has_waited = false;
    // Opening a device failed, or the sound is muted: the clock follows the system clock.
    bool no_device = false;
    bool quitting = false;
    // The process ends after Close: the device is left open for its end to take down.
    bool leave_device_for_exit = false;
    bool device_left_open = false;
    // End has been called: whether the device is left for the process's end is known.
    bool end_called = false;
    // A tune started while the idle device was closing: it opens again once closed.
    bool reopen_wanted = false;
    std::thread keeper{};
    std::mutex own_init_mutex{};
    std::mutex* sdl_init_mutex = &own_init_mutex;
    // Only the keeper touches this.
    bool audio_initialised = false;

    // ---- The main flow's alone.
    ToneClock clock{};
    Pace pace = Pace::SystemClock;
    // The steady clock's moment of tick `follow_origin_fast_tick`, while it paces the clock.
    Clock::time_point follow_origin{Clock::now()};
    std::uint64_t follow_origin_fast_tick = 0;
    // While the device paces: the clock's sample that the ring's count `session_base` stands
    // for, and the clock's samples written into the ring so far.
    std::uint64_t session_first_sample = 0;
    std::uint64_t session_base = 0;
    std::uint64_t pushed_end_sample = 0;
    int volume_percent = kFullVolumePercent;
    bool ended = false;
    // The keeper has been told that the main flow has waited.
    bool main_flow_waited_seen = false;
    // What the timed wait in progress has said of its ticks left.
    std::uint32_t timed_wait_ticks_left = 0;
    // The played count when the main flow last looked while the device paced.
    std::uint64_t read_seen = 0;

    static void Callback(void* userdata, Uint8* stream, int length_bytes);
    void Wake();
    void KeeperLoop();
    void OpenDevice(std::unique_lock<std::mutex>& lock);
    void CloseDevice(std::unique_lock<std::mutex>& lock);
    void FinishDevice(std::unique_lock<std::mutex>& lock);

    void DrainWakePipe();
    // Takes up what the keeper has done: a fresh device begins to pace, a failed one leaves
    // the clock to the system clock.
    void SyncWithKeeper();
    void FollowSystemClockFromNow();
    // The latest tick the pace allows now.
    std::uint64_t AllowedFastTick() const;
    // Writes the final samples into the ring; at the run's end, everything to the present
    // (no change comes any more).
    void Push(bool to_the_end = false);
    // The device begins to pace the clock.
    void StartSession();
    // In a key wait with the output idle: once its sound is in the ring the clock follows the
    // steady clock, and once the device has played it, the device closes.
    void SettleIfIdle();
    // While the device paces: when the main flow is wanted next, none when the wake pipe
    // tells it.
    std::optional<Clock::time_point> NextTake();
    SdlAudio::Step Advance(ClockWait wait, bool may_settle = true);
};

void SdlAudio::Impl::Wake() {
    if (!wake_pending.exchange(true)) {
        // A full pipe already wakes the main flow.
        WriteByteIgnoringErrors(wake_pipe[1]);
        if (main_waits_for_events.load() && main_flow_wake != nullptr) {
            main_flow_wake(main_flow_wake_data);
        }
    }
}

// Copies the next samples out of the ring, silence where it has none (before the first
// samples of a device, and after its last), and publishes how far it has played.
void SdlAudio::Impl::Callback(void* userdata, Uint8* stream, int length_bytes) {
    auto& impl = *static_cast<Impl*>(userdata);
    const std::span<std::int16_t> out(reinterpret_cast<std::int16_t*>(stream),
                                      static_cast<std::size_t>(length_bytes) / 2);
    const std::uint64_t read = impl.ring_read.load(std::memory_order_relaxed);
    const std::uint64_t written = impl.ring_written.load(std::memory_order_acquire);
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), written - read));
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = impl.ring[(read + i) % kRingSamples];
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(count), out.end(), std::int16_t{0});
    std::uint64_t taken = read + count;
    if (impl.fading || impl.end_fade_wanted.load(std::memory_order_acquire)) {
        // The run ends: the sound fades out from this buffer on, wherever the ring stands,
        // and what the ring holds after the fade is never played.
        impl.fading = true;
        for (std::int16_t& sample : out) {
            const std::uint32_t left =
                impl.end_fade_done < kEndFadeSamples ? kEndFadeSamples - impl.end_fade_done : 0;
            sample = static_cast<std::int16_t>(sample * static_cast<std::int32_t>(left) /
                                               static_cast<std::int32_t>(kEndFadeSamples));
            impl.end_fade_done = std::min(impl.end_fade_done + 1, kEndFadeSamples);
        }
        if (impl.end_fade_done == kEndFadeSamples) {
            taken = written;
        }
    }
    impl.took_at.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    impl.ring_read.store(taken, std::memory_order_seq_cst);
    // The main flow renders on after every buffer the device takes: it then has the time of
    // the buffer left in the ring before the device asks again. It wakes by its own timer a
    // buffer after the last take; the pipe wakes it when it asks for that (its timer fell
    // before this take), or when the ring holds less than a buffer: it is behind.
    if (impl.take_wake_wanted.load(std::memory_order_seq_cst) ||
        written - taken < kDeviceBufferSamples) {
        impl.Wake();
    }
}

void SdlAudio::Impl::DrainWakePipe() {
    if (!wake_pending.load()) {
        return;  // nothing in the pipe, or nothing that wakes
    }
    // The pipe first, then the flag, then (the caller) what woke: a wake that comes after the
    // flag is cleared writes a byte that ends the next sleep. A waker that has set the flag
    // but not yet written its byte leaves it set, for the next look.
    if (DrainPipe(wake_pipe[0])) {
        wake_pending.store(false);
    }
}

void SdlAudio::Impl::FollowSystemClockFromNow() {
    pace = Pace::SystemClock;
    follow_origin = Clock::now();
    follow_origin_fast_tick = clock.now_fast_tick();
}

void SdlAudio::Impl::SyncWithKeeper() {
    if (main_flow_waited_seen && pace != Pace::AwaitDevice) {
        return;  // nothing the keeper does matters now
    }
    main_flow_waited_seen = true;
    std::lock_guard guard(mutex);
    if (!main_flow_has_waited) {
        main_flow_has_waited = true;
        changed.notify_all();
    }
    if (pace != Pace::AwaitDevice) {
        return;
    }
    if (device_fresh) {
        device_fresh = false;
        StartSession();
    } else if (state == DeviceState::Closed && no_device) {
        // No sound from now on: nothing of it is kept.
        clock.DropSound();
        FollowSystemClockFromNow();
    }
}

std::uint64_t SdlAudio::Impl::AllowedFastTick() const {
    switch (pace) {
        case Pace::SystemClock:
            return follow_origin_fast_tick + FastTicksElapsed(Clock::now() - follow_origin);
        case Pace::AwaitDevice:
            break;
        case Pace::Device: {
            // Samples the ring held before the session began are played first.
            const std::uint64_t read = ring_read.load(std::memory_order_acquire);
            const std::uint64_t played =
                session_first_sample + (read > session_base ? read - session_base : 0);
            // The first tick whose final samples reach the render-ahead: the ring then holds
            // two whole buffers (and less than a tick more), enough for the device's next two
            // requests.
            const std::uint64_t reach =
                played + kRenderAheadSamples + ToneSynth::LookaheadSamples();
            return std::max(clock.now_fast_tick(), FirstFastTickFrom(reach));
        }
    }
    return clock.now_fast_tick();
}

void SdlAudio::Impl::Push(bool to_the_end) {
    if (pace != Pace::Device) {
        return;
    }
    const std::uint64_t written = ring_written.load(std::memory_order_relaxed);
    const std::uint64_t free = kRingSamples - (written - ring_read.load(std::memory_order_acquire));
    const std::uint64_t final_end = to_the_end ? clock.NowSample() : clock.FinalSampleEnd();
    const std::uint64_t end = std::min(final_end, pushed_end_sample + free);
    std::uint64_t at = written;
    while (pushed_end_sample < end) {
        // Up to the ring's end at a time.
        const std::size_t index = at % kRingSamples;
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(end - pushed_end_sample, kRingSamples - index));
        const std::span<std::int16_t> out(ring.data() + index, count);
        clock.RenderFinal(pushed_end_sample, out);
        if (volume_percent != kFullVolumePercent) {
            for (std::int16_t& sample : out) {
                sample = static_cast<std::int16_t>(sample * volume_percent / kFullVolumePercent);
            }
        }
        pushed_end_sample += count;
        at += count;
    }
    ring_written.store(at, std::memory_order_release);
}

void SdlAudio::Impl::StartSession() {
    pace = Pace::Device;
    // Everything before the final samples was silence while no device played; the ring goes
    // on from there, after whatever it still holds.
    session_first_sample = clock.FinalSampleEnd();
    pushed_end_sample = session_first_sample;
    std::uint64_t written = ring_written.load(std::memory_order_relaxed);
    if (written == ring_read.load(std::memory_order_acquire)) {
        // A fresh device already asks for buffers, and the main flow renders the session's
        // first ticks only as the run reaches them: the render-ahead's length of silence
        // comes first, so that the device never takes a buffer the main flow has only begun.
        for (std::uint64_t i = 0; i < kRenderAheadSamples; ++i) {
            ring[(written + i) % kRingSamples] = 0;
        }
        written += kRenderAheadSamples;
        ring_written.store(written, std::memory_order_release);
    }
    session_base = written;
}

std::optional<Clock::time_point> SdlAudio::Impl::NextTake() {
    const std::uint64_t read = ring_read.load(std::memory_order_seq_cst);
    if (read != read_seen) {
        // The device has taken a buffer since the main flow last looked: the next take comes
        // about a buffer after it, and the timer wakes the main flow a little after that.
        read_seen = read;
        take_wake_wanted.store(false, std::memory_order_seq_cst);
        if (ring_read.load(std::memory_order_seq_cst) == read) {
            return Clock::time_point(Clock::duration(took_at.load(std::memory_order_relaxed))) +
                   kDeviceBufferTime + kTakeMargin;
        }
        // A take came while the timer was being set: look again at once.
        return Clock::now();
    }
    // No take since the main flow last looked (the device is later than a buffer, or
    // something else woke the main flow): the next take wakes it. A take in between is seen
    // by the check below, or the callback sees the wish.
    take_wake_wanted.store(true, std::memory_order_seq_cst);
    if (ring_read.load(std::memory_order_seq_cst) != read) {
        return Clock::now();
    }
    return std::nullopt;
}

void SdlAudio::Impl::SettleIfIdle() {
    if (clock.Playing()) {
        return;
    }
    if (pace == Pace::Device && clock.SilentFrom(pushed_end_sample) &&
        pushed_end_sample == clock.NowSample()) {
        // Only silence would follow: the clock goes on with the steady clock from the tick it
        // stands on, and the ring runs dry.
        FollowSystemClockFromNow();
    }
    if (pace == Pace::SystemClock &&
        ring_read.load(std::memory_order_acquire) == ring_written.load(std::memory_order_relaxed)) {
        std::lock_guard guard(mutex);
        if (state == DeviceState::Open && !device_fresh) {
            state = DeviceState::CloseWanted;
            changed.notify_all();
        }
    }
}

SdlAudio::Step SdlAudio::Impl::Advance(ClockWait wait, bool may_settle) {
    DrainWakePipe();
    SyncWithKeeper();
    SdlAudio::Step step{};
    const std::uint64_t allowed = AllowedFastTick();
    while (clock.now_fast_tick() < allowed) {
        const std::uint64_t left = allowed - clock.now_fast_tick();
        const std::uint64_t quiet = clock.QuietFastTicks(wait);
        if (quiet >= left) {
            clock.PassQuietFastTicks(left);
            break;
        }
        clock.PassQuietFastTicks(quiet);
        if (clock.WaitEnds(wait, clock.RunFastTick())) {
            step.wait_ended = true;
            break;
        }
    }
    Push();
    if (may_settle &&
        (wait == ClockWait::Keys ||
         (wait == ClockWait::SystemTicks && timed_wait_ticks_left >= kIdleCloseSystemTicks))) {
        SettleIfIdle();
    }
    if (!step.wait_ended && pace == Pace::Device) {
        step.next_moment = NextTake();
    } else {
        take_wake_wanted.store(true, std::memory_order_seq_cst);
    }
    if (!step.wait_ended && pace == Pace::SystemClock) {
        const std::uint64_t quiet = clock.QuietFastTicks(wait);
        if (quiet != ToneClock::kUnlimited) {
            step.next_moment = follow_origin + FastTickMoment(clock.now_fast_tick() + quiet + 1 -
                                                              follow_origin_fast_tick);
        }
    }
    return step;
}

// ---- The keeper

void SdlAudio::Impl::OpenDevice(std::unique_lock<std::mutex>& lock) {
    state = DeviceState::Opening;
    // No device runs: the ring is the keeper's to empty.
    ring_read.store(ring_written.load());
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
        const std::string notice =
            "vornik: no audio device (" + why + "): the melody plays without sound\n";
        if (notices != nullptr) {
            notices->Post(notice);
        } else {
            std::fputs(notice.c_str(), stderr);
        }
    } else {
        SDL_PauseAudioDevice(opened_device, 0);
    }
    lock.lock();
    if (opened) {
        device = opened_device;
        device_fresh = true;
        state = DeviceState::Open;
    } else {
        no_device = true;
        state = DeviceState::Closed;
    }
    changed.notify_all();
    lock.unlock();
    Wake();
    lock.lock();
}

void SdlAudio::Impl::CloseDevice(std::unique_lock<std::mutex>& lock) {
    const SDL_AudioDeviceID closing = device;
    device = 0;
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
    if (state == DeviceState::CloseWanted) {
        state = reopen_wanted ? DeviceState::OpenWanted : DeviceState::Closed;
        reopen_wanted = false;
    }
    changed.notify_all();
}

// The run ends: once the device has played what the ring holds (the cut's fade), it is
// closed, or, for a process that ends next, paused and left open (SDL's close would have it
// take one more buffer and then wait for two: about 32 ms more before the process can end).
void SdlAudio::Impl::FinishDevice(std::unique_lock<std::mutex>& lock) {
    const Clock::time_point limit = Clock::now() + kFadeWaitLimit;
    lock.unlock();
    while (ring_read.load() != ring_written.load() && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool played_out = ring_read.load() == ring_written.load();
    // The sound is heard out this long after the device took it, while the window is taken
    // down.
    const Clock::time_point heard =
        Clock::now() + (end_fade_wanted.load() ? kEndFadeHeard : kLastBufferHeard);
    lock.lock();
    changed.wait_until(lock, limit, [this] { return end_called; });
    if (leave_device_for_exit && played_out) {
        const SDL_AudioDeviceID leaving = device;
        device = 0;
        device_left_open = true;
        lock.unlock();
        std::this_thread::sleep_until(heard);
        SDL_PauseAudioDevice(leaving, 1);
        lock.lock();
    } else {
        CloseDevice(lock);
    }
}

void SdlAudio::Impl::KeeperLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (state == DeviceState::CloseWanted) {
            CloseDevice(lock);
        } else if (quitting) {
            break;
        } else if (state == DeviceState::OpenWanted && main_flow_has_waited) {
            OpenDevice(lock);
        } else {
            changed.wait(lock);
        }
    }
    if (device != 0) {
        FinishDevice(lock);
    }
    lock.unlock();
    // SDL keeps per-thread data (its error message) for every thread that calls it, and
    // frees it by itself only for threads of its own making.
    SDL_TLSCleanup();
}

// ---- SdlAudio

SdlAudio::SdlAudio() : impl_(std::make_unique<Impl>()) {
    Start();
}

SdlAudio::SdlAudio(std::mutex& sdl_init_mutex) : impl_(std::make_unique<Impl>()) {
    impl_->sdl_init_mutex = &sdl_init_mutex;
    Start();
}

void SdlAudio::Start() {
    if (pipe2(impl_->wake_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    impl_->keeper = std::thread([impl = impl_.get()] { impl->KeeperLoop(); });
}

SdlAudio::~SdlAudio() {
    Close();
    ClosePipe(impl_->wake_pipe);
}

void SdlAudio::SetVolume(int percent) {
    impl_->volume_percent = std::clamp(percent, 0, kFullVolumePercent);
    std::lock_guard guard(impl_->mutex);
    // Muted, the run needs no device: none is opened and no notice is given.
    impl_->no_device = impl_->volume_percent == 0;
}

void SdlAudio::SetMainFlowWake(void (*wake)(void* data), void* data) {
    impl_->main_flow_wake = wake;
    impl_->main_flow_wake_data = data;
}

void SdlAudio::SetNotices(ConsoleNotices& notices) {
    impl_->notices = &notices;
}

void SdlAudio::ToneOutputStarted(ToneOutput& tone) {
    Impl& impl = *impl_;
    impl.clock.OutputStarted(tone);
    if (impl.pace != Pace::SystemClock || impl.ended) {
        return;  // the device plays, or opens
    }
    std::lock_guard guard(impl.mutex);
    impl.clock.SetSoundMade(!impl.no_device);
    if (impl.no_device) {
        return;
    }
    if (impl.state == DeviceState::Open && !impl.device_fresh) {
        impl.StartSession();  // the idle device is still open
        return;
    }
    impl.pace = Pace::AwaitDevice;
    // A device still closing opens again once it has closed.
    if (impl.state == DeviceState::Closed) {
        impl.state = DeviceState::OpenWanted;
        impl.changed.notify_all();
    } else if (impl.state == DeviceState::CloseWanted) {
        impl.reopen_wanted = true;
    }
}

void SdlAudio::ToneOutputStopped(ToneOutput& /*tone*/) {
    impl_->clock.OutputCut();
}

bool SdlAudio::WaitForToneProgress(ToneOutput& tone) {
    Impl& impl = *impl_;
    if (!ToneOutputPlaying(tone)) {
        return true;
    }
    for (;;) {
        const Step step = impl.Advance(ClockWait::Progress);
        if (step.wait_ended || impl.ended) {
            return true;
        }
        if (impl.wait_interrupted.exchange(false)) {
            return false;
        }
        int timeout_ms = -1;
        if (step.next_moment) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*step.next_moment - Clock::now());
            timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd wake{impl.wake_pipe[0], POLLIN, 0};
        poll(&wake, 1, timeout_ms);
    }
}

void SdlAudio::InterruptWait() {
    impl_->wait_interrupted.store(true);
    impl_->Wake();
}

SdlAudio::Step SdlAudio::Advance(ClockWait wait) {
    return impl_->Advance(wait);
}

void SdlAudio::CatchUp() {
    impl_->timed_wait_ticks_left = 0;
    impl_->Advance(ClockWait::Keys, false);
}

void SdlAudio::TimedWaitLeft(std::uint32_t system_ticks) {
    impl_->timed_wait_ticks_left = system_ticks;
}

int SdlAudio::WakeFd() const {
    return impl_->wake_pipe[0];
}

void SdlAudio::EventWaitBegins() {
    impl_->main_waits_for_events.store(true);
    // A wake that came before this would have posted no event: it wakes the wait now.
    if (impl_->wake_pending.load() && impl_->main_flow_wake != nullptr) {
        impl_->main_flow_wake(impl_->main_flow_wake_data);
    }
}

void SdlAudio::EventWaitEnds() {
    impl_->main_waits_for_events.store(false);
}

std::uint64_t SdlAudio::now_fast_tick() const {
    return impl_->clock.now_fast_tick();
}

bool SdlAudio::DeviceActive() {
    std::lock_guard guard(impl_->mutex);
    return impl_->state != DeviceState::Closed;
}

void SdlAudio::BeginClose(bool fade_where_the_device_plays) {
    Impl& impl = *impl_;
    if (impl.ended) {
        return;
    }
    impl.ended = true;
    // Whatever still sounds ends here.
    impl.clock.OutputCut();
    impl.clock.Detach();
    impl.Push(true);
    if (fade_where_the_device_plays && impl.pace == Pace::Device) {
        // The cut's fade at the end of the ring lies up to two buffers after what the device
        // plays: the sound ends sooner, faded where the device stands.
        impl.end_fade_wanted.store(true, std::memory_order_release);
    }
    std::lock_guard guard(impl.mutex);
    impl.quitting = true;
    impl.changed.notify_all();
}

void SdlAudio::LeaveForProcessEnd() {
    BeginClose(true);
    if (impl_->keeper.joinable()) {
        impl_->keeper.detach();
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
    {
        std::lock_guard guard(impl.mutex);
        if (!impl.end_called) {
            impl.end_called = true;
            impl.leave_device_for_exit = process_ends;
            impl.changed.notify_all();
        }
    }
    BeginClose(false);
    if (impl.keeper.joinable()) {
        impl.keeper.join();
    }
    std::lock_guard guard(impl.mutex);
    return impl.device_left_open;
}

}  // namespace vornik
