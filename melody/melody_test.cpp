// The melody language: every note, rest and gap it queues (read back from the headless
// timeline), its settings, its errors, sub-strings, the retry on a full queue and the
// foreground drain.
#include "melody/melody.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "melody/tone_output.hpp"
#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"
#include "scene_fixture.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

using testing::TestRun;

struct Outcome {
    ErrorCode error = 0;
    // Every entry the hook loaded, in order.
    std::vector<NoteEntry> entries;
};

std::vector<NoteEntry> TimelineEntries(const std::string& timeline) {
    std::vector<NoteEntry> entries;
    std::istringstream lines(timeline);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        unsigned tick = 0;
        unsigned kind = 0;
        unsigned duration = 0;
        unsigned divisor = 0;
        if (fields >> tick >> kind >> duration >> divisor) {
            entries.push_back(NoteEntry{static_cast<std::uint8_t>(kind),
                                        static_cast<std::uint16_t>(duration),
                                        static_cast<std::uint16_t>(divisor)});
        }
    }
    return entries;
}

// Plays `text` and lets the output run until it stops by itself.
Outcome Play(TestRun& run, std::string_view text) {
    Context& ctx = *run.ctx;
    Outcome outcome;
    try {
        PlayMelody(ctx, *MakeLiteral(ctx, text));
    } catch (const RunError& error) {
        outcome.error = error.code;
    }
    while (ToneOutputPlaying(ctx.tone)) {
        ctx.platform.WaitForToneProgress(ctx.tone);
    }
    outcome.entries = TimelineEntries(run.platform->timeline_text);
    return outcome;
}

Outcome Play(std::string_view text) {
    TestRun run;
    return Play(run, text);
}

// Timer counts: 1193180 / f, rounded down.
constexpr std::uint16_t Divisor(std::uint16_t hz) {
    return static_cast<std::uint16_t>(1193180 / hz);
}

TEST(Melody, NoteFrequenciesComeFromOctaveSix) {
    struct Case {
        std::uint8_t octave;
        std::uint8_t semitone;
        std::uint16_t hz;
    };
    for (const Case c : {Case{2, 10, 440}, Case{2, 1, 262}, Case{4, 1, 1047}, Case{6, 12, 7902},
                         Case{0, 1, 65}, Case{0, 2, 69}, Case{0, 4, 78}, Case{0, 7, 93},
                         Case{0, 9, 104}, Case{0, 11, 117}, Case{0, 12, 123}, Case{2, 9, 415}}) {
        EXPECT_EQ(NoteFrequency(c.octave, c.semitone), c.hz)
            << int{c.octave} << "/" << int{c.semitone};
    }
}

