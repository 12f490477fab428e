// The scene's tune as the headless renderer records it: the WAV's length, every entry's
// boundaries to the sample, each note's pitch measured from the samples, and the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "melody/melody.hpp"
#include "melody/tone_output.hpp"
#include "melody/tone_synth.hpp"
#include "scene/scene_script.hpp"
#include "scene_fixture.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

using testing::TestRun;
using testing::TimedEntry;

// The scene's tune, played to its end in a key wait that ends when the output goes idle.
struct SceneTune {
    SceneTune() {
        Context& ctx = *run.ctx;
        PlayMelody(ctx, *MakeLiteral(ctx, kSceneTune));
        ctx.platform.NextWaitEvent(false);
        samples = run.platform->WavSamples();
    }
    TestRun run;
    std::vector<std::int16_t> samples;
    std::vector<TimedEntry> entries = testing::SceneTuneSchedule();
};

std::uint64_t Sample(std::uint64_t tick) {
    return tick * 2048 * 48000 / 1193180;
}

TEST(Wav, LastsUntilTheOutputStopsItself) {
    SceneTune tune;
    // The output stops on tick 2177: 2177 * 2048 * 48000 / 1193180 = 179359.1 samples.
    EXPECT_EQ(tune.samples.size(), 179359u);
    EXPECT_EQ(FastTickSample(2177), 179359u);
}

TEST(Wav, GapsAreSilentAndNotesFillTheirTicksToTheSample) {
    SceneTune tune;
    const auto& s = tune.samples;
    for (const TimedEntry& timed : tune.entries) {
        const std::uint64_t first = Sample(timed.tick);
        const std::uint64_t end = Sample(timed.tick + timed.entry.duration_fast_ticks);
        ASSERT_LE(end, s.size());
        if (timed.entry.kind == kGapEntry) {
            for (std::uint64_t n = first; n < end; ++n) {
                ASSERT_EQ(s[n], 0) << "gap at tick " << timed.tick << ", sample " << n;
            }
            continue;
        }
        // The sample before a note belongs to the silence before it (a gap, or the time
        // before tick 1); the note's own first and last samples already carry its sound.
        ASSERT_EQ(s[first - 1], 0) << timed.tick;
        int early = 0;
        int late = 0;
        for (int i = 0; i < 4; ++i) {
            early = std::max(early, std::abs(int{s[first + i]}));
            late = std::max(late, std::abs(int{s[end - 1 - i]}));
        }
        EXPECT_GT(early, 0) << timed.tick;
        EXPECT_GT(late, 0) << timed.tick;
        // No click: the sound fades in and out over 2 ms instead of jumping.
        EXPECT_LT(early, kToneAmplitude / 50) << timed.tick;
        EXPECT_LT(late, kToneAmplitude / 50) << timed.tick;
    }
    // Before the first tick, nothing sounds.
    for (std::uint64_t n = 0; n < Sample(1); ++n) {
        ASSERT_EQ(s[n], 0);
    }
}

// Rising zero crossings of the steady part of a note, interpolated between samples.
double MeasuredFrequency(const std::vector<std::int16_t>& s, std::uint64_t first,
                         std::uint64_t end) {
    constexpr std::uint64_t kFade = 96;
    double first_crossing = -1.0;
    double last_crossing = -1.0;
    int crossings = 0;
    for (std::uint64_t n = first + kFade; n + 1 < end - kFade; ++n) {
        if (s[n] < 0 && s[n + 1] >= 0) {
            const double at = static_cast<double>(n) +
                              static_cast<double>(-s[n]) / static_cast<double>(s[n + 1] - s[n]);
            if (crossings == 0) {
                first_crossing = at;
            }
            last_crossing = at;
            ++crossings;
        }
    }
    return (crossings - 1) * 48000.0 / (last_crossing - first_crossing);
}

TEST(Wav, EachNoteSoundsAtItsTimerFrequency) {
    SceneTune tune;
    for (const TimedEntry& timed : tune.entries) {
        if (timed.entry.kind == kGapEntry) {
            continue;
        }
        const double expected = 1193180.0 / timed.entry.divisor;
        const double measured = MeasuredFrequency(
            tune.samples, Sample(timed.tick), Sample(timed.tick + timed.entry.duration_fast_ticks));
        EXPECT_NEAR(measured, expected, expected * 0.002) << "tick " << timed.tick;
    }
}

TEST(Wav, FileIsMonoSixteenBitAt48kHz) {
    SceneTune tune;
    const std::vector<std::uint8_t> file = tune.run.platform->WavFileBytes();
    ASSERT_EQ(file.size(), 44u + 2u * 179359u);
    const auto u32 = [&file](std::size_t at) {
        return static_cast<std::uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                          (static_cast<std::uint32_t>(file[at + 3]) << 24));
    };
    const auto u16 = [&file](std::size_t at) {
        return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
    };
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 2u * 179359u);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1);  // PCM
    EXPECT_EQ(u16(22), 1);  // mono
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(28), 96000u);
    EXPECT_EQ(u16(32), 2);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(u32(40), 2u * 179359u);
    const std::size_t middle = 44 + 2 * 20000;
    EXPECT_EQ(static_cast<std::int16_t>(u16(middle)), tune.samples[20000]);
}

