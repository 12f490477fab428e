#include "app/render/wav_file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "melody/wav_format.hpp"

namespace vornik::render {

namespace {

// The block written at a time: 64 KiB, so that the scene's WAV goes out in 6 writes, and few
// enough pages that touching them once costs less than the writes they save.
constexpr std::size_t kBlockSamples = std::size_t{1} << 15;
static_assert(kWavHeaderBytes % kWavBytesPerSample == 0);
constexpr std::size_t kHeaderSamples = kWavHeaderBytes / kWavBytesPerSample;

// The file's byte order is little-endian: on a big-endian machine the samples are turned
// around where they lie.
void ToFileByteOrder(std::span<std::int16_t> samples) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::int16_t& sample : samples) {
            const auto bits = static_cast<std::uint16_t>(sample);
            sample =
                static_cast<std::int16_t>(static_cast<std::uint16_t>((bits << 8) | (bits >> 8)));
        }
    }
}

}  // namespace

bool WavFile::Open(const std::string& path, std::string& why) {
    if (!file_.Open(path, why, OutputFile::Buffering::Caller)) {
        return false;
    }
    block_.reset(new std::int16_t[kBlockSamples]);
    const auto header = WavHeader(kWavUnknownBytes);
    std::memcpy(block_.get(), header.data(), header.size());
    block_used_ = kHeaderSamples;
    return true;
}

bool WavFile::Fail(std::string why) {
    if (!failed_) {
        failed_ = true;
        failure_ = std::move(why);
        file_.Abandon();
    }
    return false;
}

bool WavFile::WriteBlock() {
    if (block_used_ == 0) {
        return true;
    }
    std::string why;
    if (!file_.Write(block_.get(), block_used_ * kWavBytesPerSample, why)) {
        return Fail(why);
    }
    block_used_ = 0;
    return true;
}

std::span<std::int16_t> WavFile::SampleRoom() {
    if (failed_ || !block_) {
        return {};
    }
    return {block_.get() + block_used_, kBlockSamples - block_used_};
}

bool WavFile::TakeSamples(std::span<const std::int16_t> samples) {
    if (failed_ || !block_) {
        return false;
    }
    samples_ += samples.size();
    while (!samples.empty()) {
        const std::span<std::int16_t> room = SampleRoom();
        const std::size_t count = std::min(room.size(), samples.size());
        // Samples made in the room are in place already.
        if (samples.data() != room.data()) {
            std::copy_n(samples.begin(), count, room.begin());
        }
        ToFileByteOrder(room.first(count));
        block_used_ += count;
        samples = samples.subspan(count);
        if (block_used_ == kBlockSamples && !WriteBlock()) {
            return false;
        }
    }
    return true;
}

std::uint64_t WavFile::capacity_samples() const {
    return kMaxWavSamples;
}

void WavFile::TooLong() {
    Fail("the run is too long for a WAV file (over 12 hours)");
}

bool WavFile::Complete(std::string& why) {
    if (failed_ || !WriteBlock()) {
        why = failure_;
        return false;
    }
    if (file_.Rewritable()) {
        const auto header = WavHeader(static_cast<std::uint32_t>(samples_ * kWavBytesPerSample));
        if (!file_.WriteAtStart(header.data(), header.size(), why)) {
            file_.Abandon();
            return false;
        }
    }
    return file_.Close(why);
}

bool WavFile::Commit(std::string& why) {
    return file_.Commit(why);
}

}  // namespace vornik::render