// Legato: one entry per note, sounding for its whole duration d (d + d/2 ticks).
TEST(Melody, LengthsDotsTempoAndOctaves) {
    struct Case {
        const char* text;
        std::vector<NoteEntry> entries;
    };
    const std::uint16_t c4 = Divisor(1047);
    const Case cases[] = {
        {"ml c4", {{1, 300, c4}}},    // 200 units
        {"ml c4.", {{1, 450, c4}}},   // 300 units
        {"ml c4..", {{1, 525, c4}}},  // 350 units
        {"ml c0", {{1, 300, c4}}},    // the default length, 4
        {"ml c", {{1, 300, c4}}},
        {"ml c260", {{1, 300, c4}}},    // low 8 bits: 4
        {"ml l64 c", {{1, 18, c4}}},    // 12 units
        {"ml l3 c", {{1, 399, c4}}},    // 266 units
        {"ml t300 c", {{1, 817, c4}}},  // tempo 44: 545 units
        {"ml t32 c", {{1, 1125, c4}}},  // 750 units
        {"ml t255 c", {{1, 141, c4}}},  // 94 units
        {"ml o256 c", {{1, 300, Divisor(65)}}},
        {"ml o0< c", {{1, 300, Divisor(65)}}},
        {"ml o6> c", {{1, 300, Divisor(4186)}}},
        {"ml o2 a- g# a", {{1, 300, 2875}, {1, 300, 2875}, {1, 300, 2711}}},
        {"ml o3 c# d- e- d# b- a#",
         {{1, 300, Divisor(554)},
          {1, 300, Divisor(554)},
          {1, 300, Divisor(622)},
          {1, 300, Divisor(622)},
          {1, 300, Divisor(932)},
          {1, 300, Divisor(932)}}},
        {"ml n49", {{1, 300, c4}}},
        {"ml n1 n84", {{1, 300, Divisor(65)}, {1, 300, Divisor(7902)}}},
        {"ml n0", {{1, 300, 18}}},  // a rest of the default length
        {"ml c # 4 .", {{1, 450, Divisor(1109)}}},
        {"ml c4;d", {{1, 300, c4}, {1, 300, Divisor(1175)}}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Play(c.text);
        EXPECT_EQ(outcome.error, 0) << c.text;
        EXPECT_EQ(outcome.entries, c.entries) << c.text;
    }
}

TEST(Melody, ArticulationSplitsNotesIntoSoundAndGap) {
    struct Case {
        const char* text;
        std::vector<NoteEntry> entries;
    };
    const std::uint16_t a2 = 2711;
    const Case cases[] = {
        // d = 200: Normal 175 + 25 units, Staccato 150 + 50.
        {"o2 a", {{1, 262, a2}, {0, 37, 18}}},
        {"o2 mn a", {{1, 262, a2}, {0, 37, 18}}},
        {"o2 ms a", {{1, 225, a2}, {0, 75, 18}}},
        {"o2 ml a", {{1, 300, a2}}},
        // d = 100: 87 + 12, one unit short of d.
        {"o2 l8 a", {{1, 130, a2}, {0, 18, 18}}},
        // d = 5: Normal's gap rounds down to 0; Staccato keeps 3 + 1.
        {"o2 t255 l64 a", {{1, 6, a2}}},
        {"o2 ms t255 l64 a", {{1, 4, a2}, {0, 1, 18}}},
        // Rests and pauses have no gap in any articulation.
        {"n0", {{1, 300, 18}}},
        {"p4", {{1, 300, 18}}},
        {"p4.", {{1, 450, 18}}},
        {"p0", {}},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Play(c.text);
        EXPECT_EQ(outcome.error, 0) << c.text;
        EXPECT_EQ(outcome.entries, c.entries) << c.text;
    }
}

TEST(Melody, MalformedStringsRaiseTheirErrors) {
    struct Case {
        const char* text;
        ErrorCode error;
    };
    const Case cases[] = {
        {"c65", err::kIllegalFunctionCall}, {"l0", err::kIllegalFunctionCall},
        {"l", err::kIllegalFunctionCall},   {"l65", err::kIllegalFunctionCall},
        {"t31", err::kIllegalFunctionCall}, {"t256", err::kIllegalFunctionCall},
        {"t", err::kIllegalFunctionCall},   {"o7", err::kIllegalFunctionCall},
        {"o", err::kIllegalFunctionCall},   {"c-", err::kIllegalFunctionCall},
        {"b#", err::kIllegalFunctionCall},  {"e+", err::kIllegalFunctionCall},
        {"f-", err::kIllegalFunctionCall},  {"n85", err::kIllegalFunctionCall},
        {"n-1", err::kIllegalFunctionCall}, {"p65", err::kIllegalFunctionCall},
        {"mx", err::kIllegalFunctionCall},  {"cm", err::kIllegalFunctionCall},
        {"h", err::kIllegalFunctionCall},   {"c,d", err::kIllegalFunctionCall},
        {"x", err::kIllegalFunctionCall},   {"c123456", err::kIllegalFunctionCall},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Play(c.text).error, c.error) << c.text;
    }
    for (const char* accepted :
         {"l64", "t32", "t255", "o6", "o0", "n84", "p64", "mf", "mb", "  "}) {
        EXPECT_EQ(Play(accepted).error, 0) << accepted;
    }
}

TEST(Melody, SceneTuneQueuesTwentyFourEntriesAndPlaysFor2176Ticks) {
    TestRun run;
    Context& ctx = *run.ctx;
    PlayMelody(ctx, *MakeLiteral(ctx, kSceneTune));
    // Everything fitted: the call returned at once, before any time passed.
    EXPECT_EQ(run.platform->now_fast_ticks(), 0u);
    EXPECT_EQ(ctx.tone.notes_waiting, 12);
    EXPECT_EQ(ctx.tone.queue.bytes_used, 24 * 5);
    EXPECT_EQ(ctx.platform.NextWaitEvent(false).kind, PlatformEventKind::InputClosed);

    // The timeline: one line per entry as the hook loads it, then the stop 2176 ticks after
    // the first tick.
    std::string expected;
    for (const testing::TimedEntry& timed : testing::SceneTuneSchedule()) {
        expected += std::to_string(timed.tick) + " " + std::to_string(timed.entry.kind) + " " +
                    std::to_string(timed.entry.duration_fast_ticks) + " " +
                    std::to_string(timed.entry.divisor) + "\n";
    }
    expected += "2177 stop\n";
    EXPECT_EQ(run.platform->timeline_text, expected);
    EXPECT_EQ(run.platform->now_fast_ticks(), testing::kSceneTuneStopTick);

    // The settings persist into the next call: Background, octave 0, length 8.
    EXPECT_EQ(ctx.melody.play_mode, PlayMode::Background);
    EXPECT_EQ(ctx.melody.octave, 0);
    EXPECT_EQ(ctx.melody.default_length, 8);
    EXPECT_EQ(ctx.melody.tempo, 120);
    PlayMelody(ctx, *MakeLiteral(ctx, "c"));
    EXPECT_EQ(ctx.platform.NextWaitEvent(false).kind, PlatformEventKind::InputClosed);
    const std::vector<NoteEntry> entries = TimelineEntries(run.platform->timeline_text);
    ASSERT_EQ(entries.size(), 26u);
    EXPECT_EQ(entries[24], (NoteEntry{1, 130, testing::kDivisorC0}));
}

