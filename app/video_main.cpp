// vornik-video: runs the picture-and-tune program, or an operation script, on the renderer's
// virtual clock and writes the whole run as a video with its sound. vornik-render runs it
// for --video, so that the renderer itself never loads FFmpeg's libraries.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command_line.hpp"
#include "app/render/early_exit.hpp"
#include "app/render/key_log_file.hpp"
#include "app/render/output_file.hpp"
#include "context/context.hpp"
#include "melody/timer_clock.hpp"
#include "platform/headless_platform.hpp"
#include "platform/picture_geometry.hpp"
#include "scene/scene_script.hpp"
#include "script/op_script.hpp"
#include "script/script_file.hpp"
#include "strings/shown_text.hpp"
#include "video/frame_clock.hpp"
#include "video/video_picture.hpp"
#include "video/video_writer.hpp"

namespace {

// The program makes the same run twice on the virtual clock. The first pass measures the widest
// canvas and the run's length. The second, with the same script and keys, turns passing time into
// frames and sends them with the sound to a video writer. Main drives the order: options, script
// and keys, output file, first pass, length check, writer, second pass, held final picture, then
// finish, close and commit. RunWith ties a sink to a fresh platform and context for each pass, and
// the platform outlives the call so that Main can read how the run ended.
constexpr int kExitUsage = vornik::cli::kExitUsage;
constexpr int kExitOutput = 3;
constexpr int kDefaultScale = 2;
// The limit is also spelled out as text in kUsage and in the message for a bad --scale, so the
// three change together.
constexpr int kMaxScale = 8;
constexpr double kDefaultHoldSeconds = 2.0;
// Also written as 60 in kUsage and in the --video-hold message.
constexpr double kMaxHoldSeconds = 60.0;
// Longer videos are refused: an hour is far beyond any tune, and its file already takes
// gigabytes at the larger scales.
constexpr double kMaxVideoSeconds = 3600.0;

constexpr std::string_view kUsage =
    "Usage: vornik-video --video FILE [OPTION]...\n"
    "       vornik-render --video FILE [OPTION]...\n"
    "Run the night-sky program, or an operation script, on the renderer's virtual clock and\n"
    "write the whole run as a video with its sound.\n"
    "\n"
    "  --script FILE      run the operation script in FILE ('-': standard input) instead of\n"
    "                     the built-in scene\n"
    "  --video FILE       the video; its name's ending chooses the container and codecs:\n"
    "                     .mp4 (H.264 and AAC), .webm (VP9 and Opus), .mkv (lossless:\n"
    "                     FFV1 in RGB and FLAC)\n"
    "  --scale N          the picture at 4:3, N times the canvas's width (1 to 8; default 2:\n"
    "                     640 x 480 for the 320 x 200 modes)\n"
    "  --video-rate HZ    frames a second (1 to 240; default 70, the display's rate)\n"
    "  --video-hold S     seconds of the final picture after the run's end (0 to 60;\n"
    "                     default 2)\n"
    "  --key-at SECONDS   press the virtual key this many seconds after the start\n"
    "  --keys FILE        replay the key events of a key log of this script\n"
    "  --max-seconds S    stop when the work has taken S seconds of real time (status 4)\n"
    "  --check            check the command line and that the video can be written, then\n"
    "                     end: nothing is run or written (vornik --record checks so\n"
    "                     before its live run)\n"
    "  --quiet-run        leave out the run's own output, its error report on standard\n"
    "                     output and the line on standard error (vornik --record, whose\n"
    "                     live run has shown them)\n"
    "  --progress-fd N    while the video is written, write \"DONE TOTAL\\n\" (frames, in\n"
    "                     decimal) to the open descriptor N at its start and after each\n"
    "                     second of video; a reader that does not keep up misses lines,\n"
    "                     it never slows the writing (vornik --record shows it)\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "\n"
    "Frame k shows the visible page as it is at the run's virtual moment k / rate; the sound\n"
    "is the samples that --wav writes. A video longer than an hour is refused. The file is\n"
    "written under a temporary name and put in place when complete: a failure or a signal\n"
    "leaves no partial file.\n"
    "\n"
    "Exit status:\n"
    "  0, 1, 255  as the program's run (1: a run-time error report was written)\n"
    "  2    the command line or the script could not be used\n"
    "  3    the video could not be written, or would be longer than an hour, or the\n"
    "       program ran out of memory\n"
    "  4    the run passed --max-seconds (or its virtual time the clock's horizon)\n"
    "  128+N  ended by signal N\n";

// Filled by ReadCommandLine. The defaults stand when an option is absent, except that an empty
// video name is refused, so Main can count on video and container being set.
struct Options {
    std::optional<std::string> script{};
    std::string video{};
    vornik::video::Container container = vornik::video::Container::Mp4;
    int scale = kDefaultScale;
    int rate_hz = vornik::video::kDefaultFrameRateHz;
    double hold_seconds = kDefaultHoldSeconds;
    // Excludes keys: ReadCommandLine refuses a command line that gives both.
    std::optional<double> key_at{};
    std::optional<std::string> keys{};
    std::optional<double> max_seconds{};
    std::string max_seconds_text{};
    bool check_only = false;
    bool quiet_run = false;
    std::optional<int> progress_fd{};
};

// The flag says whether the option takes a value. The names stand without dashes and must match
// the strings given to Has and Value below.
constexpr vornik::cli::OptionSpec kOptionSpecs[] = {
    {"script", true},     {"video", true},      {"scale", true},       {"video-rate", true},
    {"video-hold", true}, {"key-at", true},     {"max-seconds", true}, {"keys", true},
    {"check", false},     {"quiet-run", false}, {"progress-fd", true},
};

int UsageError(std::string_view message) {
    return vornik::cli::UsageError("vornik-video", message);
}

// Returns the status to end with, or nothing when the run should go ahead. Help and version end
// the program too, so they also return a status. After an error the options may be half filled,
// and Main returns without using them.
std::optional<int> ReadCommandLine(int argc, char** argv, Options& options) {
    const vornik::cli::ParsedCommandLine parsed =
        vornik::cli::Parse(kOptionSpecs, argc, argv, "script");
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.help) {
        return vornik::cli::WriteInformation("vornik-video", kUsage);
    }
    if (parsed.version) {
        return vornik::cli::WriteInformation("vornik-video",
                                             std::string("vornik-video ") + VORNIK_VERSION + "\n");
    }
    options.check_only = parsed.Has("check");
    options.quiet_run = parsed.Has("quiet-run");
    options.script = parsed.Value("script");
    // An absent option leaves script unset and means the built-in scene; a name that is given but
    // empty is an error, not the same thing.
    if (options.script && options.script->empty()) {
        return UsageError("option '--script' needs a file name");
    }
    const std::optional<std::string> video = parsed.Value("video");
    if (!video || video->empty()) {
        return UsageError("option '--video FILE' is needed");
    }
    options.video = *video;
    // Tested before the ending, so that this name gets the real reason and not a complaint about a
    // missing .mp4.
    if (options.video == vornik::cli::kStandardStream) {
        return UsageError(
            "a video cannot go to standard output (its index is written at the "
            "end, over its place in the file); name a file");
    }
    const auto container = vornik::video::ContainerOf(options.video);
    if (!container) {
        return UsageError("video '" + options.video +
                          "' does not end in .mp4, .webm or .mkv (the ending chooses the "
                          "container)");
    }
    options.container = *container;
    if (const auto scale = parsed.Value("scale")) {
        const auto value = vornik::cli::WholeNumber(*scale, 1, kMaxScale);
        if (!value) {
            return UsageError("invalid scale '" + *scale +
                              "' (expected a whole number from 1 to 8)");
        }
        options.scale = *value;
    }
    if (const auto rate = parsed.Value("video-rate")) {
        const auto value = vornik::cli::WholeNumber(*rate, 1, vornik::video::kMaxFrameRateHz);
        if (!value) {
            return UsageError("invalid frame rate '" + *rate +
                              "' (expected a whole number of frames a second from 1 to 240)");
        }
        options.rate_hz = *value;
    }
    if (const auto hold = parsed.Value("video-hold")) {
        const auto value = vornik::cli::Seconds(*hold);
        // The test for a missing value comes first because the comparison reads through it. A hold
        // of exactly 60 is accepted.
        if (!value || *value > kMaxHoldSeconds) {
            return UsageError("invalid hold '" + *hold +
                              "' (expected a number of seconds from 0 to 60, such as 2.5)");
        }
        options.hold_seconds = *value;
    }
    if (const auto fd = parsed.Value("progress-fd")) {
        const auto value = vornik::cli::WholeNumber(*fd, 0, INT32_MAX);
        // F_GETFL fails on a number that is not an open descriptor. The access mode is a masked
        // field, not a single bit, so it is compared with O_RDONLY; write-only and read-write
        // descriptors both pass.
        if (!value || fcntl(*value, F_GETFL) < 0 ||
            (fcntl(*value, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            return UsageError("invalid progress descriptor '" + *fd +
                              "' (expected the number of a descriptor open for writing)");
        }
        options.progress_fd = *value;
    }
    options.keys = parsed.Value("keys");
    // One message serves both mistakes: an empty file name, and a key log given together with a
    // single key moment.
    if (options.keys && (options.keys->empty() || parsed.Has("key-at"))) {
        return UsageError("option '--keys' needs a file name, and goes without '--key-at'");
    }
    // A result here is the text of the complaint; without one, key_at holds what the command line
    // asked for.
    if (const auto wrong = vornik::cli::ReadKeyMoment(parsed, options.key_at)) {
        return UsageError(*wrong);
    }
    if (const auto wrong =
            vornik::cli::ReadTimeLimit(parsed, options.max_seconds, options.max_seconds_text)) {
        return UsageError(*wrong);
    }
    return std::nullopt;
}

// The first pass: how wide the widest canvas shown is, so that every frame has one size.
class WidestCanvas : public vornik::TimeSink {
  public:
    // Both pointers are null until RunWith sets them, just before the run starts; TimePassing uses
    // them unchecked.
    const vornik::Context* ctx = nullptr;
    const vornik::HeadlessPlatform* platform = nullptr;
    // Starts at the standard width, so that a run that never opens the display still gives a frame
    // size, and can only grow.
    int width = vornik::kCanvasWidth;

    // The second pass draws its frames from the same calls, so a canvas that lands in a frame
    // there has been measured here. The final picture is the exception, and Main measures it
    // separately.
    void TimePassing(std::uint64_t /*from*/, std::uint64_t /*to*/) override {
        if (platform->display_open) {
            width = std::max(width, ctx->canvas.Width());
        }
    }
};

// The second pass: the frames of each stretch of virtual time as it passes, and the sound
// as the run makes it, into the video.
class VideoOutput : public vornik::TimeSink, public vornik::SoundSink {
  public:
    VideoOutput(vornik::video::VideoWriter& writer, const vornik::video::VideoSettings& settings,
                std::uint64_t total_frames, std::optional<int> progress_fd)
        : writer_(writer),
          settings_(settings),
          total_frames_(total_frames),
          progress_fd_(progress_fd) {
        // No frame is written yet, so this sends the opening line, such as "0 840" for 12 seconds
        // at 70 frames a second. Main must have made the descriptor non-blocking by now.
        ReportProgress();
    }

    const vornik::Context* ctx = nullptr;
    const vornik::HeadlessPlatform* platform = nullptr;
    // The first error from the writer. Once it is set, no more frames or samples go to the writer,
    // but TimePassing cannot stop the run, so Main looks here after the run ends.
    std::string failure{};

    void TimePassing(std::uint64_t from_fast_tick, std::uint64_t to_fast_tick) override {
        (void)from_fast_tick;
        // The start of the stretch is not needed: next_frame_ remembers where the last one ended,
        // so no frame is skipped or written twice. A stretch too short to hold a frame's moment
        // gives an end equal to next_frame_ and adds nothing.
        const std::uint64_t end =
            vornik::video::FramesBeforeFastTick(to_fast_tick, settings_.rate_hz);
        AddFrames(end, ctx->canvas, ctx->palette, platform->display_open);
    }

    // Up to (not including) frame `end`, all showing this picture.
    void AddFrames(std::uint64_t end, const vornik::Canvas& canvas, const vornik::Palette& palette,
                   bool display_open) {
        // Also keeps the unsigned subtraction below from wrapping, and saves converting a picture
        // that no frame would show.
        if (!failure.empty() || next_frame_ >= end) {
            return;
        }
        vornik::video::PictureFrame(canvas, palette, display_open, settings_.width,
                                    settings_.height, rgb_);
        // A second of frames at a time, so that the progress line keeps up.
        const auto rate = static_cast<std::uint64_t>(settings_.rate_hz);
        while (next_frame_ < end) {
            // The first step runs to the next whole second, later ones take a full second, and the
            // last takes the rest. At 70 frames a second, from frame 100 to 300, the counts are
            // 40, 70, 70 and 20, so next_frame_ stops at 140, 210, 280 and 300.
            const std::uint64_t count = std::min(end - next_frame_, rate - next_frame_ % rate);
            // On failure the count is not advanced, so next_frame_ tells of frames the writer has
            // taken.
            if (!writer_.AddFrames(rgb_, count, failure)) {
                return;
            }
            next_frame_ += count;
            ShowProgress();
            ReportProgress();
        }
    }

    bool TakeSamples(std::span<const std::int16_t> samples) override {
        return failure.empty() && writer_.AddSamples(samples, failure);
    }
    // The sink sets no limit of its own, which leaves TooLong with nothing to do; Main has already
    // bounded the length from the first pass.
    std::uint64_t capacity_samples() const override { return UINT64_MAX; }
    void TooLong() override {}

    // The progress line is redrawn in place and has no line end. Main calls this before it reports
    // an error, so that the message starts on a fresh line.
    void EndProgress() const {
        if (progress_) {
            std::fputc('\n', stderr);
        }
    }

  private:
    // The line for --progress-fd at each whole second of video and at the end. The
    // descriptor does not block: a line that does not fit in the pipe is dropped, and one
    // whose reader has gone ends the reports.
    void ReportProgress() {
        const auto rate = static_cast<std::uint64_t>(settings_.rate_hz);
        // The second test lets the last line through when the total is not a whole number of
        // seconds: with 815 frames at 70 a second, lines come at 770 and then at 815.
        if (!progress_fd_ || (next_frame_ % rate != 0 && next_frame_ != total_frames_)) {
            return;
        }
        const std::string line =
            std::to_string(next_frame_) + " " + std::to_string(total_frames_) + "\n";
        // With SIGPIPE ignored in Main, a pipe without a reader gives EPIPE here, which ends the
        // reports while the video goes on. A line this short goes into a pipe whole or not at all,
        // so a reader never sees half a line.
        if (write(*progress_fd_, line.data(), line.size()) < 0 && errno != EAGAIN &&
            errno != EINTR) {
            progress_fd_.reset();
        }
    }

    // A single line on a terminal, once a second of video, for videos longer than a few
    // seconds.
    void ShowProgress() {
        const auto rate = static_cast<std::uint64_t>(settings_.rate_hz);
        // Five seconds is 350 frames at the default rate. Passing this test also means that the
        // total is not zero, which the division below relies on.
        if (total_frames_ < rate * 5 || isatty(STDERR_FILENO) == 0 || next_frame_ % rate != 0) {
            return;
        }
        progress_ = true;
        // The carriage return lets each line overwrite the last. The percentage is rounded down,
        // and a final part of a second is not shown: with 815 frames the line stays at 94 %.
        std::fprintf(stderr, "\rvornik-video: writing the video, %llu %% (%llu of %llu frames)",
                     static_cast<unsigned long long>(next_frame_ * 100 / total_frames_),
                     static_cast<unsigned long long>(next_frame_),
                     static_cast<unsigned long long>(total_frames_));
    }

    // Held by reference, so the writer must outlive this object; Main declares it first.
    vornik::video::VideoWriter& writer_;
    vornik::video::VideoSettings settings_;
    std::uint64_t total_frames_ = 0;
    // The number of frames written so far, and so the index of the next one. The run and the final
    // hold share it, which is how the hold continues where the run stopped.
    std::uint64_t next_frame_ = 0;
    std::optional<int> progress_fd_{};
    std::vector<std::uint8_t> rgb_{};
    bool progress_ = false;
};

// Makes one pass and returns the run's status, or nothing if the clock's horizon was passed. The
// platform is handed back for its final state. The context dies on return, so the sink's ctx must
// not be used afterwards; that is why Main takes the last picture from the platform.
template <class Sink>
std::optional<int> RunWith(const Options& options,
                           const std::optional<vornik::render::Script>& script,
                           const std::vector<vornik::VirtualKeyEvent>& keys,
                           vornik::HeadlessOptions headless, Sink& sink,
                           std::unique_ptr<vornik::HeadlessPlatform>& platform) {
    headless.key_at_seconds = options.key_at;
    headless.key_events = keys;
    headless.time_sink = &sink;
    headless.timeline = vornik::HeadlessOptions::Timeline::Drop;
    platform = std::make_unique<vornik::HeadlessPlatform>(headless);
    auto ctx = std::make_unique<vornik::Context>(*platform);
    // Set before the run starts, since the sinks read through both pointers as soon as time
    // passes.
    sink.ctx = ctx.get();
    sink.platform = platform.get();
    const std::string name = options.script ? vornik::render::ScriptName(*options.script) : "";
    const vornik::ErrorNoticeSource notice{.program = "vornik-video", .script = name};
    try {
        return vornik::StartScriptOrScene(*ctx, script, notice);
    } catch (const vornik::ClockHorizonPassed&) {
        return std::nullopt;
    }
}

// Used after either pass. Main returns its status without committing the file, and the status is
// the one for --max-seconds.
int EndAtHorizon() {
    std::fprintf(stderr,
                 "vornik-video: the run's virtual time reached the clock's horizon and "
                 "the run was stopped; no video was written\n");
    return vornik::render::kExitTimeLimit;
}

int Main(int argc, char** argv) {
    // Otherwise a progress reader that goes away would end the process, and the video would be
    // lost over a report.
    std::signal(SIGPIPE, SIG_IGN);
    vornik::render::InstallTerminationHandlers();
    Options options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options)) {
        return *status;
    }
    // Started once, before loading, so that one limit spans both passes and the writing.
    if (options.max_seconds) {
        vornik::render::StartDeadline(*options.max_seconds, options.max_seconds_text);
    }
    // Must come before the output is opened and put in place, or the video would replace the
    // script it was made from.
    if (options.script && vornik::render::SameRegularFile(options.video, *options.script)) {
        return UsageError("option '--video' names the script '" + options.video + "'");
    }
    std::optional<vornik::render::Script> script;
    std::vector<vornik::VirtualKeyEvent> keys;
    // The script and keys are read once and kept for both passes; a script from standard input
    // could not be read a second time.
    if (!vornik::render::LoadScriptAndKeys("vornik-video", options.script, options.keys, script,
                                           keys)) {
        return kExitUsage;
    }
    // The file first: a path that cannot be written is refused before any work.
    vornik::render::OutputFile file;
    std::string why;
    if (!file.Open(options.video, why)) {
        std::fprintf(stderr, "vornik-video: cannot write %s: %s\n",
                     vornik::ShownText(options.video).c_str(), why.c_str());
        return kExitOutput;
    }
    // Placed after the open, so that the check covers the options, the script, the keys and the
    // output path. The hour limit is not covered, because the length is known only after a first
    // pass.
    if (options.check_only) {
        file.Abandon();
        return 0;
    }

