#include "app/render/wav_file.hpp"

#include <bit>
#include <cerrno>
#include <cstring>

#include "melody/wav_format.hpp"

namespace vornik::render {

bool WavFile::Open(const std::string& path, std::string& why) {
    if (!file_.Open(path, why)) {
        return false;
    }
    const auto header = WavHeader(kWavUnknownBytes);
    if (std::fwrite(header.data(), 1, header.size(), file_.stream()) != header.size()) {
        why = std::strerror(errno);
        file_.Abandon();
        return false;
    }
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

bool WavFile::TakeSamples(std::span<const std::int16_t> samples) {
    if (failed_) {
        return false;
    }
    // The file's byte order is the machine's own on most machines: the samples go as they are.
    const void* bytes = samples.data();
    std::size_t size = samples.size_bytes();
    if constexpr (std::endian::native != std::endian::little) {
        bytes_.clear();
        AppendWavSamples(samples, bytes_);
        bytes = bytes_.data();
        size = bytes_.size();
    }
    if (std::fwrite(bytes, 1, size, file_.stream()) != size) {
        return Fail(std::strerror(errno));
    }
    samples_ += samples.size();
    return true;
}

std::uint64_t WavFile::capacity_samples() const {
    return kMaxWavSamples;
}

void WavFile::TooLong() {
    Fail("the run is too long for a WAV file (over 12 hours)");
}

bool WavFile::Complete(std::string& why) {
    if (failed_) {
        why = failure_;
        return false;
    }
    if (file_.SeekToStart()) {
        const auto header = WavHeader(static_cast<std::uint32_t>(samples_ * kWavBytesPerSample));
        if (std::fwrite(header.data(), 1, header.size(), file_.stream()) != header.size()) {
            why = std::strerror(errno);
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