TEST(Melody, BackgroundReturnsOnceTheLastEntryFits) {
    TestRun run;
    Context& ctx = *run.ctx;
    // 20 eighth notes in Normal articulation: 40 entries, two more than the queue holds.
    PlayMelody(ctx, *MakeLiteral(ctx, "mb o2 l8 aaaaaaaaaaaaaaaaaaaa"));
    // The output started when the queue first filled (at the 39th entry); the 40th fitted
    // when the hook loaded the second entry, the first gap, on tick 1 + 130.
    EXPECT_EQ(run.platform->now_fast_ticks(), 131u);
    EXPECT_EQ(ctx.tone.queue.bytes_used, 190);
    EXPECT_EQ(TimelineEntries(run.platform->timeline_text).size(), 2u);
    EXPECT_EQ(ctx.platform.NextWaitEvent(false).kind, PlatformEventKind::InputClosed);
    EXPECT_EQ(TimelineEntries(run.platform->timeline_text).size(), 40u);
}

TEST(Melody, ARetriedNoteQueuesOnlyItsGap) {
    TestRun run;
    // 18 Normal notes (36 entries) and one Legato note fill 37 places; the last note's sound
    // takes the 38th and its gap must wait for the hook.
    const Outcome outcome = Play(run, "mb o2 l8 aaaaaaaaaaaaaaaaaa ml b mn c");
    ASSERT_EQ(outcome.error, 0);
    ASSERT_EQ(outcome.entries.size(), 39u);
    EXPECT_EQ(outcome.entries[36], (NoteEntry{1, 150, Divisor(494)}));
    EXPECT_EQ(outcome.entries[37], (NoteEntry{1, 130, Divisor(262)}));
    EXPECT_EQ(outcome.entries[38], (NoteEntry{0, 18, 18}));
    EXPECT_FALSE(run.ctx->melody.gap_pending);
}

TEST(Melody, ForegroundReturnsWhileTheLastNoteStillSounds) {
    TestRun run;
    Context& ctx = *run.ctx;
    PlayMelody(ctx, *MakeLiteral(ctx, "ml o2 a a"));
    // Entry 1 (300 ticks) is loaded on tick 1. On tick 300 it has one tick left and only
    // the last note waits: the output is no longer busy, and the call returns while the
    // output plays on.
    EXPECT_EQ(run.platform->now_fast_ticks(), 300u);
    EXPECT_TRUE(ToneOutputPlaying(ctx.tone));
    EXPECT_EQ(ctx.tone.entry_fast_ticks_left, 1);
    EXPECT_EQ(ctx.tone.notes_waiting, 1);
    EXPECT_EQ(ctx.platform.NextWaitEvent(false).kind, PlatformEventKind::InputClosed);
    EXPECT_EQ(run.platform->now_fast_ticks(), 601u);
}

// A foreground tune of two and a half hours plays on the virtual clock in no time, every
// entry in its place: Legato whole notes at tempo 32 are 3000 units, 4500 ticks each.
TEST(Melody, AForegroundTuneOfHoursEndsOnItsVirtualTick) {
    TestRun run;
    Context& ctx = *run.ctx;
    PlayMelody(ctx, *MakeLiteral(ctx, "mf ml t32 l1 o2 " + std::string(2000, 'c')));
    // Entry k is loaded on tick 1 + 4500 (k - 1); the call returns when the 1999th has one
    // tick left.
    EXPECT_EQ(run.platform->now_fast_ticks(), 1u + 1999u * 4500u - 1u);
    EXPECT_EQ(ctx.platform.NextWaitEvent(false).kind, PlatformEventKind::InputClosed);
    EXPECT_EQ(run.platform->now_fast_ticks(), 1u + 2000u * 4500u);
    const std::string& timeline = run.platform->timeline_text;
    EXPECT_EQ(TimelineEntries(timeline).size(), 2000u);
    EXPECT_NE(timeline.find("\n4501 1 4500 " + std::to_string(Divisor(262)) + "\n"),
              std::string::npos);
    EXPECT_TRUE(timeline.ends_with("\n9000001 stop\n"));
}

