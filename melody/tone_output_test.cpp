// The note queue and the tone hook: capacity and wrap-around of the ring, durations and
// divisors, the exact length of every entry, busy, start and stop.
#include "melody/tone_output.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testing.hpp"

namespace vornik {
namespace {

using testing::TestRun;

// Runs the hook until it stops the output; returns each loaded entry with its tick (the first
// hook call is tick 1) and the tick of the stop.
struct HookTrace {
    std::vector<std::pair<std::uint64_t, NoteEntry>> loads;
    std::uint64_t stop_fast_tick = 0;
};

HookTrace RunHookUntilStopped(ToneOutput& tone, std::uint64_t limit = 1000000) {
    HookTrace trace;
    for (std::uint64_t tick = 1; tick <= limit; ++tick) {
        const ToneTick result = ToneTimerHook(tone);
        if (result.entry_loaded) {
            trace.loads.emplace_back(tick, result.entry);
        }
        if (result.stopped) {
            trace.stop_fast_tick = tick;
            break;
        }
    }
    return trace;
}

TEST(ToneOutput, DurationsAndDivisors) {
    struct Case {
        std::uint16_t units;
        std::uint16_t ticks;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{87, 130}, Case{100, 150},
                         Case{43689, 65533}, Case{43690, 65535}, Case{65535, 65535}}) {
        EXPECT_EQ(DurationUnitsToFastTicks(c.units), c.ticks) << c.units;
    }
    EXPECT_EQ(DivisorForFrequency(0), 18);
    EXPECT_EQ(DivisorForFrequency(36), std::nullopt);
    EXPECT_EQ(DivisorForFrequency(37), 32248);
    EXPECT_EQ(DivisorForFrequency(440), 2711);
    EXPECT_EQ(DivisorForFrequency(32767), 36);
    EXPECT_EQ(DivisorForFrequency(32768), std::nullopt);
    EXPECT_EQ(DivisorForFrequency(65), 18356);
}

TEST(ToneOutput, EntryBytesInTheRing) {
    TestRun run;
    Context& ctx = *run.ctx;
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 100, 440), ToneResult::Accepted);
    // A gap is silent whatever frequency it is given.
    ASSERT_EQ(EnqueueNoteEntry(ctx, kGapEntry, 12, 440), ToneResult::Accepted);
    const auto& b = ctx.tone.queue.buffer;
    // 150 ticks = 0096h, 2711 = 0A97h; 18 ticks = 0012h, divisor 18 = 0012h.
    const std::vector<std::uint8_t> expected = {1, 0x96, 0x00, 0x97, 0x0A,
                                                0, 0x12, 0x00, 0x12, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 10), expected);
    EXPECT_EQ(ctx.tone.queue.bytes_used, 10);
    EXPECT_EQ(ctx.tone.notes_waiting, 1);
}

TEST(ToneOutput, HoldsThirtyEightEntriesThenOneMoreAfterTheHookTakesOne) {
    TestRun run;
    Context& ctx = *run.ctx;
    for (int i = 0; i < 38; ++i) {
        ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 440), ToneResult::Accepted) << i;
    }
    EXPECT_EQ(ctx.tone.queue.bytes_used, 190);
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 440), ToneResult::QueueFull);
    EXPECT_EQ(ctx.tone.queue.bytes_used, 190);
    EXPECT_EQ(ctx.tone.notes_waiting, 38);

    StartToneOutput(ctx);
    ToneTimerHook(ctx.tone);  // loads the first entry: 5 bytes free
    EXPECT_EQ(ctx.tone.notes_waiting, 37);
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 440), ToneResult::Accepted);
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 440), ToneResult::QueueFull);
    StopToneOutput(ctx);
}

