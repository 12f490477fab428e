/*
 * Checks the video writer by a round trip through real files. Write streams frames and samples
 * into a VideoWriter over a TemporaryVideo's open file, then Decode opens the same file by its
 * path with FFmpeg's demuxer and decoders and returns plain RGB pictures and 16-bit samples to
 * compare. The TemporaryVideo must outlive both steps, since its destructor removes the file. The
 * lossless form is compared for equality, the lossy ones by mean colour error and by
 * signal-to-noise ratio.
 */
#include "video/video_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "platform/headless_platform.hpp"
#include "scene/scene_script.hpp"
#include "video/video_picture.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace vornik::video {
namespace {

// What a decoder makes of a video file: its frames as RGB and its sound as 16-bit samples.
struct Decoded {
    // Each frame is packed width x height x 3 bytes without row padding, so it can be compared
    // directly with a picture handed to the writer.
    std::vector<std::vector<std::uint8_t>> frames{};
    std::vector<std::int16_t> samples{};
    std::string video_codec{};
    std::string audio_codec{};
    int width = 0;
    int height = 0;
    AVRational frame_rate{0, 1};
};

// Demuxes the whole file once, sending each packet to its stream's decoder and collecting the
// output in decoding order. A file that cannot be opened records a test failure and gives an empty
// result.
Decoded Decode(const std::string& path) {
    Decoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    // Slot 0 is the video decoder and slot 1 the audio decoder; `i` has this meaning throughout
    // the function.
    AVCodecContext* decoders[2] = {nullptr, nullptr};
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (int i = 0; i < 2; ++i) {
        const int index = i == 0 ? video : audio;
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        decoders[i] = avcodec_alloc_context3(codec);
        // The container holds set-up data that the packets may lack, such as H.264's parameter
        // sets, so it has to be copied in before the decoder is opened.
        avcodec_parameters_to_context(decoders[i], parameters);
        avcodec_open2(decoders[i], codec, nullptr);
        (i == 0 ? out.video_codec : out.audio_codec) = codec->name;
    }
    out.frame_rate = format->streams[video]->avg_frame_rate;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* to_rgb = nullptr;
    // Empties one decoder. A packet may yield no frame or several, so it receives until the
    // decoder has nothing more to give for now.
    const auto take = [&](int i) {
        while (avcodec_receive_frame(decoders[i], frame) == 0) {
            if (i == 0) {
                out.width = frame->width;
                out.height = frame->height;
                // The context is reused while size and format stay the same. Source and target
                // sizes are equal, so this converts the pixel format without resizing the picture.
                to_rgb = sws_getCachedContext(
                    to_rgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                    frame->width, frame->height, AV_PIX_FMT_RGB24,
                    SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
                std::vector<std::uint8_t> rgb(static_cast<std::size_t>(frame->width) *
                                              static_cast<std::size_t>(frame->height) * 3);
                std::uint8_t* planes[1] = {rgb.data()};
                const int strides[1] = {frame->width * 3};
                sws_scale(to_rgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
                out.frames.push_back(std::move(rgb));
            } else {
                for (int s = 0; s < frame->nb_samples; ++s) {
                    // Only the first plane is read, one value per sample, which suits mono sound;
                    // there the interleaved and planar 16-bit layouts are the same.
                    if (frame->format == AV_SAMPLE_FMT_S16 || frame->format == AV_SAMPLE_FMT_S16P) {
                        out.samples.push_back(
                            reinterpret_cast<const std::int16_t*>(frame->extended_data[0])[s]);
                    } else {
                        const float value =
                            reinterpret_cast<const float*>(frame->extended_data[0])[s];
                        // Full scale is 1.0, so 0.5 becomes 16384. The clamp matters at the top:
                        // 1.0 would give 32768, one more than 16 bits hold, and becomes 32767.
                        out.samples.push_back(static_cast<std::int16_t>(std::lround(
                            std::fmax(-32768.0f, std::fmin(32767.0f, value * 32768.0f)))));
                    }
                }
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // Packets of other streams get -1 and are skipped, but still reach the unref below, which
        // each packet read needs.
        const int i = packet->stream_index == video ? 0 : packet->stream_index == audio ? 1 : -1;
        if (i >= 0 && avcodec_send_packet(decoders[i], packet) >= 0) {
            take(i);
        }
        av_packet_unref(packet);
    }
    for (int i = 0; i < 2; ++i) {
        // A null packet tells the decoder that the input has ended, so that it releases the frames
        // it still holds back. Without it the last frames could be missing and the counts would
        // not match.
        avcodec_send_packet(decoders[i], nullptr);
        take(i);
        avcodec_free_context(&decoders[i]);
    }
    sws_freeContext(to_rgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return out;
}

// A file of the test's own, removed at the end.
struct TemporaryVideo {
    explicit TemporaryVideo(const std::string& ending) {
        std::string pattern = (std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
        pattern += "/vornik-video-test-XXXXXX" + ending;
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkstemps replaces the six X's in place, hence the writable, terminated copy, and needs
        // the ending's length to find them: 5 for ".webm".
        const int fd = mkstemps(name.data(), static_cast<int>(ending.size()));
        path = name.data();
        // The stream takes over the descriptor, so the fclose in the destructor closes both.
        file = fdopen(fd, "w+b");
    }
    ~TemporaryVideo() {
        if (file != nullptr) {
            std::fclose(file);
        }
        std::remove(path.c_str());
    }
    std::string path{};
    std::FILE* file = nullptr;
};

// Returns the writer's reason on failure and an empty string on success, so a test comparing with
// "" prints the reason. The file stays open and remains the TemporaryVideo's.
std::string Write(Container container, const std::string& ending, const VideoSettings& settings,
                  const std::vector<std::vector<std::uint8_t>>& frames,
                  const std::vector<std::int16_t>& samples, TemporaryVideo& video) {
    VideoWriter writer;
    std::string why;
    if (!writer.Open(video.file, container, settings, why)) {
        return why;
    }
    // The sound comes in pieces of odd sizes, as the renderer streams it.
    std::size_t at = 0;
    for (const auto& frame : frames) {
        if (!writer.AddFrames(frame, 1, why)) {
            return why;
        }
        // The last piece may be short or empty: 10007 samples over nine frames go as eight pieces
        // of 1237 and one of 111.
        const std::size_t piece = std::min<std::size_t>(samples.size() - at, 1237);
        if (!writer.AddSamples({samples.data() + at, piece}, why)) {
            return why;
        }
        at += piece;
    }
    // Whatever the frames did not carry along goes in one call: nothing for those 10007 samples,
    // but 33156 of 48000 after twelve frames.
    if (!writer.AddSamples({samples.data() + at, samples.size() - at}, why) ||
        !writer.Finish(why)) {
        return why;
    }
    // Decode opens the path separately and would not see bytes still in this stream's buffer.
    std::fflush(video.file);
    (void)ending;
    return {};
}

TEST(VideoWriterTest, ContainersFollowTheName) {
    EXPECT_EQ(ContainerOf("run.mp4"), Container::Mp4);
    EXPECT_EQ(ContainerOf("dir/run.WebM"), Container::WebM);
    EXPECT_EQ(ContainerOf("run.mkv"), Container::Matroska);
    EXPECT_FALSE(ContainerOf("run.avi"));
    // The ending needs its dot; a bare "mp4" is just a name.
    EXPECT_FALSE(ContainerOf("mp4"));
}

// The lossless form gives back every pixel and every sample.
TEST(VideoWriterTest, MatroskaIsLossless) {
    VideoSettings settings{.width = 64, .height = 48, .rate_hz = 70};
    std::vector<std::vector<std::uint8_t>> frames;
    // A fixed seed makes the noise the same on each run.
    std::uint32_t state = 12345;
    for (int f = 0; f < 9; ++f) {
        std::vector<std::uint8_t> rgb(64 * 48 * 3);
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            state = state * 1103515245u + 12345u;
            // The top four bits pick one of 16 colours; the low bits of such a generator repeat
            // after short periods.
            const std::uint32_t colour = RgbiColour(static_cast<std::uint8_t>(state >> 28));
            rgb[i] = static_cast<std::uint8_t>(colour >> 16);
            rgb[i + 1] = static_cast<std::uint8_t>(colour >> 8);
            rgb[i + 2] = static_cast<std::uint8_t>(colour);
        }
        frames.push_back(std::move(rgb));
    }
    // 10007 is prime, so the sound does not fill a whole number of usual codec blocks, and padding
    // or loss at its end would show.
    std::vector<std::int16_t> samples(10007);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The ramp belongs to the low half-wave only: sample 0 is 9000, sample 300 is -9000 + 6 =
        // -8994.
        samples[i] = static_cast<std::int16_t>((i / 300) % 2 == 0 ? 9000 : -9000 + int(i % 7));
    }
    TemporaryVideo video(".mkv");
    ASSERT_EQ(Write(Container::Matroska, ".mkv", settings, frames, samples, video), "");
    const Decoded decoded = Decode(video.path);
    EXPECT_EQ(decoded.video_codec, "ffv1");
    EXPECT_EQ(decoded.audio_codec, "flac");
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.height, 48);
    EXPECT_EQ(decoded.frame_rate.num, 70);
    EXPECT_EQ(decoded.frame_rate.den, 1);
    ASSERT_EQ(decoded.frames.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        EXPECT_TRUE(decoded.frames[f] == frames[f]) << "frame " << f;
    }
    // Vector equality covers the length too; the message gives the count instead of dumping both
    // vectors.
    EXPECT_TRUE(decoded.samples == samples) << decoded.samples.size() << " samples";
}

// The scene at scale 3 and the first second of its tune, through the lossy forms: the mean
// error per channel at most 2 levels in 255, the sound at least 30 dB above its error (AAC;
// 25 dB for Opus, below).
TEST(VideoWriterTest, LossyFormsStayCloseOnTheScene) {
    HeadlessPlatform platform;
    auto ctx = std::make_unique<Context>(platform);
    const ErrorNoticeSource notice{.program = "test", .script = ""};
    ASSERT_EQ(StartScriptOrScene(*ctx, std::nullopt, notice), 0);
    std::vector<std::int16_t> samples = platform.WavSamples();
    // Exactly one second at the default 48000 Hz: longer sound is cut, shorter is filled up with
    // silence.
    samples.resize(48000);
    VideoSettings settings{.width = 960, .height = 720, .rate_hz = 70};
    std::vector<std::uint8_t> picture;
    PictureFrame(platform.final_canvas, platform.final_palette, true, 960, 720, picture);
    // All twelve frames are the same picture, so each decoded frame can be measured against
    // `picture` whatever its position.
    const std::vector<std::vector<std::uint8_t>> frames(12, picture);

    struct Case {
        Container container;
        const char* ending;
        const char* video_codec;
        const char* audio_codec;
    };
    for (const Case& c : {Case{Container::Mp4, ".mp4", "h264", "aac"},
                          Case{Container::WebM, ".webm", "vp9", "opus"}}) {
        TemporaryVideo video(c.ending);
        ASSERT_EQ(Write(c.container, c.ending, settings, frames, samples, video), "");
        const Decoded decoded = Decode(video.path);
        // These are the decoders' names. Four characters let a longer name beginning with "h264"
        // pass, while "vp9" and "aac" must match in full.
        EXPECT_EQ(decoded.video_codec.substr(0, 4), std::string(c.video_codec).substr(0, 4));
        EXPECT_EQ(decoded.audio_codec.substr(0, 4), std::string(c.audio_codec).substr(0, 4));
        ASSERT_EQ(decoded.frames.size(), frames.size()) << c.ending;
        for (const auto& frame : decoded.frames) {
            ASSERT_EQ(frame.size(), picture.size());
            double error[3] = {0, 0, 0};
            for (std::size_t i = 0; i < frame.size(); ++i) {
                // The bytes run R, G, B, so `i % 3` is the channel; separate sums keep a shift in
                // one colour from being averaged away.
                error[i % 3] += std::abs(int(frame[i]) - int(picture[i]));
            }
            for (const double channel : error) {
                EXPECT_LE(channel / (960.0 * 720.0), 2.0) << c.ending;
            }
        }
        // The decoders leave out the encoders' lead-in; a few samples of shift either way
        // are allowed for.
        double best = -1e9;
        // 1200 samples are 25 ms at 48 kHz; the best alignment within that range counts.
        for (int shift = -1200; shift <= 1200; ++shift) {
            double signal = 0;
            double noise = 0;
            // Skipping 2000 samples at both ends leaves out the codec's start and finish, and
            // exceeds the largest shift: `j` runs from 800 to 47199 at the extremes.
            for (std::size_t i = 2000; i + 2000 < samples.size(); ++i) {
                const long j = static_cast<long>(i) + shift;
                // Skipped before either sum, so signal and noise cover the same samples even if
                // the decoded sound is short.
                if (j < 0 || j >= static_cast<long>(decoded.samples.size())) {
                    continue;
                }
                const double want = samples[i];
                signal += want * want;
                const double diff = want - decoded.samples[static_cast<std::size_t>(j)];
                noise += diff * diff;
            }
            if (noise > 0) {
                // A ratio of energies, hence the factor 10: 30 dB means the signal has 1000 times
                // the energy of the error, 25 dB about 316 times.
                best = std::max(best, 10 * std::log10(signal / noise));
            }
        }
        // Opus keeps each band's energy rather than the exact waveform of a square wave's
        // upper harmonics: about 27 dB at any of its bit rates (128 and 256 kbit/s alike).
        EXPECT_GE(best, c.container == Container::Mp4 ? 30.0 : 25.0) << c.ending;
        // At least as many, not equal: a lossy codec works in whole blocks, so the decoded sound
        // may run past the end.
        EXPECT_GE(decoded.samples.size(), samples.size()) << c.ending;
    }
}

}  // namespace
}  // namespace vornik::video
