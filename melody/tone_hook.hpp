#pragma once
// The tone hook's side of the tone output: what a platform needs to run the hook on its tone
// clock and to sound the tone it selects. It knows nothing of the run's context; the main
// flow's side (enqueue, start, stop, busy) is in tone_output.hpp.
#include <cstdint>

#include "melody/melody_state.hpp"
#include "melody/timer_clock.hpp"

namespace vornik {

// Entry kinds: a note or a rest counts as a waiting note, an articulation gap does not.
constexpr std::uint8_t kGapEntry = 0;
constexpr std::uint8_t kNoteEntry = 1;

// Silence loads the count of 1193180 / 65535 Hz, a tone of 66 kHz that nobody hears.
constexpr std::uint16_t kSilentDivisor = kTimerInputHz / 65535;

struct NoteEntry {
    std::uint8_t kind = kNoteEntry;
    std::uint16_t duration_fast_ticks = 0;
    std::uint16_t divisor = kSilentDivisor;
    friend bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

// What one FastTick of the hook did, for the platform that sounds the tone.
struct ToneTick {
    // An entry was loaded: its tone starts on this tick and lasts its duration.
    bool entry_loaded = false;
    NoteEntry entry{};
    // The queue ran dry: the output stopped itself on this tick.
    bool stopped = false;
    // Every 32nd FastTick is also a tick of the system timer.
    bool system_tick = false;
};

// The hook of one FastTick; does nothing when the output is not playing.
ToneTick ToneTimerHook(ToneOutput& tone);
// FastTicks from now on in which the hook will do nothing but count down: those before the
// sounding entry's last two (on which the busy answer may change and the next entry loads).
// A platform with a virtual clock lets them pass at once.
std::uint16_t ToneQuietFastTicks(ToneOutput& tone);
// The hook of `ticks` such FastTicks (at most ToneQuietFastTicks) in one step.
void SkipToneQuietFastTicks(ToneOutput& tone, std::uint16_t ticks);
// FastTicks from now to the one on which the hook passes the next system tick on, 1 to 32.
std::uint16_t FastTicksToChainedTick(ToneOutput& tone);
// Whether the hook is in place (the output plays).
bool ToneOutputPlaying(ToneOutput& tone);
// Whether a wait for progress ends now: the hook has made progress since MarkToneProgress,
// or the output is not playing. For platforms whose tone clock runs on another thread.
bool ToneProgressSinceMark(ToneOutput& tone);

}  // namespace vornik
