/*
 * Encodes RGB pictures and mono 16-bit samples with FFmpeg and muxes both into an MP4, WebM or
 * Matroska file through a stdio stream that the caller owns. Open builds the encoders, streams,
 * frames and scaler inside a State and writes the header, so it has to succeed before anything
 * else is called. AddFrames and AddSamples convert their input, send it to their own encoder and
 * pass finished packets to the shared muxer. Finish flushes both encoders and writes the trailer.
 * Timestamps come from running counts of frames and samples, not from a clock.
 */
#include "video/video_writer.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vornik::video {

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Ignores case, so "CLIP.MP4" ends with ".mp4". The size check keeps the iterator subtraction
// below inside the text.
bool EndsWith(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<long>(ending.size()),
                      [](char a, char b) {
                          // tolower is defined only for unsigned char values and EOF; a plain char
                          // of a non-ASCII path may be negative.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// The codecs of each container and the settings they are used with.
struct Codecs {
    const char* muxer;
    const char* video_encoder;
    AVPixelFormat pixel_format;
    const char* audio_encoder;
    // Has to be a format the encoder accepts. SendSamples converts for FLTP and copies 16-bit
    // samples unchanged for anything else, so another format needs its own branch there.
    AVSampleFormat sample_format;
    std::int64_t audio_bit_rate;
};

Codecs CodecsOf(Container container) {
    switch (container) {
        case Container::Mp4:
            // 4:2:0 stores one colour sample for each 2 x 2 pixels, so libx264 wants an even width
            // and height.
            return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", AV_SAMPLE_FMT_FLTP, 320000};
        case Container::WebM:
            return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", AV_SAMPLE_FMT_S16, 256000};
        case Container::Matroska:
            break;
    }
    // Matroska is the lossless choice: FFV1 on RGB pixels avoids both the YUV conversion and the
    // colour subsampling, and FLAC keeps the samples exact.
    return {"matroska", "ffv1", AV_PIX_FMT_BGR0, "flac", AV_SAMPLE_FMT_S16, 256000};
}

// The output goes through stdio, into the file the caller opened.
int WritePacket(void* opaque, std::uint8_t* buffer, int size) {
    std::FILE* file = static_cast<std::FILE*>(opaque);
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(size), file) !=
        static_cast<std::size_t>(size)) {
        // A short write may leave errno at 0, and AVERROR(0) would be 0, which is no error code;
        // EIO keeps the result negative.
        return AVERROR(errno != 0 ? errno : EIO);
    }
    return size;
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    std::FILE* file = static_cast<std::FILE*>(opaque);
    // FFmpeg asks for the file's size through this same callback. The size is found by going to
    // the end, and the old position is restored because the next write must continue there.
    if ((whence & AVSEEK_SIZE) != 0) {
        const off_t here = ftello(file);
        if (here < 0 || fseeko(file, 0, SEEK_END) != 0) {
            return -1;
        }
        const off_t size = ftello(file);
        fseeko(file, here, SEEK_SET);
        return size;
    }
    // AVSEEK_FORCE is a flag of FFmpeg's own that fseeko does not know, so it is masked off to
    // leave a plain SEEK_ value.
    if (fseeko(file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) {
        return AVERROR(errno != 0 ? errno : EIO);
    }
    return ftello(file);
}

}  // namespace

std::optional<Container> ContainerOf(std::string_view path) {
    if (EndsWith(path, ".mp4")) {
        return Container::Mp4;
    }
    if (EndsWith(path, ".webm")) {
        return Container::WebM;
    }
    if (EndsWith(path, ".mkv")) {
        return Container::Matroska;
    }
    return std::nullopt;
}

