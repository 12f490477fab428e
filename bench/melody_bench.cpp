// The tone output's costs: synthesis per second of sound (in 512-sample buffers, as the
// audio device asks for them, with the hook run for each FastTick) and PlayMelody of a
// 1000-note string on the headless platform's virtual clock.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "melody/melody.hpp"
#include "melody/tone_output.hpp"
#include "melody/tone_synth.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

constexpr std::size_t kBufferSamples = 512;

// One second of a steady tone of timer count `divisor`: 48000 samples.
void BM_SynthesisPerSecondOfSound(benchmark::State& state) {
    const auto divisor = static_cast<std::uint16_t>(state.range(0));
    std::vector<std::int16_t> buffer(kBufferSamples);
    std::uint64_t tick = 1;
    std::uint64_t rendered = 0;
    ToneSynth synth;
    for (auto _ : state) {
        const std::uint64_t end = rendered + kToneSampleRateHz;
        while (rendered < end) {
            // A new entry of the same tone every 150 ticks, as a melody's queue would load.
            while (FastTickSample(tick) <
                   rendered + kBufferSamples + ToneSynth::LookaheadSamples()) {
                if (tick % 150 == 1) {
                    synth.ToneAt(tick, divisor);
                }
                ++tick;
            }
            synth.Render(rendered, buffer);
            synth.DiscardBefore(rendered);
            rendered += kBufferSamples;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetLabel("one iteration = 1 s of sound");
}
// The scene's lowest note (65 Hz), A 440 and the language's highest note (7902 Hz).
BENCHMARK(BM_SynthesisPerSecondOfSound)
    ->Arg(18356)
    ->Arg(2711)
    ->Arg(150)
    ->Unit(benchmark::kMicrosecond);

// 1000 Legato sixteenth notes at tempo 255: the queue fills after 38 and every further note
// waits for the hook, which runs on the virtual clock.
void BM_PlayMelodyOf1000Notes(benchmark::State& state) {
    std::string tune = "mb ml t255 l16 o3";
    for (int i = 0; i < 1000; ++i) {
        tune += "cdefgab"[i % 7];
    }
    for (auto _ : state) {
        state.PauseTiming();
        testing::TestRun run;
        Context& ctx = *run.ctx;
        const StringValue text = *MakeLiteral(ctx, tune);
        state.ResumeTiming();
        PlayMelody(ctx, text);
        benchmark::DoNotOptimize(run.platform->now_fast_ticks());
    }
}
BENCHMARK(BM_PlayMelodyOf1000Notes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornik
