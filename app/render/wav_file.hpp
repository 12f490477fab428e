#pragma once
// The --wav output: the speaker's sound written to the file as the run makes it, so that the
// memory of a run does not grow with its sound. On a regular file the header's sizes are
// set when the run ends; on a pipe they cannot be, and say "unknown" (kWavUnknownBytes).
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/render/output_file.hpp"
#include "platform/headless_platform.hpp"

namespace vornik::render {

class WavFile : public SoundSink {
  public:
    // Starts the file with its header; false with the reason.
    bool Open(const std::string& path, std::string& why);

    // The rest of the file's block: the synthesis makes the samples there, and they go to the
    // file without a copy.
    std::span<std::int16_t> SampleRoom() override;
    bool TakeSamples(std::span<const std::int16_t> samples) override;
    std::uint64_t capacity_samples() const override;
    void TooLong() override;

    // Completes the header and closes the file, which then waits for Commit; false with the
    // reason (then no file is left behind).
    bool Complete(std::string& why);
    // Puts the completed file in place; false with the reason.
    bool Commit(std::string& why);
    // Drops the file, leaving its target as it was.
    void Abandon() { file_.Abandon(); }
    // Where Commit puts the file: its directory, empty when it is written in place.
    std::string Directory() const { return file_.Directory(); }

  private:
    bool Fail(std::string why);
    // Writes the block so far to the file; false after Fail.
    bool WriteBlock();

    OutputFile file_{};
    std::uint64_t samples_ = 0;
    // The file's next bytes (the header first, then samples), written a whole block at a
    // time; not zeroed, so that its pages are touched only as the sound fills them.
    std::unique_ptr<std::int16_t[]> block_{};
    std::size_t block_used_ = 0;  // in samples
    bool failed_ = false;
    std::string failure_{};
};

}  // namespace vornik::render