TEST(ToneOutput, EntriesWrapAroundTheRingEnd) {
    TestRun run;
    Context& ctx = *run.ctx;
    StartToneOutput(ctx);
    // 38 entries end at byte 190; after the hook has taken two, the 39th and 40th entries
    // occupy bytes 190, 191 and then 0 .. 7: the 39th wraps inside its duration field.
    for (int i = 0; i < 38; ++i) {
        ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 2, 100), ToneResult::Accepted);
    }
    ToneTimerHook(ctx.tone);  // tick 1: loads entry 1 (3 ticks)
    ToneTimerHook(ctx.tone);
    ToneTimerHook(ctx.tone);
    ToneTimerHook(ctx.tone);  // tick 4: loads entry 2
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 1000, 37), ToneResult::Accepted);
    ASSERT_EQ(EnqueueNoteEntry(ctx, kGapEntry, 7, 0), ToneResult::Accepted);
    EXPECT_EQ(ctx.tone.queue.write_position, 8);
    EXPECT_EQ(ctx.tone.queue.buffer[190], 1);
    EXPECT_EQ(ctx.tone.queue.buffer[191], 1500 & 0xFF);
    EXPECT_EQ(ctx.tone.queue.buffer[0], 1500 >> 8);
    const HookTrace trace = RunHookUntilStopped(ctx.tone);
    ASSERT_EQ(trace.loads.size(), 38u);
    EXPECT_EQ(trace.loads[36].second, (NoteEntry{1, 1500, 32248}));
    EXPECT_EQ(trace.loads[37].second, (NoteEntry{0, 10, 18}));
    EXPECT_EQ(ctx.tone.queue.bytes_used, 0);
}

TEST(ToneOutput, EveryEntryLastsExactlyItsTicksAndTheLastStopsTheOutput) {
    TestRun run;
    Context& ctx = *run.ctx;
    // 1, 2 and 100 units: 1, 3 and 150 ticks.
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 1, 440), ToneResult::Accepted);
    ASSERT_EQ(EnqueueNoteEntry(ctx, kGapEntry, 2, 0), ToneResult::Accepted);
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 100, 0), ToneResult::Accepted);
    StartToneOutput(ctx);
    EXPECT_TRUE(ToneOutputPlaying(ctx.tone));
    const HookTrace trace = RunHookUntilStopped(ctx.tone);
    ASSERT_EQ(trace.loads.size(), 3u);
    EXPECT_EQ(trace.loads[0].first, 1u);
    EXPECT_EQ(trace.loads[1].first, 2u);
    EXPECT_EQ(trace.loads[2].first, 5u);
    EXPECT_EQ(trace.stop_fast_tick, 155u);
    EXPECT_FALSE(ToneOutputPlaying(ctx.tone));
    EXPECT_EQ(ctx.tone.entry_fast_ticks_left, 0);
    // Once stopped, the hook does nothing.
    EXPECT_FALSE(ToneTimerHook(ctx.tone).entry_loaded);
}

TEST(ToneOutput, BusyWhileTwoNotesWaitOrTheEntryHasTwoTicksLeft) {
    TestRun run;
    Context& ctx = *run.ctx;
    EXPECT_FALSE(ToneOutputBusy(ctx));
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 2, 440), ToneResult::Accepted);  // 3 ticks
    EXPECT_FALSE(ToneOutputBusy(ctx));                                           // one note waiting
    ASSERT_EQ(EnqueueNoteEntry(ctx, kGapEntry, 20, 0), ToneResult::Accepted);
    EXPECT_FALSE(ToneOutputBusy(ctx));  // gaps do not count
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 2, 440), ToneResult::Accepted);
    EXPECT_TRUE(ToneOutputBusy(ctx));  // two notes waiting
    StartToneOutput(ctx);
    ToneTimerHook(ctx.tone);  // first note: 3 ticks left, one note waiting
    EXPECT_TRUE(ToneOutputBusy(ctx));
    ToneTimerHook(ctx.tone);  // 2 left
    EXPECT_TRUE(ToneOutputBusy(ctx));
    ToneTimerHook(ctx.tone);  // 1 left: 1 | 1
    EXPECT_FALSE(ToneOutputBusy(ctx));
    ToneTimerHook(ctx.tone);  // the gap: 30 ticks, one note waiting
    EXPECT_TRUE(ToneOutputBusy(ctx));
    StopToneOutput(ctx);
    EXPECT_FALSE(ToneOutputBusy(ctx));
}

TEST(ToneOutput, StartIsIdempotentAndStopDiscardsEverything) {
    TestRun run;
    Context& ctx = *run.ctx;
    StopToneOutput(ctx);  // idle: harmless
    EXPECT_FALSE(ToneOutputPlaying(ctx.tone));
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 440), ToneResult::Accepted);
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 440), ToneResult::Accepted);
    StartToneOutput(ctx);
    ToneTimerHook(ctx.tone);
    StartToneOutput(ctx);  // changes nothing
    EXPECT_EQ(ctx.tone.notes_waiting, 1);
    EXPECT_EQ(ctx.tone.entry_fast_ticks_left, 15);
    StopToneOutput(ctx);
    EXPECT_FALSE(ToneOutputPlaying(ctx.tone));
    EXPECT_EQ(ctx.tone.notes_waiting, 0);
    EXPECT_EQ(ctx.tone.entry_fast_ticks_left, 0);
    EXPECT_EQ(ctx.tone.queue.bytes_used, 0);
    EXPECT_EQ(ctx.tone.queue.read_position, 0);
    EXPECT_EQ(ctx.tone.queue.write_position, 0);
}