// Owns the FFmpeg objects of one output file. The pointers start out null so that the destructor
// works after Open has failed at any step. The stdio file is not closed here.
struct VideoWriter::State {
    VideoSettings settings{};
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    AVFrame* video_frame = nullptr;
    AVFrame* audio_frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The next picture's timestamp, in units of one frame (1 / rate_hz seconds).
    std::int64_t next_frame = 0;
    // The next audio frame's timestamp, in samples.
    std::int64_t next_sample = 0;
    int audio_frame_samples = 0;
    bool small_last_frame = false;
    // Samples not yet encoded. After a successful AddSamples fewer than audio_frame_samples
    // remain.
    std::vector<std::int16_t> pending{};
    bool header_written = false;

    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&video_frame);
        av_frame_free(&audio_frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (io != nullptr) {
            // avio_context_free does not release the buffer, and FFmpeg may have replaced the one
            // Open allocated, so the context's current pointer is the one to free.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        // Also frees both streams, which belong to the format context.
        avformat_free_context(format);
    }

    // Hands every packet the encoder has ready to the muxer.
    bool Drain(AVCodecContext* codec, AVStream* stream, std::string& why) {
        while (true) {
            const int got = avcodec_receive_packet(codec, packet);
            // Neither is a failure: EAGAIN means the encoder wants more input first, and EOF means
            // a flush has given out everything.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) {
                return true;
            }
            if (got < 0) {
                why = "the encoder failed: " + AvError(got);
                return false;
            }
            // The encoder counts in frames or samples, while the muxer may choose its own stream
            // unit when the header is written. With Matroska's milliseconds, frame 7 at 70 Hz
            // becomes 100.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so it can be
            // reused without an unref. It holds packets back until it can order the two streams by
            // time, so feeding picture and sound roughly in step keeps that queue short.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) {
                why = AvError(written);
                return false;
            }
        }
    }

    // A null frame starts the flush: the encoder then releases the packets it was holding back,
    // and accepts no more frames. Draining after every frame makes room for the next one.
    bool Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& why) {
        const int sent = avcodec_send_frame(codec, frame);
        if (sent < 0) {
            why = "the encoder failed: " + AvError(sent);
            return false;
        }
        return Drain(codec, stream, why);
    }

    // Encodes `count` pending samples as one audio frame.
    bool SendSamples(int count, std::string& why) {
        // The count may exceed neither the pending samples nor audio_frame_samples, the size of
        // the frame's buffer. It is set first because a replacement buffer is allocated for this
        // many samples.
        audio_frame->nb_samples = count;
        // The encoder may still hold a reference to the previous buffer, which must not be
        // overwritten.
        if (const int ready = av_frame_make_writable(audio_frame); ready < 0) {
            why = AvError(ready);
            return false;
        }
        if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            auto* out = reinterpret_cast<float*>(audio_frame->data[0]);
            for (int i = 0; i < count; ++i) {
                // Scales to -1.0 up to just below 1.0: -32768 gives -1.0 and 16384 gives 0.5. The
                // sound is mono, so plane 0 is the only one.
                out[i] = static_cast<float>(pending[static_cast<std::size_t>(i)]) / 32768.0f;
            }
        } else {
            std::memcpy(audio_frame->data[0], pending.data(),
                        static_cast<std::size_t>(count) * sizeof(std::int16_t));
        }
        // The timestamp is the number of samples sent before this frame: with frames of 1024
        // samples it runs 0, 1024, 2048.
        audio_frame->pts = next_sample;
        next_sample += count;
        pending.erase(pending.begin(), pending.begin() + count);
        return Send(audio, audio_stream, audio_frame, why);
    }
};

// Both are defaulted here, where State is a complete type, because destroying the state needs its
// definition.
VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

