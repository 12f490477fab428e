#pragma once
// The note queue and the background tone output, the main flow's side. The melody
// interpreter is the producer; ToneTimerHook (tone_hook.hpp), run by the platform on every
// FastTick while the output plays, consumes one entry after another and selects the tone
// that sounds.
#include <cstdint>
#include <optional>

#include "context/context.hpp"
#include "melody/tone_hook.hpp"

namespace vornik {

// Frequencies the tone generator can be given; 0 stands for silence.
constexpr std::uint16_t kLowestToneHz = 37;
constexpr std::uint16_t kHighestToneHz = 32767;

enum class ToneResult : std::uint8_t {
    Accepted,
    QueueFull,
    FrequencyOutOfRange,
};

// DurationUnits (1/400 s nominal) to FastTicks: 1.5 ticks each, at most 65535.
std::uint16_t DurationUnitsToFastTicks(std::uint16_t duration_units);
// The timer count of a frequency: 18 for 0 (silence), nothing outside 37 to 32767 Hz.
[[nodiscard]] std::optional<std::uint16_t> DivisorForFrequency(std::uint16_t frequency_hz);

// Appends one entry; a gap (kind 0) is always silent. Refused when the queue is full or
// the frequency is out of range, and then nothing changes.
[[nodiscard]] ToneResult EnqueueNoteEntry(Context& ctx, std::uint8_t kind,
                                          std::uint16_t duration_units, std::uint16_t frequency_hz);
// Lets the hook run from the next FastTick on. Idempotent.
void StartToneOutput(Context& ctx);
// Silences the speaker, discards everything queued and gives the tone clock back. Harmless
// when nothing plays; tells the platform when it cut a playing output.
void StopToneOutput(Context& ctx);
// True while two or more notes wait or the sounding entry has two or more ticks left.
[[nodiscard]] bool ToneOutputBusy(Context& ctx);
// Records that the main flow is about to look at the queue: a wait for progress that
// follows (Platform::WaitForToneProgress) ends at once if the hook has moved on since.
void MarkToneProgress(Context& ctx);

}  // namespace vornik