    // The first pass makes nothing but the picture's size and the run's length.
    WidestCanvas widest;
    std::unique_ptr<vornik::HeadlessPlatform> platform;
    vornik::HeadlessOptions quiet;
    // Sound and error output are dropped here because the second pass produces them; otherwise
    // messages on standard error could appear twice.
    quiet.sound = vornik::HeadlessOptions::Sound::Drop;
    quiet.forward_stderr = false;
    // The status itself is ignored: a run that ends with an error still has a length and a
    // picture, and the second pass supplies the status to return.
    if (!RunWith(options, script, keys, quiet, widest, platform)) {
        return EndAtHorizon();
    }
    // The last picture may have been drawn with no time passing after it, so the sink may not have
    // seen its width, yet the hold shows it.
    if (platform->final_display_open) {
        widest.width = std::max(widest.width, platform->final_canvas.Width());
    }
    // Run and hold are added in timer counts, the finer unit, before being turned into frames. A
    // run of 10 seconds with the default hold lasts 12 seconds, which at 70 frames a second gives
    // frames 0 to 839.
    const std::uint64_t end_counts =
        platform->now_fast_ticks() * vornik::kTimerCountsPerFastTick +
        static_cast<std::uint64_t>(std::llround(options.hold_seconds * vornik::kTimerInputHz));
    const std::uint64_t total_frames = vornik::video::FramesBefore(end_counts, options.rate_hz);
    const double video_seconds = static_cast<double>(end_counts) / vornik::kTimerInputHz;
    // A video of exactly 3600 seconds is accepted. The test stands before the writer is opened, so
    // a refusal costs one pass and no encoding.
    if (video_seconds > kMaxVideoSeconds) {
        std::fprintf(stderr,
                     "vornik-video: cannot write %s: the video would last %.0f s, longer than "
                     "the limit of an hour\n",
                     vornik::ShownText(options.video).c_str(), video_seconds);
        return kExitOutput;
    }