TEST(ToneOutput, FrequenciesOutsideTheGeneratorsRangeAreRefusedAndChangeNothing) {
    TestRun run;
    Context& ctx = *run.ctx;
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 36), ToneResult::FrequencyOutOfRange);
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 32768), ToneResult::FrequencyOutOfRange);
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 65535), ToneResult::FrequencyOutOfRange);
    EXPECT_EQ(ctx.tone.queue.bytes_used, 0);
    EXPECT_EQ(ctx.tone.notes_waiting, 0);
    EXPECT_EQ(EnqueueNoteEntry(ctx, kGapEntry, 10, 36), ToneResult::Accepted);  // a gap is silent
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 37), ToneResult::Accepted);
    EXPECT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 10, 32767), ToneResult::Accepted);
    EXPECT_EQ(ctx.tone.queue.bytes_used, 15);
    EXPECT_EQ(ctx.tone.notes_waiting, 2);
}

TEST(ToneOutput, ChainCounterPassesEvery32ndTickOn) {
    TestRun run;
    Context& ctx = *run.ctx;
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 100, 440), ToneResult::Accepted);
    StartToneOutput(ctx);
    std::vector<int> system_ticks;
    for (int tick = 1; tick <= 100; ++tick) {
        if (ToneTimerHook(ctx.tone).system_tick) {
            system_ticks.push_back(tick);
        }
    }
    // The counter starts at 8: the first tick brings it to 0.
    EXPECT_EQ(system_ticks, (std::vector<int>{1, 33, 65, 97}));
}

// A virtual clock lets the ticks in which the hook only counts down pass at once; what
// follows is as if the hook had run on each of them.
TEST(ToneOutput, QuietTicksPassAtOnceAsTheHookWouldPassThem) {
    TestRun run;
    Context& ctx = *run.ctx;
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 100, 440), ToneResult::Accepted);  // 150 ticks
    ASSERT_EQ(EnqueueNoteEntry(ctx, kNoteEntry, 2, 440), ToneResult::Accepted);    // 3 ticks
    EXPECT_EQ(ToneQuietFastTicks(ctx.tone), 0);                                    // not playing
    StartToneOutput(ctx);
    EXPECT_EQ(ToneQuietFastTicks(ctx.tone), 0);        // nothing loaded yet
    EXPECT_TRUE(ToneTimerHook(ctx.tone).system_tick);  // tick 1 loads 150, counter 0
    EXPECT_EQ(FastTicksToChainedTick(ctx.tone), 32);
    // Ticks 2 to 149 leave 149 down to 2 ticks; tick 150 leaves 1, the busy answer's change.
    EXPECT_EQ(ToneQuietFastTicks(ctx.tone), 148);
    SkipToneQuietFastTicks(ctx.tone, 200);  // never more than the quiet ones
    EXPECT_EQ(ctx.tone.entry_fast_ticks_left, 2);
    // 148 steps of 8 down from 0: 256 - 1184 % 256 = 96.
    EXPECT_EQ(ctx.tone.chain_counter, 96);
    // Ticks 33, 65, 97 and 129 were passed on among them; the next is 161.
    EXPECT_EQ(FastTicksToChainedTick(ctx.tone), 12);
    EXPECT_EQ(ToneQuietFastTicks(ctx.tone), 0);
    const std::uint32_t progress = ctx.tone.progress_count;
    EXPECT_FALSE(ToneTimerHook(ctx.tone).entry_loaded);  // tick 150
    EXPECT_EQ(ctx.tone.progress_count, progress + 1);
    EXPECT_TRUE(ToneTimerHook(ctx.tone).entry_loaded);  // tick 151: the 3-tick note
    EXPECT_EQ(ToneQuietFastTicks(ctx.tone), 1);
    SkipToneQuietFastTicks(ctx.tone, 1);
    EXPECT_EQ(ctx.tone.chain_counter, 72);  // 80 after tick 151, one step more
    EXPECT_EQ(ToneQuietFastTicks(ctx.tone), 0);
}

}  // namespace
}  // namespace vornik
