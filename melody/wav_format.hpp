#pragma once
// The WAV file of the speaker's sound: RIFF, PCM, mono, 16-bit little-endian samples at the
// synthesis rate, behind a 44-byte header.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vornik {

constexpr std::uint32_t kWavHeaderBytes = 44;
constexpr std::uint32_t kWavBytesPerSample = 2;
// A WAV file counts its bytes in 32 bits: about 12 hours 25 minutes of sound.
constexpr std::uint64_t kMaxWavSamples = (0xFFFFFFFFu - (kWavHeaderBytes - 8)) / kWavBytesPerSample;
// The sizes of a header written before its sound is known (on a pipe): the largest value,
// which readers take as "to the end of the stream".
constexpr std::uint32_t kWavUnknownBytes = 0xFFFFFFFFu;

// The header of a file of `data_bytes` bytes of samples (kWavUnknownBytes for a stream).
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t data_bytes);

// Appends the samples as little-endian bytes.
void AppendWavSamples(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes);

}  // namespace vornik
