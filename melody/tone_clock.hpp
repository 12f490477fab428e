#pragma once
// The run's virtual time and the tone hook that runs on it, for every platform: FastTicks
// (2048 / 1193180 s) from the start of the run, the hook on each of them while the output
// plays, the system timer's ticks (those the hook passes on while it plays, those of the timer
// at its own rate otherwise) and the speaker's sound as the synthesis makes it from the hook's
// changes. It lives on the main flow and moves only when the platform moves it, while the main
// flow waits; the platforms differ only in how fast they let it move (the headless one at once,
// the page as its worklet plays, the window as its audio device plays or as the system clock
// goes) and in where the samples go.
#include <cstdint>
#include <limits>
#include <span>

#include "melody/tone_hook.hpp"
#include "melody/tone_synth.hpp"

namespace vornik {

// What a wait of the main flow looks for besides keys.
enum class ClockWait : std::uint8_t {
    Keys,         // keys alone: only the sound needs the clock's ticks
    SystemTicks,  // the system timer's ticks, as a timed wait counts them
    Progress,     // the hook's progress (an entry loaded, the busy answer changed, a stop)
};

class ToneClock {
  public:
    static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

    explicit ToneClock(std::uint32_t rate_hz = kToneSampleRateHz);

    // ---- The platform's tone calls
    // The output has started: the hook runs from the next FastTick on.
    void OutputStarted(ToneOutput& tone);
    // The main flow cut a playing output: the sound ends on the tick the clock stands on.
    void OutputCut();
    // The hook is in place.
    bool Playing() const;
    // The hook runs no more, whatever the output's state: the run is ending.
    void Detach() { tone_ = nullptr; }

    // ---- Moving on
    std::uint64_t now_fast_tick() const { return now_fast_tick_; }
    // FastTicks from now on that may pass at once because nothing a wait of kind `wait` looks
    // at happens in them and the hook only counts down: kUnlimited while nothing plays and
    // the wait looks at keys alone.
    std::uint64_t QuietFastTicks(ClockWait wait) const;
    // Lets `ticks` FastTicks pass at once, at most QuietFastTicks(ClockWait::Keys).
    void PassQuietFastTicks(std::uint64_t ticks);
    // The next FastTick: the hook runs on it while the output plays. Its system_tick tells
    // whether it is a tick of the system timer too, whether the output plays or not.
    ToneTick RunFastTick();
    // Whether a wait of kind `wait` ends on the tick just run (`tick` is what it did); for
    // Progress, since the main flow last marked the output's progress.
    bool WaitEnds(ClockWait wait, const ToneTick& tick) const;

    // ---- The sound
    // Without sound the hook's changes are not given to the synthesis (no device, muted, or
    // the sound is dropped): nothing is kept for them.
    void SetSoundMade(bool made) { sound_made_ = made; }
    std::uint32_t rate_hz() const { return synth_.rate_hz(); }
    // The sample on which the present tick falls.
    std::uint64_t NowSample() const;
    // Samples before this one can no longer change: a change comes at the earliest now and
    // reaches back the synthesis' look-ahead. Once the output has stopped, or no tone sounds
    // any more, everything before the present moment is final.
    std::uint64_t FinalSampleEnd() const;
    // Renders samples first .. first + out.size() - 1 (all before FinalSampleEnd) and forgets
    // the tones before them.
    void RenderFinal(std::uint64_t first, std::span<std::int16_t> out);
    // The sound of the whole run to now, for a platform that keeps it (nothing forgotten).
    void RenderKept(std::uint64_t first, std::span<std::int16_t> out) const;
    // No tone sounds on or after `sample`, as far as the changes given so far tell.
    bool SilentFrom(std::uint64_t sample) const;
    // Forgets every tone: the rest of the run makes no sound.
    void DropSound();

  private:
    void OutputStoppedNow();
    // The FastTick of the free-running system timer's next tick while no output plays.
    std::uint64_t NextIdleSystemTick() const;

    ToneOutput* tone_ = nullptr;
    std::uint64_t now_fast_tick_ = 0;
    // While no output plays the system timer ticks every 32 FastTicks, counted from the start
    // of the run and, once an output has run, from the moment it last stopped.
    std::uint64_t idle_timer_origin_fast_tick_ = 0;
    bool sound_made_ = true;
    ToneSynth synth_;
};

}  // namespace vornik
