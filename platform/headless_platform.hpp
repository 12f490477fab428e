#pragma once
// The platform without screen, keyboard or speaker. Time is virtual: it is counted in
// FastTicks (2048 / 1193180 s) and advances only while the main flow waits.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "melody/timer_clock.hpp"
#include "melody/tone_clock.hpp"
#include "melody/tone_hook.hpp"
#include "melody/tone_synth.hpp"
#include "platform/platform.hpp"
#include "platform/text_screen.hpp"
#include "raster/raster_state.hpp"

namespace vornik {

// The latest moment a virtual key-down may come: 2^36 FastTicks, about 3.7 years. The sound's
// sample arithmetic holds to about 9e10 ticks; this leaves room for the waits and tunes after.
constexpr std::uint64_t kKeyHorizonFastTicks = std::uint64_t{1} << 36;
// The latest moment virtual time may reach: 5 x 2^34 FastTicks, about 4.7 years, the key's
// horizon and a year more. The sound's sample arithmetic (a tick times 2048 x 48000, a sample
// times 1193180, in 64 bits) holds only a little further.
constexpr std::uint64_t kClockHorizonFastTicks = 5 * (std::uint64_t{1} << 34);

// Thrown out of the wait that would take virtual time past kClockHorizonFastTicks: the run
// cannot go on, and ends there without its normal end. Only the caller of the run catches it.
struct ClockHorizonPassed {};

// Takes the speaker's sound as the run makes it: 48 kHz, mono, signed 16-bit, from the start
// of the run, in time order, each sample once it can no longer change.
class SoundSink {
  public:
    virtual ~SoundSink() = default;
    // Where the sink keeps its next samples, for them to be made there without a copy (the
    // span then given to TakeSamples lies at its start); empty when it has no such room.
    virtual std::span<std::int16_t> SampleRoom() { return {}; }
    // The next samples. False when the sink takes no more (its output failed): the rest of
    // the run's sound is dropped.
    virtual bool TakeSamples(std::span<const std::int16_t> samples) = 0;
    // The most samples the sink can hold. A run whose sound goes past them is cut off at
    // once, before the samples are made, with TooLong().
    virtual std::uint64_t capacity_samples() const = 0;
    virtual void TooLong() = 0;
};

// A key event of the virtual keyboard: it comes after the hook of FastTick `after_fast_tick`,
// before the next one.
struct VirtualKeyEvent {
    std::uint64_t after_fast_tick = 0;
    PlatformEvent event{};
    // Waiting in the queue behind an event that ended a wait on `after_fast_tick`: a key
    // poll or a wait's start on that tick takes it (a wait does not end on it there).
    bool queued = false;
};

// Takes the tone timeline as the run makes it, a whole line (with its newline) at a time.
class TimelineSink {
  public:
    virtual ~TimelineSink() = default;
    virtual void TakeLine(std::string_view line) = 0;
};

// Told each time virtual time is about to pass, while the main flow waits and nothing it
// shows can change: the picture is the same from `from_fast_tick` up to `to_fast_tick`.
class TimeSink {
  public:
    virtual ~TimeSink() = default;
    virtual void TimePassing(std::uint64_t from_fast_tick, std::uint64_t to_fast_tick) = 0;
};

struct HeadlessOptions {
    // When the virtual key-down comes, in seconds from the start of the run (at the latest
    // at kKeyHorizonFastTicks). It comes at its own moment, between two FastTicks: after the
    // hook of the last tick before it, so a key at a tick's very moment comes before that
    // tick. A key at the start of the run (0 or less) comes before every wait.
    std::optional<double> key_at_seconds{};
    // More key events, presses and releases of any keys (for the keyboard's rules); with the
    // key-down above they come in the order of their moments.
    std::vector<VirtualKeyEvent> key_events{};
    // Standard output goes to the process's standard output as well as into `stdout_bytes`.
    bool forward_stdout = false;
    // Standard error goes to the process's standard error as well as into `stderr_bytes`.
    bool forward_stderr = true;
    // What becomes of the sound: kept whole for WavSamples (the default), streamed to
    // `sound_sink` as the run goes (nothing kept), or not made at all.
    enum class Sound : std::uint8_t { Keep, Stream, Drop } sound = Sound::Keep;
    SoundSink* sound_sink = nullptr;  // with Sound::Stream
    // What becomes of the timeline: kept whole in `timeline_text` (the default), streamed to
    // `timeline_sink` line by line (nothing kept), or not made at all.
    enum class Timeline : std::uint8_t { Keep, Stream, Drop } timeline = Timeline::Keep;
    TimelineSink* timeline_sink = nullptr;  // with Timeline::Stream
    // Told of every stretch of virtual time as it passes (a video's frames are made there).
    TimeSink* time_sink = nullptr;
};

class HeadlessPlatform : public Platform {
  public:
    explicit HeadlessPlatform(HeadlessOptions options = {});

