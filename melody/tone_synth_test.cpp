// The band-limited square wave: where each tone starts and ends, its pitch as measured from
// the samples, and how far its aliasing products lie below the fundamental.
#include "melody/tone_synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace vornik {
namespace {

using Samples = std::vector<std::int16_t>;

Samples RenderAll(const ToneSynth& synth, std::uint64_t first, std::uint64_t count) {
    Samples out(count);
    synth.Render(first, out);
    return out;
}

// In-place radix-2 FFT.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * M_PI / static_cast<double>(len);
        const std::complex<double> wlen(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wlen;
            }
        }
    }
}

// Magnitude spectrum of the samples under a 4-term Blackman-Harris window (side lobes
// below -92 dB), bins 0 .. n/2.
std::vector<double> Spectrum(const Samples& samples) {
    const std::size_t n = samples.size();
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = samples[i] * w;
    }
    Fft(a);
    std::vector<double> magnitude(n / 2 + 1);
    for (std::size_t i = 0; i <= n / 2; ++i) {
        magnitude[i] = std::abs(a[i]);
    }
    return magnitude;
}

struct AliasReport {
    double fundamental_hz = 0.0;
    double worst_alias_dbc = 0.0;
    double worst_alias_hz = 0.0;
};

// The strongest component that is not a harmonic of the tone (nor DC), relative to the
// fundamental, over a steady stretch of 2^16 samples.
AliasReport MeasureAliasing(std::uint16_t divisor) {
    constexpr std::size_t kLength = 1 << 16;
    constexpr double kRate = kToneSampleRateHz;
    ToneSynth synth;
    synth.ToneAt(0, divisor);
    const Samples samples = RenderAll(synth, 1000, kLength);
    const std::vector<double> spectrum = Spectrum(samples);
    const double bin_hz = kRate / kLength;
    const double f0 = 1193180.0 / divisor;
    // Window main lobe: 4 bins each side; leave a margin.
    constexpr double kGuardBins = 12.0;
    std::size_t peak = 0;
    for (std::size_t i = 1; i < spectrum.size(); ++i) {
        if (spectrum[i] > spectrum[peak]) {
            peak = i;
        }
    }
    AliasReport report;
    report.fundamental_hz = static_cast<double>(peak) * bin_hz;
    const double reference = spectrum[peak];
    double worst = 0.0;
    for (std::size_t i = 0; i < spectrum.size(); ++i) {
        const double f = static_cast<double>(i) * bin_hz;
        // Distance to the nearest harmonic below half the rate, or DC.
        const double h = std::round(f / f0);
        bool near_harmonic = std::fabs(f - h * f0) <= kGuardBins * bin_hz;
        if (h * f0 > kRate / 2 + kGuardBins * bin_hz) {
            near_harmonic = false;
        }
        if (f <= kGuardBins * bin_hz) {
            near_harmonic = true;
        }
        if (!near_harmonic && spectrum[i] > worst) {
            worst = spectrum[i];
            report.worst_alias_hz = f;
        }
    }
    report.worst_alias_dbc = 20.0 * std::log10(worst / reference);
    return report;
}

// The timer count of every note of the melody language, octave by octave from C to B: the
// note's frequency (octave 6: 4186, 4435 ... 7902 Hz; each lower octave half the one above,
// halves rounded up: A in octave 2 is 440 Hz) into 1193180, rounded down.
constexpr std::uint16_t kMelodyNoteDivisors[7][12] = {
    {18356, 17292, 16344, 15297, 14550, 13714, 12829, 12175, 11472, 10847, 10198, 9700},
    {9108, 8584, 8116, 7648, 7231, 6818, 6449, 6087, 5736, 5423, 5120, 4830},
    {4554, 4307, 4058, 3836, 3615, 3418, 3224, 3043, 2875, 2711, 2560, 2415},
    {2281, 2153, 2032, 1918, 1810, 1706, 1612, 1521, 1435, 1355, 1280, 1207},
    {1139, 1075, 1015, 958, 904, 854, 806, 760, 718, 677, 639, 603},
    {570, 537, 507, 479, 452, 427, 403, 380, 359, 338, 319, 301},
    {285, 269, 253, 239, 226, 213, 201, 190, 179, 169, 159, 150},
};

TEST(ToneSynth, EveryMelodyNoteSoundsAtItsTimerFrequencyWithAliasingBelowMinus60Dbc) {
    constexpr double kBinHz = static_cast<double>(kToneSampleRateHz) / (1 << 16);
    AliasReport worst{};
    worst.worst_alias_dbc = -1000.0;
    for (const auto& octave : kMelodyNoteDivisors) {
        for (const std::uint16_t divisor : octave) {
            const AliasReport report = MeasureAliasing(divisor);
            // The strongest component is the fundamental, in the bin of 1193180 / divisor Hz.
            EXPECT_NEAR(report.fundamental_hz, 1193180.0 / divisor, kBinHz) << divisor;
            EXPECT_LT(report.worst_alias_dbc, -60.0)
                << "divisor " << divisor << ": alias at " << report.worst_alias_hz << " Hz";
            if (report.worst_alias_dbc > worst.worst_alias_dbc) {
                worst = report;
            }
        }
    }
    std::printf("strongest alias of all notes: %.1f dBc at %.1f Hz\n", worst.worst_alias_dbc,
                worst.worst_alias_hz);
}

}  // namespace
}  // namespace vornik
