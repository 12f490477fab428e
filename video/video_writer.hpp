#pragma once
// A run as a video file with its sound, through FFmpeg's libraries: RGB frames at a fixed
// rate and the speaker's 48 kHz mono samples, encoded and interleaved as they come, so that
// memory does not grow with the run's length.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vornik::video {

// The containers, chosen by the file name's ending.
enum class Container : std::uint8_t {
    Mp4,       // H.264 and AAC
    WebM,      // VP9 and Opus
    Matroska,  // lossless: FFV1 in RGB and FLAC
};

// The container that a file name ends in (.mp4, .webm, .mkv; any case), if any.
std::optional<Container> ContainerOf(std::string_view path);

struct VideoSettings {
    int width = 640;   // even
    int height = 480;  // even
    int rate_hz = 70;
    int sample_rate_hz = 48000;
};

class VideoWriter {
  public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Starts the video in `file`, which must allow seeking (the MP4 index is written at the
    // end, over its place-holder); false with the reason.
    bool Open(std::FILE* file, Container container, const VideoSettings& settings,
              std::string& why);
    // The next `count` frames, all this picture: width x height RGB bytes, row by row. The
    // picture is converted to the encoder's pixels once for all of them.
    bool AddFrames(std::span<const std::uint8_t> rgb, std::uint64_t count, std::string& why);
    // The next samples of the sound.
    bool AddSamples(std::span<const std::int16_t> samples, std::string& why);
    // Encodes what is pending and completes the file; false with the reason.
    bool Finish(std::string& why);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vornik::video
