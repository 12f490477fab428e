#include "melody/tone_synth.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "melody/timer_clock.hpp"

namespace vornik {
namespace {

#include "melody/blep_table.inc"

// Sub-sample position of an edge: 16 bits, of which the top ones pick the table row and the
// rest interpolate between two rows.
constexpr int kEdgePhaseBits = 16;
constexpr int kPhaseRowBits = 6;
static_assert((1 << kPhaseRowBits) == kBlepPhases);
constexpr int kInterpolationBits = kEdgePhaseBits - kPhaseRowBits;
// Samples rendered per pass into the fixed accumulator (no allocation while rendering): 4 KiB
// of stack, and a pass's set-up (the search for its edges, the span list) is paid once per
// 1024 samples.
constexpr std::size_t kBlockSamples = 1024;
constexpr int kBlepTaps = 2 * kBlepHalfTaps;

// Each row's step to the next, for the interpolation between two rows: the rows differ by
// less than 2^15, so that a slope times a weight of kInterpolationBits stays within 32 bits.
struct BlepSlopeTable {
    std::array<std::array<std::int16_t, kBlepTaps>, kBlepPhases> rows{};
};
constexpr BlepSlopeTable MakeBlepSlopes() {
    BlepSlopeTable table;
    for (int row = 0; row < kBlepPhases; ++row) {
        for (int c = 0; c < kBlepTaps; ++c) {
            const std::int32_t slope = kBlepResidual[row + 1][c] - kBlepResidual[row][c];
            if (slope < std::numeric_limits<std::int16_t>::min() ||
                slope > std::numeric_limits<std::int16_t>::max()) {
                throw "a row of the step table differs from the next by 2^15 or more";
            }
            table.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] =
                static_cast<std::int16_t>(slope);
        }
    }
    return table;
}
constexpr BlepSlopeTable kBlepSlope = MakeBlepSlopes();

// The accumulator counts in 2^-kBlepFractionBits of the step from the wave's low level to its
// high one, so that it fits 32 bits: the plain wave is half a step below or above zero, and
// an edge adds or takes away the step's residual.
constexpr std::int32_t kHalfStep = std::int32_t{1} << (kBlepFractionBits - 1);
// A sample is the accumulator times the step (2 * kToneAmplitude) times the fade's gain (in
// 2^-kFadeFractionBits), rounded to the nearest: with a step of 2^kStepBits, one shift.
constexpr int kStepBits = 14;
static_assert(std::int32_t{1} << kStepBits == 2 * kToneAmplitude);
constexpr int kFadedShift = kBlepFractionBits + kFadeFractionBits - kStepBits;
constexpr std::int64_t kFadedRounding = std::int64_t{1} << (kFadedShift - 1);
// At full gain (2^kFadeFractionBits) the product needs no 64 bits.
constexpr int kFullShift = kBlepFractionBits - kStepBits;
static_assert(kFullShift >= 1);
constexpr std::int32_t kFullRounding = std::int32_t{1} << (kFullShift - 1);

template <typename T>
std::int16_t ClampToSample(T value) {
    return static_cast<std::int16_t>(std::clamp<T>(value, std::numeric_limits<std::int16_t>::min(),
                                                   std::numeric_limits<std::int16_t>::max()));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Gain of the sample `offset` samples into a fade of `length` samples, 2^15 for full.
std::int32_t FadeGainAt(std::uint64_t offset, std::uint64_t length) {
    if (length == static_cast<std::uint64_t>(kFadeSamples)) {
        return kFadeGain[offset];
    }
    const std::uint64_t index = ((2 * offset + 1) * kFadeSamples) / (2 * length);
    return kFadeGain[index];
}

}  // namespace

std::uint64_t FastTickSample(std::uint64_t tick, std::uint32_t rate_hz) {
    return tick * std::uint64_t{kTimerCountsPerFastTick} * rate_hz / std::uint64_t{kTimerInputHz};
}

ToneSynth::ToneSynth(std::uint32_t rate_hz) : rate_hz_(rate_hz) {
    // A handful of tones is all that is ever kept between discards.
    tones_.reserve(64);
}

std::uint64_t ToneSynth::LookaheadSamples() {
    return 2 * kFadeSamples;
}

void ToneSynth::EndSoundingTone(std::uint64_t sample) {
    if (!tones_.empty() && tones_.back().end_sample == kOpenEnd) {
        tones_.back().end_sample = std::max(sample, tones_.back().start_sample);
        if (tones_.back().end_sample == tones_.back().start_sample) {
            tones_.pop_back();
        }
    }
}

void ToneSynth::ToneAt(std::uint64_t tick, std::uint16_t divisor) {
    const bool sounding = !tones_.empty() && tones_.back().end_sample == kOpenEnd;
    if (sounding && tones_.back().divisor == divisor) {
        return;
    }
    const std::uint64_t sample = FastTickSample(tick, rate_hz_);
    EndSoundingTone(sample);
    // A square wave at or above half the rate has no harmonic the samples can carry.
    const bool audible = divisor != 0 && 2 * std::int64_t{kTimerInputHz} <
                                             static_cast<std::int64_t>(divisor) * rate_hz_;
    if (!audible) {
        return;
    }
    Tone tone{};
    tone.start_sample = sample;
    tone.end_sample = kOpenEnd;
    tone.origin_units =
        static_cast<std::int64_t>(tick) * std::int64_t{kTimerCountsPerFastTick} * rate_hz_;
    tone.divisor = divisor;
    tones_.push_back(tone);
}

void ToneSynth::SilenceAt(std::uint64_t tick) {
    EndSoundingTone(FastTickSample(tick, rate_hz_));
}

void ToneSynth::DiscardBefore(std::uint64_t sample) {
    std::erase_if(tones_, [sample](const Tone& tone) { return tone.end_sample <= sample; });
}

bool ToneSynth::SilentFrom(std::uint64_t sample) const {
    return std::all_of(tones_.begin(), tones_.end(),
                       [sample](const Tone& tone) { return tone.end_sample <= sample; });
}

void ToneSynth::Render(std::uint64_t first, std::span<std::int16_t> out) const {
    // The tones lie in time order and apart: the samples between them are silence.
    const std::uint64_t last = first + out.size();
    std::uint64_t silent_from = first;
    for (const Tone& tone : tones_) {
        if (tone.end_sample <= first || tone.start_sample >= last) {
            continue;
        }
        const std::uint64_t lo = std::max(first, tone.start_sample);
        const std::uint64_t hi = std::min(last, tone.end_sample);
        if (lo > silent_from) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(silent_from - first),
                      out.begin() + static_cast<std::ptrdiff_t>(lo - first), std::int16_t{0});
        }
        for (std::uint64_t block = lo; block < hi; block += kBlockSamples) {
            const std::uint64_t count = std::min<std::uint64_t>(kBlockSamples, hi - block);
            RenderTone(tone, block, out.subspan(block - first, count));
        }
        silent_from = std::max(silent_from, hi);
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(silent_from - first), out.end(),
              std::int16_t{0});
}

