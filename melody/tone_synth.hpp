#pragma once
// The speaker's sound as samples: the square wave of 1193180 / divisor Hz that the tone hook
// selects, band-limited with a table of band-limited steps and faded in and out over 2 ms at
// every change, so that it neither aliases nor clicks. Integer arithmetic throughout: the
// same changes give the same samples on every machine, whatever the rendering chunks.
//
// Time: FastTick k falls on sample floor(k * 2048 * rate / 1193180). The sound of the tone
// loaded on tick k starts on that sample and ends on the sample of the next change.
#include <cstdint>
#include <span>
#include <vector>

namespace vornik {

// The sample rate of the renderer's WAV and of the real audio device.
constexpr std::uint32_t kToneSampleRateHz = 48000;
// Peak of the square wave in 16-bit sample units (-12 dBFS): room for the steps' overshoot.
constexpr std::int32_t kToneAmplitude = 8192;

// The sample on which FastTick `tick` falls.
std::uint64_t FastTickSample(std::uint64_t tick, std::uint32_t rate_hz = kToneSampleRateHz);

class ToneSynth {
  public:
    explicit ToneSynth(std::uint32_t rate_hz = kToneSampleRateHz);

    // Samples after the last change that rendering needs to know the changes of: a tone's
    // fade-out lies before its end and a short tone's fades depend on its length.
    static std::uint64_t LookaheadSamples();

    // From tick `tick` on, the tone of timer count `divisor` sounds. A count whose tone lies
    // at or above half the sample rate (the rest tone of 66 kHz among them) is silence. The
    // same count as the tone sounding continues it without a break. Changes come in time
    // order.
    void ToneAt(std::uint64_t tick, std::uint16_t divisor);
    // From tick `tick` on, the speaker is silent.
    void SilenceAt(std::uint64_t tick);

    // Renders samples first .. first + out.size() - 1. Every change before sample
    // first + out.size() + LookaheadSamples() must have been given.
    void Render(std::uint64_t first, std::span<std::int16_t> out) const;
    // Forgets the tones that end before `sample`; rendering starts there or later afterwards.
    void DiscardBefore(std::uint64_t sample);
    // No tone sounds on or after `sample`, as far as the changes given so far tell.
    bool SilentFrom(std::uint64_t sample) const;

    std::uint32_t rate_hz() const { return rate_hz_; }

  private:
    // One stretch of a steady tone: samples [start, end), the wave's phase origin (its first
    // rising edge) in units of 1 / (1193180 * rate) s and its timer count.
    struct Tone {
        std::uint64_t start_sample = 0;
        std::uint64_t end_sample = 0;
        std::int64_t origin_units = 0;
        std::uint16_t divisor = 0;
    };
    static constexpr std::uint64_t kOpenEnd = ~std::uint64_t{0};

    void EndSoundingTone(std::uint64_t sample);
    void RenderTone(const Tone& tone, std::uint64_t first, std::span<std::int16_t> out) const;

    std::uint32_t rate_hz_ = kToneSampleRateHz;
    std::vector<Tone> tones_{};
};

}  // namespace vornik
