#pragma once
// The note queue and the background tone output. The melody interpreter is the producer;
// ToneTimerHook, run by the platform on every FastTick while the output plays, consumes one
// entry after another and selects the tone that sounds.
#include <cstdint>
#include <optional>

#include "runtime/context.hpp"

namespace vornik {

// The timer's input clock, and its count per FastTick while the output plays.
constexpr std::uint32_t kTimerInputHz = 1193180;
constexpr std::uint32_t kTimerCountsPerFastTick = 2048;

// Entry kinds: a note or a rest counts as a waiting note, an articulation gap does not.
constexpr std::uint8_t kGapEntry = 0;
constexpr std::uint8_t kNoteEntry = 1;

// Frequencies the tone generator can be given; 0 stands for silence.
constexpr std::uint16_t kLowestToneHz = 37;
constexpr std::uint16_t kHighestToneHz = 32767;
// Silence loads the count of 1193180 / 65535 Hz, a tone of 66 kHz that nobody hears.
constexpr std::uint16_t kSilentDivisor = kTimerInputHz / 65535;

struct NoteEntry {
    std::uint8_t kind = kNoteEntry;
    std::uint16_t duration_ticks = 0;
    std::uint16_t divisor = kSilentDivisor;
    friend bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

enum class ToneResult : std::uint8_t {
    Accepted,
    QueueFull,
    FrequencyOutOfRange,
    // A request code outside -2 to 2.
    UnknownRequest,
};

// DurationUnits (1/400 s nominal) to FastTicks: 1.5 ticks each, at most 65535.
std::uint16_t DurationUnitsToTicks(std::uint16_t duration_units);
// The timer count of a frequency: 18 for 0 (silence), nothing outside 37 to 32767 Hz.
std::optional<std::uint16_t> DivisorForFrequency(std::uint16_t frequency_hz);

// Appends one entry; a gap (kind 0) is always silent. Refused when the queue is full or
// the frequency is out of range, and then nothing changes.
ToneResult EnqueueNoteEntry(Context& ctx, std::uint8_t kind, std::uint16_t duration_units,
                            std::uint16_t frequency_hz);
// Lets the hook run from the next FastTick on. Idempotent.
void StartToneOutput(Context& ctx);
// Silences the speaker, discards everything queued and gives the tone clock back. Harmless
// when nothing plays; tells the platform when it cut a playing output.
void StopToneOutput(Context& ctx);
// True while two or more notes wait or the sounding entry has two or more ticks left.
bool ToneOutputBusy(Context& ctx);
// Records that the main flow is about to look at the queue: a wait for progress that
// follows (Platform::WaitForToneProgress) ends at once if the hook has moved on since.
void MarkToneProgress(Context& ctx);

// The one entry point with a signed request code: 1 and 0 enqueue a note and a gap, -2
// starts, -1 stops, 2 asks whether the output is busy (the answer in `busy`).
struct ToneRequestResult {
    ToneResult result = ToneResult::Accepted;
    bool busy = false;
};
ToneRequestResult ToneOutputRequest(Context& ctx, std::int16_t code, std::uint16_t duration_units,
                                    std::uint16_t frequency_hz);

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
std::uint16_t ToneQuietTicks(ToneOutput& tone);
// The hook of `ticks` such FastTicks (at most ToneQuietTicks) in one step.
void SkipToneQuietTicks(ToneOutput& tone, std::uint16_t ticks);
// Whether the hook is in place (the output plays).
bool ToneOutputPlaying(ToneOutput& tone);
// Blocks until the hook has made progress since MarkToneProgress, or the output is not
// playing. For platforms whose tone clock runs on another thread.
void WaitForToneSignal(ToneOutput& tone);

}  // namespace vornik