// The band-limited square wave at each sample: the plain square wave's level plus, for every
// edge within the step's reach, the step's residual at that sample's distance from the edge.
// Then the fades at the tone's two ends. Only the samples that residuals reach go through the
// accumulator; between them the level holds, and is written as a run.
void ToneSynth::RenderTone(const Tone& tone, std::uint64_t first,
                           std::span<std::int16_t> out) const {
    const std::int64_t units_per_sample = kTimerInputHz;
    const std::int64_t period_units = static_cast<std::int64_t>(tone.divisor) * rate_hz_;
    // The counter's output is high for the larger half of an odd count.
    const std::int64_t high_units = static_cast<std::int64_t>((tone.divisor + 1) / 2) * rate_hz_;
    const std::int64_t n_first = static_cast<std::int64_t>(first);
    const std::int64_t n_end = n_first + static_cast<std::int64_t>(out.size());

    // Edges whose residual reaches a sample of this block, from the last rise at or before
    // the window's start (no earlier high half reaches the block).
    const std::int64_t window_start = (n_first - kBlepHalfTaps) * units_per_sample;
    const std::int64_t window_end = (n_end + kBlepHalfTaps - 1) * units_per_sample;
    const std::int64_t first_rise =
        tone.origin_units + FloorDiv(window_start - tone.origin_units, period_units) * period_units;

    // Sample n is high when a rise r has r < n * units_per_sample <= r + high_units: an edge
    // that falls exactly on a sample takes effect after it. The last rise before n decides.
    const auto level_at = [&](std::int64_t n) {
        const std::int64_t moment = n * units_per_sample;
        const std::int64_t rise =
            tone.origin_units +
            FloorDiv(moment - 1 - tone.origin_units, period_units) * period_units;
        return moment <= rise + high_units ? kHalfStep : -kHalfStep;
    };

    // An edge's place in the step table and the taps of it that reach this block: tap c lies
    // on sample tap_origin + c.
    struct EdgeTaps {
        std::int64_t tap_origin;
        std::int64_t c_lo;
        std::int64_t c_end;  // at most c_lo: none reaches the block
        std::size_t row;
        std::int32_t weight;
    };
    const auto taps_of = [&](std::int64_t edge_units) {
        const std::int64_t sample = FloorDiv(edge_units, units_per_sample);
        const std::int64_t fraction = edge_units - sample * units_per_sample;
        const std::int64_t phase = (fraction << kEdgePhaseBits) / units_per_sample;
        EdgeTaps taps{};
        taps.row = static_cast<std::size_t>(phase >> kInterpolationBits);
        taps.weight =
            static_cast<std::int32_t>(phase & ((std::int64_t{1} << kInterpolationBits) - 1));
        taps.tap_origin = sample - (kBlepHalfTaps - 1);
        taps.c_lo = std::max<std::int64_t>(0, n_first - taps.tap_origin);
        taps.c_end = std::min<std::int64_t>(kBlepTaps, n_end - taps.tap_origin);
        return taps;
    };
    const auto in_window = [&](std::int64_t edge_units) {
        return edge_units >= window_start && edge_units < window_end;
    };

    // The samples that edges' residuals reach, as spans in time order, merged where fewer
    // than kMinSteadyRun samples lie between them (a short run is not worth its set-up). Spans
    // apart by more than a residual's reach are few in a block; should they ever fill the list, the
    // last one covers the rest of the block.
    // Not initialised: a span is set as it is added.
    struct Span {
        std::int64_t first;
        std::int64_t end;
    };
    constexpr std::size_t kMaxSpans = 16;
    constexpr std::int64_t kMinSteadyRun = 32;
    std::array<Span, kMaxSpans> spans;
    std::size_t span_count = 0;
    const auto add_span = [&](std::int64_t edge_units) {
        if (!in_window(edge_units)) {
            return;
        }
        const EdgeTaps taps = taps_of(edge_units);
        if (taps.c_lo >= taps.c_end) {
            return;
        }
        const Span span{taps.tap_origin + taps.c_lo, taps.tap_origin + taps.c_end};
        if (span_count > 0 && span.first < spans[span_count - 1].end + kMinSteadyRun) {
            spans[span_count - 1].end = std::max(spans[span_count - 1].end, span.end);
        } else if (span_count < kMaxSpans) {
            spans[span_count++] = span;
        } else {
            spans[kMaxSpans - 1].end = n_end;
        }
    };
    // Where edges lie closer than their spans' reach and the run between, the spans merge
    // into one: the whole block is taken as one span at once (a steady sample in it comes out
    // the same through the accumulator).
    const std::int64_t shorter_half_units = std::min(high_units, period_units - high_units);
    if (shorter_half_units < (kBlepTaps + kMinSteadyRun) * units_per_sample) {
        spans[span_count++] = Span{n_first, n_end};
    } else {
        for (std::int64_t rise = first_rise; rise < window_end; rise += period_units) {
            add_span(rise);
            add_span(rise + high_units);
        }
    }

    // The accumulator holds the spans' samples only: the plain level, in runs between edges
    // (no sample needs a division by the period), then the residuals.
    std::array<std::int32_t, kBlockSamples> acc;
    std::size_t next_span = 0;
    const auto fill_level = [&](std::int64_t lo, std::int64_t hi, std::int32_t level) {
        while (next_span < span_count && spans[next_span].end <= lo) {
            ++next_span;
        }
        for (std::size_t i = next_span; i < span_count && spans[i].first < hi; ++i) {
            const std::int64_t from = std::max(lo, spans[i].first);
            const std::int64_t to = std::min(hi, spans[i].end);
            std::fill(acc.begin() + (from - n_first), acc.begin() + (to - n_first), level);
        }
    };
    std::int64_t low_first = n_first;
    for (std::int64_t rise = first_rise; rise < window_end && span_count > 0;
         rise += period_units) {
        const std::int64_t high_first =
            std::clamp(FloorDiv(rise, units_per_sample) + 1, low_first, n_end);
        const std::int64_t high_end =
            std::clamp(FloorDiv(rise + high_units, units_per_sample) + 1, high_first, n_end);
        fill_level(low_first, high_first, -kHalfStep);
        fill_level(high_first, high_end, kHalfStep);
        low_first = high_end;
    }
    fill_level(low_first, n_end, -kHalfStep);

    const auto add_residual = [&](std::int64_t edge_units, bool rising) {
        if (!in_window(edge_units)) {
            return;
        }
        const EdgeTaps taps = taps_of(edge_units);
        const std::int32_t* base = kBlepResidual[taps.row];
        const std::int16_t* slope = kBlepSlope.rows[taps.row].data();
        std::int32_t* at = acc.data() + (taps.tap_origin - n_first);
        const std::int32_t weight = taps.weight;
        if (rising) {
            for (std::int64_t c = taps.c_lo; c < taps.c_end; ++c) {
                at[c] += base[c] + ((slope[c] * weight) >> kInterpolationBits);
            }
        } else {
            for (std::int64_t c = taps.c_lo; c < taps.c_end; ++c) {
                at[c] -= base[c] + ((slope[c] * weight) >> kInterpolationBits);
            }
        }
    };
    for (std::int64_t rise = first_rise; rise < window_end; rise += period_units) {
        add_residual(rise, true);
        add_residual(rise + high_units, false);
    }

    // The fades lie on the tone's first and last `fade` samples, which never overlap.
    const std::uint64_t length = tone.end_sample == kOpenEnd
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : tone.end_sample - tone.start_sample;
    const std::uint64_t fade = std::min<std::uint64_t>(kFadeSamples, length / 2);
    const std::int64_t fade_in_end = static_cast<std::int64_t>(tone.start_sample + fade);
    const std::int64_t fade_out_start = tone.end_sample == kOpenEnd
                                            ? std::numeric_limits<std::int64_t>::max()
                                            : static_cast<std::int64_t>(tone.end_sample - fade);
    const auto faded = [](std::int32_t value, std::int64_t gain) {
        return ClampToSample((value * gain + kFadedRounding) >> kFadedShift);
    };
    const auto full = [](std::int32_t value) {
        return ClampToSample((value + kFullRounding) >> kFullShift);
    };
    // Samples lo .. hi - 1, from the accumulator, or `steady` where no residual reaches them:
    // there the plain level holds throughout (it changes only next to an edge).
    const auto put_range = [&](std::int64_t lo, std::int64_t hi, bool steady) {
        if (lo >= hi) {
            return;
        }
        const std::int32_t level = steady ? level_at(lo) : 0;
        const auto value_at = [&](std::int64_t n) {
            return steady ? level : acc[static_cast<std::size_t>(n - n_first)];
        };
        for (; lo < std::min(hi, fade_in_end); ++lo) {
            out[static_cast<std::size_t>(lo - n_first)] = faded(
                value_at(lo), FadeGainAt(static_cast<std::uint64_t>(lo) - tone.start_sample, fade));
        }
        const std::int64_t full_end = std::max(lo, std::min(hi, fade_out_start));
        if (steady) {
            std::fill(out.begin() + (lo - n_first), out.begin() + (full_end - n_first),
                      full(level));
        } else {
            for (std::int64_t n = lo - n_first; n < full_end - n_first; ++n) {
                out[static_cast<std::size_t>(n)] = full(acc[static_cast<std::size_t>(n)]);
            }
        }
        for (lo = full_end; lo < hi; ++lo) {
            out[static_cast<std::size_t>(lo - n_first)] =
                faded(value_at(lo),
                      FadeGainAt(tone.end_sample - 1 - static_cast<std::uint64_t>(lo), fade));
        }
    };
    std::int64_t n = n_first;
    for (std::size_t i = 0; i < span_count; ++i) {
        put_range(n, spans[i].first, true);
        put_range(spans[i].first, spans[i].end, false);
        n = spans[i].end;
    }
    put_range(n, n_end, true);
}

}  // namespace vornik