// On failure `why` holds the message and the partly built state stays until the writer is
// destroyed or opened again. The file has to stay open and seekable until Finish has returned, as
// the callbacks use it directly.
bool VideoWriter::Open(std::FILE* file, Container container, const VideoSettings& settings,
                       std::string& why) {
    // The encoders' own statistics and notes are no message for the user.
    av_log_set_level(AV_LOG_ERROR);
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.settings = settings;
    const Codecs codecs = CodecsOf(container);
    if (avformat_alloc_output_context2(&s.format, nullptr, codecs.muxer, nullptr) < 0) {
        why = std::string("FFmpeg has no ") + codecs.muxer + " muxer";
        return false;
    }
    constexpr int kIoBufferBytes = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    s.io = avio_alloc_context(buffer, kIoBufferBytes, 1, file, nullptr, WritePacket, Seek);
    if (buffer == nullptr || s.io == nullptr) {
        // Without an io context the State destructor cannot reach the buffer, so it is released
        // here.
        av_free(buffer);
        why = "out of memory";
        return false;
    }
    s.format->pb = s.io;

    // The picture.
    const AVCodec* video_codec = avcodec_find_encoder_by_name(codecs.video_encoder);
    if (video_codec == nullptr) {
        why = std::string("FFmpeg has no ") + codecs.video_encoder + " encoder";
        return false;
    }
    s.video = avcodec_alloc_context3(video_codec);
    s.video->width = settings.width;
    s.video->height = settings.height;
    s.video->pix_fmt = codecs.pixel_format;
    s.video->time_base = AVRational{1, settings.rate_hz};
    s.video->framerate = AVRational{settings.rate_hz, 1};
    // As many threads as the machine has cores.
    s.video->thread_count = 0;
    // A key frame every two seconds, so that a player can seek.
    s.video->gop_size = settings.rate_hz * 2;
    // Tags the stream with the BT.601 matrix and limited range that swscale uses by default, so
    // that a player converts back with the same matrix.
    if (codecs.pixel_format == AV_PIX_FMT_YUV420P) {
        s.video->colorspace = AVCOL_SPC_SMPTE170M;
        s.video->color_primaries = AVCOL_PRI_SMPTE170M;
        s.video->color_trc = AVCOL_TRC_SMPTE170M;
        s.video->color_range = AVCOL_RANGE_MPEG;
    }
    // Such containers keep the codec's setup data in the file header instead of the packets. The
    // flag has to be set before avcodec_open2, which produces that data.
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* video_options = nullptr;
    if (container == Container::Mp4) {
        av_dict_set(&video_options, "preset", "veryfast", 0);
        av_dict_set(&video_options, "crf", "16", 0);
    } else if (container == Container::WebM) {
        av_dict_set(&video_options, "deadline", "realtime", 0);
        av_dict_set(&video_options, "cpu-used", "8", 0);
        av_dict_set(&video_options, "crf", "20", 0);
        // For VP9 a bit rate of 0 makes crf a pure quality target; any other rate would also act
        // as a limit.
        av_dict_set(&video_options, "b", "0", 0);
        av_dict_set(&video_options, "row-mt", "1", 0);
    } else {
        // FFV1 version 3 is the one that has slices with checksums, which the next options rely
        // on.
        av_dict_set(&video_options, "level", "3", 0);
        av_dict_set(&video_options, "slicecrc", "1", 0);
        // Slices that the threads code side by side.
        av_dict_set(&video_options, "slices", "16", 0);
    }
    const int video_opened = avcodec_open2(s.video, video_codec, &video_options);
    // avcodec_open2 leaves options it did not use in the dictionary, so it is freed whether or not
    // the encoder started.
    av_dict_free(&video_options);
    if (video_opened < 0) {
        why = std::string("cannot start the ") + codecs.video_encoder +
              " encoder: " + AvError(video_opened);
        return false;
    }
    s.video_stream = avformat_new_stream(s.format, nullptr);
    s.video_stream->time_base = s.video->time_base;
    s.video_stream->avg_frame_rate = s.video->framerate;
    // Copied only after the encoder is open, since the setup data for the file header does not
    // exist earlier.
    avcodec_parameters_from_context(s.video_stream->codecpar, s.video);

    // The sound.
    const AVCodec* audio_codec = avcodec_find_encoder_by_name(codecs.audio_encoder);
    if (audio_codec == nullptr) {
        why = std::string("FFmpeg has no ") + codecs.audio_encoder + " encoder";
        return false;
    }
    s.audio = avcodec_alloc_context3(audio_codec);
    s.audio->sample_fmt = codecs.sample_format;
    s.audio->sample_rate = settings.sample_rate_hz;
    av_channel_layout_default(&s.audio->ch_layout, 1);
    s.audio->time_base = AVRational{1, settings.sample_rate_hz};
    if (codecs.audio_bit_rate > 0) {
        s.audio->bit_rate = codecs.audio_bit_rate;
        if (container == Container::Mp4) {
            // A square wave's harmonics reach up to the top of the band: none is cut away.
            s.audio->cutoff = settings.sample_rate_hz / 2;
        }
    }
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int audio_opened = avcodec_open2(s.audio, audio_codec, nullptr);
    if (audio_opened < 0) {
        why = std::string("cannot start the ") + codecs.audio_encoder +
              " encoder: " + AvError(audio_opened);
        return false;
    }
    s.audio_stream = avformat_new_stream(s.format, nullptr);
    s.audio_stream->time_base = s.audio->time_base;
    avcodec_parameters_from_context(s.audio_stream->codecpar, s.audio);
    s.small_last_frame = (audio_codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    // A frame_size of 0 means the encoder takes any number of samples, so a fixed block size is
    // used instead.
    s.audio_frame_samples = s.audio->frame_size > 0 ? s.audio->frame_size : 4608;

    s.packet = av_packet_alloc();
    s.video_frame = av_frame_alloc();
    s.audio_frame = av_frame_alloc();
    if (s.packet == nullptr || s.video_frame == nullptr || s.audio_frame == nullptr) {
        why = "out of memory";
        return false;
    }
    // av_frame_get_buffer sizes its allocation from these fields, so format, dimensions, sample
    // count and channel layout are filled in first.
    s.video_frame->format = s.video->pix_fmt;
    s.video_frame->width = settings.width;
    s.video_frame->height = settings.height;
    s.audio_frame->format = s.audio->sample_fmt;
    s.audio_frame->sample_rate = s.audio->sample_rate;
    s.audio_frame->nb_samples = s.audio_frame_samples;
    if (av_channel_layout_copy(&s.audio_frame->ch_layout, &s.audio->ch_layout) < 0 ||
        av_frame_get_buffer(s.video_frame, 0) < 0 || av_frame_get_buffer(s.audio_frame, 0) < 0) {
        why = "out of memory";
        return false;
    }
    // RGB to the encoder's format, pixel for pixel (the sizes are the same).
    s.scaler = sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGB24, settings.width,
                              settings.height, s.video->pix_fmt,
                              SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                              nullptr);
    if (s.scaler == nullptr) {
        why = "no conversion from RGB to the encoder's pixels";
        return false;
    }
    const int header = avformat_write_header(s.format, nullptr);
    if (header < 0) {
        why = AvError(header);
        return false;
    }
    s.header_written = true;
    return true;
}