    vornik::video::VideoSettings settings;
    // The size is fixed for the whole video from the widest canvas. A width of 320 at scale 2
    // gives 640 x 480; if the run also shows a canvas 640 wide, every frame is 1280 x 960.
    settings.width = widest.width * options.scale;
    settings.height = vornik::PictureHeight(settings.width);
    settings.rate_hz = options.rate_hz;
    // Declared after the file whose stream it writes to, so that on an early return it is
    // destroyed while that stream still exists.
    vornik::video::VideoWriter writer;
    if (!writer.Open(file.stream(), options.container, settings, why)) {
        std::fprintf(stderr, "vornik-video: cannot write %s: %s\n",
                     vornik::ShownText(options.video).c_str(), why.c_str());
        return kExitOutput;
    }
    if (options.progress_fd) {
        // Keeps the flags already set. This must come before VideoOutput is made, as its
        // constructor writes the first line. The flag belongs to the open file, so other holders
        // of the same descriptor share it.
        fcntl(*options.progress_fd, F_SETFL, fcntl(*options.progress_fd, F_GETFL) | O_NONBLOCK);
    }
    VideoOutput output(writer, settings, total_frames, options.progress_fd);
    // One object takes both streams: the samples through sound_sink here, and the passing time
    // through the time_sink that RunWith sets.
    vornik::HeadlessOptions streaming;
    streaming.sound = vornik::HeadlessOptions::Sound::Stream;
    streaming.sound_sink = &output;
    streaming.forward_stdout = !options.quiet_run;
    streaming.forward_stderr = !options.quiet_run;
    // This replaces the first pass's platform, so its length and final canvas must have been read
    // by now.
    const std::optional<int> status = RunWith(options, script, keys, streaming, output, platform);
    if (!status) {
        return EndAtHorizon();
    }
    // Stands before writer.Finish, while the output that serves as the platform's sound sink can
    // still take samples.
    platform->FinishSound();
    // The final picture to the end of the hold.
    output.AddFrames(total_frames, platform->final_canvas, platform->final_palette,
                     platform->final_display_open);
    output.EndProgress();
    // The order matters, and the first failure stops the chain: the writer completes the container
    // in the stream, the stream is closed, and only then does the file get its name. After an
    // earlier writer error none of these run and why is not filled, so the message comes from
    // output.failure.
    if (!output.failure.empty() || !writer.Finish(why) || !file.Close(why) || !file.Commit(why)) {
        std::fprintf(stderr, "vornik-video: cannot write %s: %s\n",
                     vornik::ShownText(options.video).c_str(),
                     (output.failure.empty() ? why : output.failure).c_str());
        return kExitOutput;
    }
    // A run that ended with an error report still leaves its complete video, and its status is
    // passed on.
    return *status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Main is a separate function so that its objects, the unfinished output file among them,
        // are destroyed before memory exhaustion is reported.
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        return vornik::cli::OutOfMemory("vornik-video");
    }
}