// A key-down asked for thousands of years into the run comes on the horizon of the virtual
// clock, where a tune still plays (its sound's sample positions once overflowed there).
TEST(Melody, ATuneAfterAKeyYearsAwayPlaysOnTheHorizon) {
    TestRun run(HeadlessOptions{.key_at_seconds = 3333365535.0});
    WaitForKey(*run.ctx, 0);
    EXPECT_EQ(run.platform->now_fast_ticks(), std::uint64_t{1} << 36);
    const Outcome outcome = Play(run, "mb ml o2 l4 c");
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.entries, (std::vector<NoteEntry>{{1, 300, Divisor(262)}}));
    EXPECT_EQ(run.platform->now_fast_ticks(), (std::uint64_t{1} << 36) + 301u);
}

TEST(Melody, SubStringsNumbersAndNesting) {
    TestRun run;
    Context& ctx = *run.ctx;
    const VariableHandle tune = *DeclareStringVariable(ctx);
    const VariableHandle octave = *DeclareIntegerVariable(ctx);
    const VariableHandle number = *DeclareIntegerVariable(ctx);
    AssignString(ctx, *MakeLiteral(ctx, "ml c"), tune);
    SetIntegerVariable(ctx, octave, 3);
    // "x" + ref(tune) + "o=" + ref(octave) + "c": the sub-string, then octave 3 through "=".
    StringValue text =
        Concatenate(ctx, *MakeLiteral(ctx, "x"), MakeSubstringRef(ctx, tune, var_type::kString));
    text = Concatenate(ctx, text, *MakeLiteral(ctx, "o="));
    text = Concatenate(ctx, text, MakeSubstringRef(ctx, octave, var_type::kInteger));
    text = Concatenate(ctx, text, *MakeLiteral(ctx, "d"));
    ASSERT_TRUE(IsTemporary(ctx, text));
    const std::uint16_t in_use = TemporariesInUse(ctx);
    PlayMelody(ctx, text);
    // The temporary command string is released.
    EXPECT_EQ(TemporariesInUse(ctx), in_use - 1);
    EXPECT_EQ(ctx.melody.octave, 3);
    EXPECT_EQ(ctx.platform.NextWaitEvent(false).kind, PlatformEventKind::InputClosed);
    EXPECT_EQ(TimelineEntries(run.platform->timeline_text),
              (std::vector<NoteEntry>{{1, 300, Divisor(1047)}, {1, 300, Divisor(587)}}));

    // X naming a number, and "=" naming a string.
    SetIntegerVariable(ctx, number, 1);
    const auto expect_error = [&ctx](StringValue value, ErrorCode code) {
        try {
            PlayMelody(ctx, value);
            ADD_FAILURE() << "no error";
        } catch (const RunError& error) {
            EXPECT_EQ(error.code, code);
        }
    };
    expect_error(
        Concatenate(ctx, *MakeLiteral(ctx, "x"), MakeSubstringRef(ctx, number, var_type::kInteger)),
        err::kTypeMismatch);
    expect_error(
        Concatenate(ctx, *MakeLiteral(ctx, "o="), MakeSubstringRef(ctx, tune, var_type::kString)),
        err::kTypeMismatch);
}

// A chain of variables V1 .. Vn, each calling the next; the last plays a note.
ErrorCode PlayNested(int depth) {
    TestRun run;
    Context& ctx = *run.ctx;
    std::vector<VariableHandle> chain;
    for (int i = 0; i < depth; ++i) {
        chain.push_back(*DeclareStringVariable(ctx));
    }
    AssignString(ctx, *MakeLiteral(ctx, "mb c"), chain.back());
    for (int i = depth - 2; i >= 0; --i) {
        AssignString(ctx,
                     Concatenate(ctx, *MakeLiteral(ctx, "x"),
                                 MakeSubstringRef(ctx, chain[i + 1], var_type::kString)),
                     chain[i]);
    }
    try {
        PlayMelody(ctx, Concatenate(ctx, *MakeLiteral(ctx, "x"),
                                    MakeSubstringRef(ctx, chain[0], var_type::kString)));
    } catch (const RunError& error) {
        return error.code;
    }
    return 0;
}

TEST(Melody, SubStringsNestFiveDeepAndTheSixthIsOutOfMemory) {
    EXPECT_EQ(PlayNested(5), 0);
    EXPECT_EQ(PlayNested(6), err::kOutOfMemory);
}

TEST(Melody, AStringThatCallsItselfEndsWithAnError) {
    TestRun run;
    Context& ctx = *run.ctx;
    const VariableHandle self = *DeclareStringVariable(ctx);
    AssignString(ctx,
                 Concatenate(ctx, *MakeLiteral(ctx, "mb c x"),
                             MakeSubstringRef(ctx, self, var_type::kString)),
                 self);
    try {
        PlayMelody(ctx, VariableValue(self));
        ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
        EXPECT_EQ(error.code, err::kOutOfMemory);
    }
}

}  // namespace
}  // namespace vornik