// Encodes one picture `count` times with successive timestamps; a count of 0 adds nothing. `rgb`
// must hold width x height x 3 bytes. The conversion runs only in the first round, and later
// rounds reuse the converted frame.
bool VideoWriter::AddFrames(std::span<const std::uint8_t> rgb, std::uint64_t count,
                            std::string& why) {
    State& s = *state_;
    for (std::uint64_t i = 0; i < count; ++i) {
        // The encoder may still hold the last frame: then it gets a copy of its own here, and
        // the picture stays in the copy.
        if (const int ready = av_frame_make_writable(s.video_frame); ready < 0) {
            why = AvError(ready);
            return false;
        }
        if (i == 0) {
            const std::uint8_t* source[1] = {rgb.data()};
            // Rows are packed without padding: 640 pixels take 1920 bytes.
            const int stride[1] = {s.settings.width * 3};
            sws_scale(s.scaler, source, stride, 0, s.settings.height, s.video_frame->data,
                      s.video_frame->linesize);
        }
        s.video_frame->pts = s.next_frame++;
        if (!s.Send(s.video, s.video_stream, s.video_frame, why)) {
            return false;
        }
    }
    return true;
}

// Encodes whole audio frames only and keeps the rest for the next call or Finish. With frames of
// 1024, 2500 samples give two frames and leave 452 pending.
bool VideoWriter::AddSamples(std::span<const std::int16_t> samples, std::string& why) {
    State& s = *state_;
    s.pending.insert(s.pending.end(), samples.begin(), samples.end());
    while (s.pending.size() >= static_cast<std::size_t>(s.audio_frame_samples)) {
        if (!s.SendSamples(s.audio_frame_samples, why)) {
            return false;
        }
    }
    return true;
}

// To be called once, after the last picture and sample. The leftover samples go first because the
// audio encoder takes nothing after its flush, and the trailer goes last because the flushes still
// produce packets.
bool VideoWriter::Finish(std::string& why) {
    State& s = *state_;
    if (!s.pending.empty()) {
        // A codec that takes only whole frames gets the last one filled up with silence.
        const int count = static_cast<int>(s.pending.size());
        if (!s.small_last_frame) {
            // With frames of 1024, 452 leftover samples are followed by 572 zeros.
            s.pending.resize(static_cast<std::size_t>(s.audio_frame_samples), 0);
        }
        if (!s.SendSamples(s.small_last_frame ? count : s.audio_frame_samples, why)) {
            return false;
        }
    }
    if (!s.Send(s.video, s.video_stream, nullptr, why) ||
        !s.Send(s.audio, s.audio_stream, nullptr, why)) {
        return false;
    }
    const int trailer = av_write_trailer(s.format);
    if (trailer < 0) {
        why = AvError(trailer);
        return false;
    }
    // Pushes FFmpeg's buffered bytes through WritePacket, so that a failed write shows in the
    // error field checked next. Bytes may still sit in stdio's own buffer until the caller flushes
    // or closes the file.
    avio_flush(s.io);
    if (s.io->error < 0) {
        why = AvError(s.io->error);
        return false;
    }
    return true;
}

}  // namespace vornik::video
