/*
 * Keeps a byte ring of tone entries that the main flow fills and the timer hook drains, one entry
 * at a time. Enqueueing converts units and hertz to ticks and a timer count before writing five
 * bytes; the hook reads them back in the same order, counts the entry down and stops the output
 * once the ring is empty. Both sides share the ToneOutput state under its lock, and the platform
 * is called only after that lock is released. A progress counter, compared with a marked value,
 * tells a waiting main flow that the hook has moved on.
 */
#include "melody/tone_output.hpp"

namespace vornik {
namespace {

// The hook's chain counter steps by this much; 256 / 8 = 32 FastTicks per system tick.
constexpr std::uint8_t kChainStep = 8;
constexpr std::uint16_t kFastTicksPerChainedTick = 256 / kChainStep;

// FastTicks until the counter next comes to 0, 1 to 32. The caller holds the lock.
std::uint16_t TicksToChainedTickLocked(const ToneOutput& tone) {
    // The counter runs downwards, so what is left of it gives the distance: 96 / 8 = 12 ticks. At
    // 0 the chained tick has just passed and a full round of 32 lies ahead.
    const std::uint16_t steps = tone.chain_counter / kChainStep;
    return steps == 0 ? kFastTicksPerChainedTick : steps;
}

// Does not check for room; the caller must have done so. Wrapping after each byte lets an entry
// straddle the ring's end.
void WriteQueueByte(NoteQueue& queue, std::uint8_t value) {
    queue.buffer[queue.write_position] = value;
    ++queue.write_position;
    if (queue.write_position == kNoteQueueRingEnd) {
        queue.write_position = kNoteQueueRingStart;
    }
    ++queue.bytes_used;
}

std::uint8_t ReadQueueByte(NoteQueue& queue) {
    const std::uint8_t value = queue.buffer[queue.read_position];
    ++queue.read_position;
    if (queue.read_position == kNoteQueueRingEnd) {
        queue.read_position = kNoteQueueRingStart;
    }
    --queue.bytes_used;
    return value;
}

std::uint16_t ReadQueueWord(NoteQueue& queue) {
    // The low byte was written first, so the two reads must stay separate statements in this
    // order.
    const std::uint8_t low = ReadQueueByte(queue);
    const std::uint8_t high = ReadQueueByte(queue);
    return static_cast<std::uint16_t>(low | (high << 8));
}

// The stopping steps, shared by StopToneOutput and the hook that finds the queue empty.
// The caller holds the lock.
void StopLocked(ToneOutput& tone) {
    // The chain counter is left alone, so the next start continues the system tick's phase where
    // it stood.
    tone.notes_waiting = 0;
    tone.entry_fast_ticks_left = 0;
    tone.installed = false;
    tone.queue.bytes_used = 0;
    tone.queue.read_position = 0;
    tone.queue.write_position = 0;
    ++tone.progress_count;
}

}  // namespace

std::uint16_t DurationUnitsToFastTicks(std::uint16_t duration_units) {
    // The sum is formed in 32 bits so that it can exceed 65535 before the cap: 43691 + 21845 =
    // 65536 gives 65535. Odd units round down, 87 + 43 = 130.
    const std::uint32_t ticks = duration_units + duration_units / 2u;
    return ticks > 0xFFFFu ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(ticks);
}

std::optional<std::uint16_t> DivisorForFrequency(std::uint16_t frequency_hz) {
    if (frequency_hz == 0) {
        return kSilentDivisor;
    }
    if (frequency_hz < kLowestToneHz || frequency_hz > kHighestToneHz) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(kTimerInputHz / frequency_hz);
}

ToneResult EnqueueNoteEntry(Context& ctx, std::uint8_t kind, std::uint16_t duration_units,
                            std::uint16_t frequency_hz) {
    ToneOutput& tone = ctx.tone;
    if (kind == kGapEntry) {
        frequency_hz = 0;
    }
    {
        std::lock_guard guard(tone.lock);
        // Tested before the frequency, so a full queue is reported first. The room found here
        // lasts until the write below as long as there is a single producer, since the hook only
        // takes bytes out.
        if (tone.queue.bytes_used > kNoteQueueMaxBytesUsed) {
            return ToneResult::QueueFull;
        }
    }
    const std::uint16_t duration_fast_ticks = DurationUnitsToFastTicks(duration_units);
    const std::optional<std::uint16_t> divisor = DivisorForFrequency(frequency_hz);
    if (!divisor) {
        return ToneResult::FrequencyOutOfRange;
    }
    std::lock_guard guard(tone.lock);
    NoteQueue& queue = tone.queue;
    WriteQueueByte(queue, kind);
    WriteQueueByte(queue, static_cast<std::uint8_t>(duration_fast_ticks & 0xFF));
    WriteQueueByte(queue, static_cast<std::uint8_t>(duration_fast_ticks >> 8));
    WriteQueueByte(queue, static_cast<std::uint8_t>(*divisor & 0xFF));
    WriteQueueByte(queue, static_cast<std::uint8_t>(*divisor >> 8));
    // Relies on the kind being 0 or 1: the hook takes off exactly one for each entry that is not a
    // gap.
    tone.notes_waiting = static_cast<std::uint16_t>(tone.notes_waiting + kind);
    return ToneResult::Accepted;
}

void StartToneOutput(Context& ctx) {
    ToneOutput& tone = ctx.tone;
    {
        std::lock_guard guard(tone.lock);
        if (tone.installed) {
            return;
        }
        tone.installed = true;
    }
    // No tone sounds before the hook loads the first entry, on the next FastTick.
    ctx.platform.ToneOutputStarted(tone);
}

void StopToneOutput(Context& ctx) {
    ToneOutput& tone = ctx.tone;
    bool was_playing = false;
    {
        std::lock_guard guard(tone.lock);
        // Must be read before StopLocked clears it.
        was_playing = tone.installed;
        StopLocked(tone);
    }
    if (was_playing) {
        ctx.platform.ToneOutputStopped(tone);
    }
}

bool ToneOutputBusy(Context& ctx) {
    ToneOutput& tone = ctx.tone;
    std::lock_guard guard(tone.lock);
    // The OR reaches 2 only if one of the operands does; one waiting note and one tick left give 1
    // | 1 = 1, not busy.
    return (tone.notes_waiting | tone.entry_fast_ticks_left) >= 2;
}

void MarkToneProgress(Context& ctx) {
    ToneOutput& tone = ctx.tone;
    std::lock_guard guard(tone.lock);
    tone.progress_seen = tone.progress_count;
}

ToneTick ToneTimerHook(ToneOutput& tone) {
    ToneTick tick{};
    std::lock_guard guard(tone.lock);
    if (!tone.installed) {
        return tick;
    }
    // Counting down and loading share a tick, so an entry of 3 ticks loaded on tick 1 is followed
    // by the next on tick 4. The test for zero keeps the unsigned count from wrapping before the
    // first load.
    if (tone.entry_fast_ticks_left != 0) {
        --tone.entry_fast_ticks_left;
        if (tone.entry_fast_ticks_left == 1) {
            // The busy answer may turn false now.
            ++tone.progress_count;
        }
    }
    if (tone.entry_fast_ticks_left == 0) {
        if (tone.queue.bytes_used == 0) {
            StopLocked(tone);
            tick.stopped = true;
        } else {
            NoteEntry& entry = tick.entry;
            entry.kind = ReadQueueByte(tone.queue);
            entry.duration_fast_ticks = ReadQueueWord(tone.queue);
            entry.divisor = ReadQueueWord(tone.queue);
            if (entry.kind != kGapEntry) {
                --tone.notes_waiting;
            }
            tone.entry_fast_ticks_left = entry.duration_fast_ticks;
            tick.entry_loaded = true;
            ++tone.progress_count;
        }
    }
    // Also runs on the tick that stops the output. The 8-bit wrap takes 0 to 248, from where 31
    // more steps lead back to 0.
    tone.chain_counter = static_cast<std::uint8_t>(tone.chain_counter - kChainStep);
    tick.system_tick = tone.chain_counter == 0;
    return tick;
}

std::uint16_t ToneQuietFastTicks(ToneOutput& tone) {
    std::lock_guard guard(tone.lock);
    // The tick that leaves one tick of the entry counts as progress; the next one ends it.
    constexpr std::uint16_t kLastBusyFastTicks = 2;
    if (!tone.installed || tone.entry_fast_ticks_left <= kLastBusyFastTicks) {
        return 0;
    }
    return static_cast<std::uint16_t>(tone.entry_fast_ticks_left - kLastBusyFastTicks);
}

void SkipToneQuietFastTicks(ToneOutput& tone, std::uint16_t ticks) {
    // Called before the guard because it takes the lock itself. The entry must not change between
    // the two locks, or the bound no longer holds.
    const std::uint16_t quiet = ToneQuietFastTicks(tone);
    const std::uint16_t passing = ticks < quiet ? ticks : quiet;
    std::lock_guard guard(tone.lock);
    tone.entry_fast_ticks_left = static_cast<std::uint16_t>(tone.entry_fast_ticks_left - passing);
    // Chained ticks crossed here are not reported; FastTicksToChainedTick tells beforehand where
    // the next one lies.
    tone.chain_counter = static_cast<std::uint8_t>(tone.chain_counter - kChainStep * passing);
}

std::uint16_t FastTicksToChainedTick(ToneOutput& tone) {
    std::lock_guard guard(tone.lock);
    return TicksToChainedTickLocked(tone);
}

bool ToneOutputPlaying(ToneOutput& tone) {
    std::lock_guard guard(tone.lock);
    return tone.installed;
}

bool ToneProgressSinceMark(ToneOutput& tone) {
    std::lock_guard guard(tone.lock);
    // A stopped output answers true, so a wait cannot hang on a hook that no longer runs.
    return !tone.installed || tone.progress_count != tone.progress_seen;
}

}  // namespace vornik
