#include "platform/headless_platform.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "melody/tone_hook.hpp"
#include "melody/wav_format.hpp"

namespace vornik {

namespace {

// Samples per pass to the sound sink: a small buffer, many passes.
constexpr std::size_t kStreamChunkSamples = 8192;

// Up to the horizon the synthesis' arithmetic holds: a tone's phase origin (a tick in units of
// 1 / (1193180 x 48000) s) and a sample's moment (a sample in units of 1 / (1193180 x 48000)
// s, with the band-limited step's reach beyond it) fit in 63 bits.
constexpr std::uint64_t kHorizonSample = kClockHorizonFastTicks * kTimerCountsPerFastTick *
                                         std::uint64_t{kToneSampleRateHz} / kTimerInputHz;
static_assert(kClockHorizonFastTicks * kTimerCountsPerFastTick * kToneSampleRateHz <
              std::uint64_t{std::numeric_limits<std::int64_t>::max()});
static_assert((kHorizonSample + (std::uint64_t{1} << 20)) * kTimerInputHz <
              std::uint64_t{std::numeric_limits<std::int64_t>::max()});
static_assert(kKeyHorizonFastTicks < kClockHorizonFastTicks);

// Room for a timeline line: four 20-digit numbers and their blanks, or a number and " stop".
constexpr std::size_t kLineBytes = 96;

// A timeline line in `text`: the numbers separated by blanks, then `tail` and the newline.
std::string_view LineText(std::initializer_list<std::uint64_t> numbers, std::string_view tail,
                          std::array<char, kLineBytes>& text) {
    char* at = text.data();
    char* const end = text.data() + text.size();
    for (const std::uint64_t number : numbers) {
        if (at != text.data()) {
            *at++ = ' ';
        }
        at = std::to_chars(at, end, number).ptr;
    }
    for (const char c : tail) {
        *at++ = c;
    }
    *at++ = '\n';
    return {text.data(), static_cast<std::size_t>(at - text.data())};
}

}  // namespace

HeadlessPlatform::HeadlessPlatform(HeadlessOptions options) : options_(std::move(options)) {
    if (options_.sound == HeadlessOptions::Sound::Stream && options_.sound_sink != nullptr) {
        streaming_ = true;
    }
    clock_.SetSoundMade(options_.sound != HeadlessOptions::Sound::Drop);
    if (options_.key_at_seconds) {
        // The key-down follows the hook of the last FastTick before its moment.
        const double ticks = *options_.key_at_seconds * kFastTickHz;
        if (ticks > 0.0) {
            const double after_fast_tick = std::ceil(ticks) - 1.0;
            keys_.push_back({after_fast_tick < static_cast<double>(kKeyHorizonFastTicks)
                                 ? static_cast<std::uint64_t>(after_fast_tick)
                                 : kKeyHorizonFastTicks,
                             PlatformEvent{PlatformEventKind::KeyDown}});
        }
    }
    keys_.insert(keys_.end(), options_.key_events.begin(), options_.key_events.end());
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const VirtualKeyEvent& a, const VirtualKeyEvent& b) {
                         return a.after_fast_tick < b.after_fast_tick;
                     });
}

bool HeadlessPlatform::OpenGraphicsDisplay(std::string& /*why*/) {
    display_open = true;
    return true;
}

void HeadlessPlatform::CloseGraphicsDisplay() {
    display_open = false;
}

void HeadlessPlatform::Present(const Canvas& /*canvas*/, const Palette& /*palette*/) {}

bool HeadlessPlatform::PresentText(const TextScreen& screen, bool /*needed*/) {
    shown_text = screen;
    return true;
}

void HeadlessPlatform::RunEnding(Canvas& canvas, const Palette& palette) {
    if (!run_ended) {
        final_canvas = canvas.TakePages();
        final_palette = palette;
        final_display_open = display_open;
        run_ended = true;
    }
}

bool HeadlessPlatform::KeyPending() const {
    return !keys_.empty() && NextKeyFastTick() >= now_fast_ticks();
}

