/*
 * Builds a WAV file in two parts, a header laid down field by field through one running index and
 * the samples appended behind it, both low byte first whatever the host's byte order.
 */
#include "melody/wav_format.hpp"

#include <bit>
#include <cstring>

#include "melody/tone_synth.hpp"

namespace vornik {

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t data_bytes) {
    constexpr std::uint32_t kChannels = 1;
    constexpr std::uint32_t kBitsPerSample = 8 * kWavBytesPerSample;
    std::array<std::uint8_t, kWavHeaderBytes> header{};
    std::size_t at = 0;
    const auto text = [&header, &at](const char* four) {
        for (int i = 0; i < 4; ++i) {
            header[at++] = static_cast<std::uint8_t>(four[i]);
        }
    };
    const auto u16 = [&header, &at](std::uint32_t v) {
        header[at++] = static_cast<std::uint8_t>(v & 0xFF);
        header[at++] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    const auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    text("RIFF");
    // The RIFF size leaves out the 8 bytes before "WAVE": 358718 bytes of samples give 36 + 358718
    // = 358754. The unknown size goes in unchanged, as adding 36 would wrap it to 35.
    u32(data_bytes == kWavUnknownBytes ? kWavUnknownBytes : kWavHeaderBytes - 8 + data_bytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(kChannels);
    u32(kToneSampleRateHz);
    u32(kToneSampleRateHz * kChannels * kWavBytesPerSample);
    u16(kChannels * kWavBytesPerSample);
    u16(kBitsPerSample);
    text("data");
    u32(data_bytes);
    return header;
}

void AppendWavSamples(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes) {
    const std::size_t at = bytes.size();
    bytes.resize(at + samples.size() * kWavBytesPerSample);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes.data() + at, samples.data(), samples.size() * kWavBytesPerSample);
    } else {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Made unsigned so that the shift brings down the plain high byte: -2 is 0xFFFE,
            // stored as FE FF.
            const auto bits = static_cast<std::uint16_t>(samples[i]);
            bytes[at + 2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
            bytes[at + 2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
        }
    }
}

}  // namespace vornik