TEST(Wav, AKeyMidTuneCutsTheSound) {
    HeadlessOptions options;
    options.key_at_seconds = 1.1;  // 640.87 FastTicks: the key follows tick 640
    TestRun run(options);
    Context& ctx = *run.ctx;
    PlayMelody(ctx, *MakeLiteral(ctx, kSceneTune));
    ctx.platform.DiscardQueuedKeys();
    EXPECT_EQ(ctx.platform.NextWaitEvent(false).kind, PlatformEventKind::KeyDown);
    StopToneOutput(ctx);
    EXPECT_EQ(run.platform->now_fast_ticks(), 640u);
    const std::string& timeline = run.platform->timeline_text;
    EXPECT_EQ(timeline.substr(timeline.size() - 9), "640 stop\n");
    const std::vector<std::int16_t> samples = run.platform->WavSamples();
    EXPECT_EQ(samples.size(), Sample(640));
    // Tick 640 falls inside the fifth note (G, ticks 593 to 722): the recording ends with
    // the note faded out over its last 2 ms, loud just before.
    int before_fade = 0;
    for (std::size_t n = samples.size() - 400; n < samples.size() - 200; ++n) {
        before_fade = std::max(before_fade, std::abs(int{samples[n]}));
    }
    EXPECT_GT(before_fade, kToneAmplitude / 2);
    EXPECT_LT(std::abs(int{samples.back()}), kToneAmplitude / 50);
}

TEST(Wav, ChunkedRenderingGivesTheSameSamples) {
    ToneSynth synth;
    synth.ToneAt(1, 18356);
    synth.ToneAt(131, 18);
    synth.ToneAt(149, 150);
    synth.ToneAt(200, 150);  // the same count continues the wave
    synth.SilenceAt(300);
    const std::uint64_t total = FastTickSample(310);
    std::vector<std::int16_t> whole(total);
    synth.Render(0, whole);
    std::vector<std::int16_t> chunked(total);
    for (std::uint64_t first = 0; first < total; first += 512) {
        const std::uint64_t count = std::min<std::uint64_t>(512, total - first);
        synth.Render(first, std::span<std::int16_t>(chunked).subspan(first, count));
    }
    EXPECT_EQ(whole, chunked);
    // The rest count is silence.
    for (std::uint64_t n = FastTickSample(131); n < FastTickSample(149); ++n) {
        ASSERT_EQ(whole[n], 0);
    }
    EXPECT_TRUE(synth.SilentFrom(FastTickSample(300)));
    EXPECT_FALSE(synth.SilentFrom(FastTickSample(299)));
}

// Records what the platform streams; takes at most `capacity` samples.
struct RecordingSink : SoundSink {
    bool TakeSamples(std::span<const std::int16_t> samples) override {
        EXPECT_LE(samples.size(), 8192u);  // in chunks, never the whole sound at once
        taken.insert(taken.end(), samples.begin(), samples.end());
        return true;
    }
    std::uint64_t capacity_samples() const override { return capacity; }
    void TooLong() override { too_long = true; }
    std::uint64_t capacity = ~std::uint64_t{0};
    std::vector<std::int16_t> taken;
    bool too_long = false;
};

TEST(Wav, StreamedSoundIsTheKeptSound) {
    // The scene's tune, and a cut while a note sounds (the fade-out reaches back before it).
    for (const std::optional<double> key_at : {std::optional<double>{}, std::optional{1.1}}) {
        std::vector<std::vector<std::int16_t>> results;
        for (const auto sound : {HeadlessOptions::Sound::Keep, HeadlessOptions::Sound::Stream}) {
            RecordingSink sink;
            HeadlessOptions options;
            options.key_at_seconds = key_at;
            options.sound = sound;
            options.sound_sink = &sink;
            TestRun run(options);
            Context& ctx = *run.ctx;
            PlayMelody(ctx, *MakeLiteral(ctx, kSceneTune));
            ctx.platform.NextWaitEvent(false);
            StopToneOutput(ctx);
            ctx.platform.NextWaitEvent(true);  // and a tick of silence after the cut
            if (sound == HeadlessOptions::Sound::Keep) {
                results.push_back(run.platform->WavSamples());
            } else {
                run.platform->FinishSound();
                results.push_back(sink.taken);
            }
        }
        EXPECT_EQ(results[0], results[1]) << "key at " << key_at.value_or(-1);
    }
}

TEST(Wav, ASoundLongerThanTheSinkHoldsIsCutOffUnmade) {
    RecordingSink sink;
    sink.capacity = 1000;
    HeadlessOptions options;
    options.key_at_seconds = 3.0e7;  // a year of silence after the tune
    options.sound = HeadlessOptions::Sound::Stream;
    options.sound_sink = &sink;
    TestRun run(options);
    Context& ctx = *run.ctx;
    PlayMelody(ctx, *MakeLiteral(ctx, kSceneTune));
    ctx.platform.NextWaitEvent(false);
    run.platform->FinishSound();
    EXPECT_TRUE(sink.too_long);
    EXPECT_LE(sink.taken.size(), 1000u);
}

}  // namespace
}  // namespace vornik