bool HeadlessPlatform::NextKeyArrived() const {
    if (keys_.empty()) {
        return false;
    }
    const VirtualKeyEvent& next = keys_.front();
    return next.after_fast_tick < now_fast_ticks() ||
           (next.queued && next.after_fast_tick == now_fast_ticks());
}

void HeadlessPlatform::DiscardQueuedKeys() {
    // A key event whose moment has passed arrived before this wait and does not count.
    while (NextKeyArrived()) {
        keys_.pop_front();
    }
}

bool HeadlessPlatform::TakeArrivedKeyEvent(PlatformEvent& event) {
    if (!NextKeyArrived()) {
        return false;
    }
    event = keys_.front().event;
    keys_.pop_front();
    return true;
}

void HeadlessPlatform::PassQuietFastTicks(std::uint64_t ticks) {
    if (ticks > kClockHorizonFastTicks - now_fast_ticks()) {
        throw ClockHorizonPassed{};
    }
    TimePassing(ticks);
    clock_.PassQuietFastTicks(ticks);
}

void HeadlessPlatform::TimePassing(std::uint64_t ticks) {
    if (options_.time_sink != nullptr && ticks > 0) {
        options_.time_sink->TimePassing(now_fast_ticks(), now_fast_ticks() + ticks);
    }
}

void HeadlessPlatform::TimelineLine(std::string_view line) {
    if (options_.timeline == HeadlessOptions::Timeline::Keep) {
        timeline_text.append(line);
    } else if (options_.timeline_sink != nullptr) {
        options_.timeline_sink->TakeLine(line);
    }
}

ToneTick HeadlessPlatform::RunFastTick() {
    if (now_fast_ticks() >= kClockHorizonFastTicks) {
        throw ClockHorizonPassed{};
    }
    TimePassing(1);
    const ToneTick tick = clock_.RunFastTick();
    if (tick.entry_loaded) {
        if (options_.timeline != HeadlessOptions::Timeline::Drop) {
            std::array<char, kLineBytes> text{};
            TimelineLine(LineText({now_fast_ticks() - *tone_origin_fast_tick_, tick.entry.kind,
                                   tick.entry.duration_fast_ticks, tick.entry.divisor},
                                  {}, text));
        }
        StreamSound(false);
    }
    if (tick.stopped) {
        OutputStoppedNow();
    }
    return tick;
}

void HeadlessPlatform::OutputStoppedNow() {
    if (tone_origin_fast_tick_ && options_.timeline != HeadlessOptions::Timeline::Drop) {
        std::array<char, kLineBytes> text{};
        TimelineLine(LineText({now_fast_ticks() - *tone_origin_fast_tick_}, " stop", text));
    }
    StreamSound(false);
}

PlatformEvent HeadlessPlatform::NextWaitEvent(bool want_system_ticks) {
    const ClockWait wait = want_system_ticks ? ClockWait::SystemTicks : ClockWait::Keys;
    for (;;) {
        // The key's moment lies between this tick and the next one: it comes now.
        if (!keys_.empty() && NextKeyFastTick() <= now_fast_ticks()) {
            const PlatformEvent event = keys_.front().event;
            keys_.pop_front();
            return event;
        }
        if (!want_system_ticks && !KeyPending() && !clock_.Playing()) {
            return {PlatformEventKind::InputClosed};
        }
        // The ticks in which nothing happens pass at once, up to the key's moment: a system
        // tick on the key's FastTick comes first, the key after it.
        std::uint64_t quiet = clock_.QuietFastTicks(wait);
        if (KeyPending()) {
            quiet = std::min(quiet, NextKeyFastTick() - now_fast_ticks());
        }
        if (quiet == NextKeyFastTick() - now_fast_ticks() && KeyPending()) {
            PassQuietFastTicks(quiet);
            continue;
        }
        PassQuietFastTicks(quiet);
        if (clock_.WaitEnds(wait, RunFastTick())) {
            return {PlatformEventKind::SystemTick};
        }
    }
}

