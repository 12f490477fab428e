/*
 * Keeps a virtual count of FastTicks and runs the tone hook on it. A caller asks how many ticks
 * are quiet, passes those in one jump, then runs the next tick singly and checks whether its wait
 * ends there. Loaded entries and stops reach the synthesis stamped with the same count, from which
 * sample positions are also derived.
 */
#include "melody/tone_clock.hpp"

#include <algorithm>

namespace vornik {

ToneClock::ToneClock(std::uint32_t rate_hz) : synth_(rate_hz) {}

void ToneClock::OutputStarted(ToneOutput& tone) {
    tone_ = &tone;
}

void ToneClock::OutputCut() {
    OutputStoppedNow();
}

bool ToneClock::Playing() const {
    return tone_ != nullptr && ToneOutputPlaying(*tone_);
}

void ToneClock::OutputStoppedNow() {
    if (sound_made_) {
        synth_.SilenceAt(now_fast_tick_);
    }
    // The system timer runs at its own rate again, its period starting now.
    idle_timer_origin_fast_tick_ = now_fast_tick_;
}

std::uint64_t ToneClock::NextIdleSystemTick() const {
    // Strictly after the present tick: with origin 0, tick 40 gives 64, and tick 64 itself gives
    // 96.
    const std::uint64_t periods =
        (now_fast_tick_ - idle_timer_origin_fast_tick_) / kFastTicksPerSystemTick;
    return idle_timer_origin_fast_tick_ + (periods + 1) * kFastTicksPerSystemTick;
}

std::uint64_t ToneClock::QuietFastTicks(ClockWait wait) const {
    if (!Playing()) {
        // One less than the distance, so that the system tick itself is left to RunFastTick, which
        // reports it.
        return wait == ClockWait::SystemTicks ? NextIdleSystemTick() - now_fast_tick_ - 1
                                              : kUnlimited;
    }
    std::uint64_t quiet = ToneQuietFastTicks(*tone_);
    if (wait == ClockWait::SystemTicks) {
        quiet = std::min<std::uint64_t>(quiet, FastTicksToChainedTick(*tone_) - 1u);
    }
    return quiet;
}

void ToneClock::PassQuietFastTicks(std::uint64_t ticks) {
    // The cap bounds only the hook's countdown; the clock moves by the full `ticks`, so a larger
    // count would set the two apart.
    if (Playing()) {
        SkipToneQuietFastTicks(*tone_, static_cast<std::uint16_t>(std::min<std::uint64_t>(
                                           ticks, ToneQuietFastTicks(*tone_))));
    }
    now_fast_tick_ += ticks;
}

ToneTick ToneClock::RunFastTick() {
    // Advanced first, so that a tone or a stop carries the tick on which the hook ran.
    ++now_fast_tick_;
    if (!Playing()) {
        ToneTick tick{};
        tick.system_tick =
            (now_fast_tick_ - idle_timer_origin_fast_tick_) % kFastTicksPerSystemTick == 0;
        return tick;
    }
    // While the output plays the system ticks are those that the hook passes on.
    const ToneTick tick = ToneTimerHook(*tone_);
    if (tick.entry_loaded && sound_made_) {
        synth_.ToneAt(now_fast_tick_, tick.entry.divisor);
    }
    if (tick.stopped) {
        OutputStoppedNow();
    }
    return tick;
}

bool ToneClock::WaitEnds(ClockWait wait, const ToneTick& tick) const {
    switch (wait) {
        case ClockWait::SystemTicks:
            return tick.system_tick;
        case ClockWait::Progress:
            // After Detach no hook can make progress, so the wait ends instead of lasting forever.
            return tone_ == nullptr || ToneProgressSinceMark(*tone_);
        case ClockWait::Keys:
            break;
    }
    return false;
}

std::uint64_t ToneClock::NowSample() const {
    return FastTickSample(now_fast_tick_, synth_.rate_hz());
}

std::uint64_t ToneClock::FinalSampleEnd() const {
    const std::uint64_t now_sample = NowSample();
    // Clamped at 0 because the subtraction is unsigned.
    const std::uint64_t end =
        now_sample > ToneSynth::LookaheadSamples() ? now_sample - ToneSynth::LookaheadSamples() : 0;
    // With the output stopped, or no tone sounding from there on, the next change is a tone
    // that starts after the present tick: it reaches back nowhere.
    return !Playing() || synth_.SilentFrom(end) ? now_sample : end;
}

void ToneClock::RenderFinal(std::uint64_t first, std::span<std::int16_t> out) {
    synth_.Render(first, out);
    // Ranges must be asked for in ascending order, as earlier tones are gone afterwards.
    synth_.DiscardBefore(first + out.size());
}

void ToneClock::RenderKept(std::uint64_t first, std::span<std::int16_t> out) const {
    synth_.Render(first, out);
}

bool ToneClock::SilentFrom(std::uint64_t sample) const {
    return synth_.SilentFrom(sample);
}

void ToneClock::DropSound() {
    sound_made_ = false;
    // A fresh synthesis at the same rate keeps sample positions unchanged.
    synth_ = ToneSynth{synth_.rate_hz()};
}

}  // namespace vornik