    [[nodiscard]] bool OpenGraphicsDisplay(std::string& why) override;
    void CloseGraphicsDisplay() override;
    void Present(const Canvas& canvas, const Palette& palette) override;
    void RunEnding(Canvas& canvas, const Palette& palette) override;
    // The renderer's text picture stands for the console's screen: it takes every text
    // screen shown.
    bool PresentText(const TextScreen& screen, bool needed) override;

    void DiscardQueuedKeys() override;
    PlatformEvent NextWaitEvent(bool want_system_ticks) override;
    bool TakeArrivedKeyEvent(PlatformEvent& event) override;
    std::uint32_t SkipSystemTicks(std::uint32_t ticks) override;

    void ToneOutputStarted(ToneOutput& tone) override;
    void ToneOutputStopped(ToneOutput& tone) override;
    void WaitForToneProgress(ToneOutput& tone) override;

    void WriteStdout(std::string_view bytes) override;
    void WriteStderr(std::string_view bytes) override;
    bool StdinIsTerminal() override { return false; }
    bool StdoutIsTerminal() override { return false; }
    void PromptPause() override {}
    void DiscardPendingKeystrokes() override {}
    void WaitPromptKey() override {}

    // What the run left behind, for the renderer and the tests.
    std::string stdout_bytes{};
    // What went to standard error (it goes there too).
    std::string stderr_bytes{};
    bool display_open = false;
    bool run_ended = false;
    Canvas final_canvas{};
    Palette final_palette{};
    // Whether the graphics display showed the final canvas as the run ended; otherwise the
    // text console, which has one page.
    bool final_display_open = false;
    // The text screen as the run last showed it (at a text-mode wait, a clear or the key
    // prompt).
    TextScreen shown_text{};
    // Virtual time now, in FastTicks since the start of the run.
    std::uint64_t now_fast_ticks() const { return clock_.now_fast_tick(); }
    // One line per entry the tone hook loads, "<tick> <kind> <duration> <divisor>", and
    // "<tick> stop" whenever the output stops; ticks count from the run's first
    // StartToneOutput (with Timeline::Keep).
    std::string timeline_text{};

    // The speaker's sound from the start of the run to now: 48 kHz, mono, signed 16-bit
    // (with Sound::Keep).
    std::vector<std::int16_t> WavSamples() const;
    // With Sound::Stream: gives the sink the rest of the sound, up to now. For the end of the
    // run; the stream is over afterwards.
    void FinishSound();
    // The same as a complete WAV file (RIFF, PCM).
    std::vector<std::uint8_t> WavFileBytes() const;

  private:
    // Lets `ticks` quiet FastTicks pass, or runs the next one; both throw ClockHorizonPassed
    // when virtual time would pass the horizon.
    void PassQuietFastTicks(std::uint64_t ticks);
    ToneTick RunFastTick();
    // Tells the time sink that `ticks` FastTicks are about to pass.
    void TimePassing(std::uint64_t ticks);
    // Adds a line to the timeline, as the options say.
    void TimelineLine(std::string_view line);
    // A key event is still to come: its moment is after the current FastTick's hook.
    bool KeyPending() const;
    // The FastTick after whose hook the next key event comes.
    std::uint64_t NextKeyFastTick() const { return keys_.front().after_fast_tick; }
    // The next key event came before the main flow looked at the keys now: a key poll or a
    // wait's start takes (or drops) it.
    bool NextKeyArrived() const;
    void OutputStoppedNow();
    // With Sound::Stream: passes on the samples that no later change can reach, in chunks.
    void StreamSound(bool to_the_end);
    void DropSound();

    HeadlessOptions options_{};
    // The key events still to come, in the order of their moments.
    std::deque<VirtualKeyEvent> keys_{};
    ToneClock clock_{};
    // The moment of the first StartToneOutput: tick 0 of the timeline.
    std::optional<std::uint64_t> tone_origin_fast_tick_{};
    // With Sound::Stream: the samples given to the sink so far, and whether it takes more.
    std::uint64_t streamed_samples_ = 0;
    bool streaming_ = false;
    // Where the samples are made for a sink without a room of its own.
    std::vector<std::int16_t> chunk_{};
};

}  // namespace vornik