void HeadlessPlatform::ToneOutputStarted(ToneOutput& tone) {
    clock_.OutputStarted(tone);
    if (!tone_origin_fast_tick_) {
        tone_origin_fast_tick_ = now_fast_ticks();
    }
}

void HeadlessPlatform::ToneOutputStopped(ToneOutput& /*tone*/) {
    // Cut from the main flow while it played (the hook's own stop is recorded by RunFastTick).
    clock_.OutputCut();
    OutputStoppedNow();
}

void HeadlessPlatform::WaitForToneProgress(ToneOutput& tone) {
    // The main flow stands still while the ticks without progress pass, and one more.
    if (ToneOutputPlaying(tone)) {
        PassQuietFastTicks(clock_.QuietFastTicks(ClockWait::Progress));
        RunFastTick();
    }
}

std::uint32_t HeadlessPlatform::SkipSystemTicks(std::uint32_t ticks) {
    if (ticks == 0 || clock_.Playing()) {
        return 0;
    }
    // Nothing sounds: the system ticks up to the key-down's moment pass at once.
    const std::uint64_t first =
        now_fast_ticks() + clock_.QuietFastTicks(ClockWait::SystemTicks) + 1;
    std::uint64_t passing = ticks;
    if (KeyPending()) {
        if (NextKeyFastTick() < first) {
            return 0;
        }
        passing = std::min(passing, (NextKeyFastTick() - first) / kFastTicksPerSystemTick + 1);
    }
    PassQuietFastTicks(first + (passing - 1) * kFastTicksPerSystemTick - now_fast_ticks());
    return static_cast<std::uint32_t>(passing);
}

// A change comes at the earliest now, and reaches back the synthesis' look-ahead before its
// sample: everything before that is final. The sound is passed on at each change, so that the
// tones kept between passes stay few, and once more at the end.
void HeadlessPlatform::StreamSound(bool to_the_end) {
    if (!streaming_) {
        return;
    }
    const std::uint64_t final_end = to_the_end ? clock_.NowSample() : clock_.FinalSampleEnd();
    if (final_end > options_.sound_sink->capacity_samples()) {
        DropSound();
        options_.sound_sink->TooLong();
        return;
    }
    while (streamed_samples_ < final_end) {
        std::span<std::int16_t> room = options_.sound_sink->SampleRoom();
        if (room.empty()) {
            chunk_.resize(kStreamChunkSamples);
            room = chunk_;
        }
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(room.size(), final_end - streamed_samples_));
        const std::span<std::int16_t> chunk = room.first(count);
        clock_.RenderFinal(streamed_samples_, chunk);
        streamed_samples_ += count;
        if (!options_.sound_sink->TakeSamples(chunk)) {
            DropSound();
            return;
        }
    }
}

// The sink takes no more: the rest of the run makes no sound, so that the tones it would have
// taken do not pile up.
void HeadlessPlatform::DropSound() {
    streaming_ = false;
    options_.sound = HeadlessOptions::Sound::Drop;
    clock_.DropSound();
}

void HeadlessPlatform::FinishSound() {
    StreamSound(true);
    streaming_ = false;
}

std::vector<std::int16_t> HeadlessPlatform::WavSamples() const {
    std::vector<std::int16_t> samples(clock_.NowSample());
    clock_.RenderKept(0, samples);
    return samples;
}

std::vector<std::uint8_t> HeadlessPlatform::WavFileBytes() const {
    const std::vector<std::int16_t> samples = WavSamples();
    const auto header = WavHeader(static_cast<std::uint32_t>(samples.size() * kWavBytesPerSample));
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.reserve(header.size() + samples.size() * kWavBytesPerSample);
    AppendWavSamples(samples, file);
    return file;
}

void HeadlessPlatform::WriteStdout(std::string_view bytes) {
    stdout_bytes.append(bytes);
    if (options_.forward_stdout) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
}

void HeadlessPlatform::WriteStderr(std::string_view bytes) {
    stderr_bytes.append(bytes);
    if (options_.forward_stderr) {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    }
}

}  // namespace vornik
