// vornik-render: runs the picture-and-tune program without screen, keyboard or speaker, on
// a virtual clock, and writes what it drew and played as files.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command_line.hpp"
#include "app/render/early_exit.hpp"
#include "app/render/key_log_file.hpp"
#include "app/render/output_file.hpp"
#include "app/render/png_writer.hpp"
#include "app/render/timeline_file.hpp"
#include "app/render/wav_file.hpp"
#include "app/video_program/video_program.hpp"
#include "platform/headless_platform.hpp"
#include "scene/scene_script.hpp"
#include "script/op_script.hpp"
#include "script/script_file.hpp"
#include "strings/shown_text.hpp"

namespace {

// Exit statuses of the renderer itself; the program's own run gives 0, 1 or 255.
constexpr int kExitUsage = vornik::cli::kExitUsage;
constexpr int kExitOutput = vornik::cli::kExitNotWritten;
// For the clock's horizon in the message: a year of 365.25 days.
constexpr double kSecondsPerYear = 365.25 * 24 * 3600;
constexpr int kMaxScale = 16;
// No mode has more display pages than mode 7's eight.
constexpr int kMaxPage = 7;
// Above any heap a run can have (scripts are held to 64 MiB): the heap is never trimmed.
constexpr int kNeverTrimBytes = 1 << 30;

constexpr std::string_view kUsage =
    "Usage: vornik-render [OPTION]... [FILE]\n"
    "Run the night-sky program, or an operation script, without a screen, keyboard or\n"
    "speaker, on a virtual clock, and write the picture and the tune as files.\n"
    "\n"
    "  --script FILE      run the operations of FILE instead of the built-in scene (FILE\n"
    "                     alone, without the option, is the same)\n"
    "  --png FILE         write the visible page as an indexed PNG of the canvas's size\n"
    "                     (320x200, 640x200 or 640x350)\n"
    "  --png-page N       with --png: write display page N instead (0 to 7)\n"
    "  --scale N          with --png: write the 4:3 picture, 320N x 240N RGB (N 1 to 16;\n"
    "                     640N x 480N for a 640-pixel canvas); with --text-png the same\n"
    "  --text-png FILE    write the text screen (80 x 25 characters) as the run last\n"
    "                     showed it, an indexed PNG of 640x400 (or at --scale)\n"
    "  --wav FILE         write the speaker output (48000 Hz, mono, 16-bit) as the run\n"
    "                     makes it; on a pipe or a device, where the header cannot be\n"
    "                     completed at the end, its two sizes say 4294967295 (unknown)\n"
    "  --timeline FILE    write one line per tone entry: TICK KIND DURATION DIVISOR\n"
    "  --key-at SECONDS   press the virtual key at this moment of the run\n"
    "  --keys FILE        replay the key events of a key log (vornik --record-keys), at\n"
    "                     their moments; the log must be of this script\n"
    "  --video FILE       write the whole run as a video with its sound instead (.mp4,\n"
    "                     .webm or .mkv; with --scale N, default 2, --video-rate HZ,\n"
    "                     default 70, and --video-hold S, default 2): see vornik-video --help\n"
    "  --max-seconds S    stop the run when it has taken S seconds of real time (exit\n"
    "                     status 4, no output file); a run's virtual time is always held\n"
    "                     to about 4.7 years (the same status)\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "\n"
    "FILE - is standard input for --script and standard output for one of the outputs\n"
    "(--png and --wav refuse a terminal); a name of an open descriptor (/dev/stdout,\n"
    "/dev/fd/N) is written as that stream, and a regular file there is cut back to its\n"
    "length at the start when the run fails or is stopped. Without an output option the\n"
    "run is made and nothing is written: a check of the script, said on standard error.\n"
    "The outputs are all or nothing: written to temporaries, they are renamed into\n"
    "place (PNG, WAV, timeline) only when all are complete, under an exclusive flock(2)\n"
    "on their directories; a reader holding a shared lock on the directory\n"
    "(flock -s DIR COMMAND) sees the files of one run.\n"
    "Standard output otherwise carries exactly what the program writes there (its\n"
    "run-time error report); a run-time error also says where and why on standard error.\n"
    "\n"
    "Exit status:\n"
    "  0    the run ended normally\n"
    "  1    the run ended with a run-time error report\n"
    "  2    the command line or the script could not be used (nothing was run)\n"
    "  3    an output file (or the help or version text) could not be written, or the\n"
    "       program ran out of memory (\"vornik-render: out of memory\"); no output\n"
    "       file was written\n"
    "  4    the run passed --max-seconds (or its virtual time the clock's horizon);\n"
    "       no output file was written\n"
    "  128+N  ended by signal N (SIGINT, SIGTERM or SIGHUP); no output file was written\n"
    "\n"
    "The script language: man vornik-render, and /usr/share/doc/vornik/scripts.md.\n";

struct Options {
    std::optional<std::string> script{};
    std::optional<std::string> png{};
    std::optional<std::string> text_png{};
    std::optional<int> scale{};
    std::optional<int> png_page{};
    std::optional<std::string> wav{};
    std::optional<std::string> timeline{};
    std::optional<double> key_at{};
    std::optional<std::string> keys{};
    std::optional<double> max_seconds{};
    std::string max_seconds_text{};  // as given, for the message when it passes
    // Whether one of the outputs goes to standard output: found once, since a name of a
    // descriptor is known only after a look at the file system.
    bool output_on_stdout = false;
};

constexpr vornik::cli::OptionSpec kOptionSpecs[] = {
    {"script", true},   {"png", true},        {"png-page", true},   {"scale", true},
    {"wav", true},      {"timeline", true},   {"key-at", true},     {"max-seconds", true},
    {"video", true},    {"video-rate", true}, {"video-hold", true}, {"keys", true},
    {"text-png", true},
};

int UsageError(std::string_view message) {
    return vornik::cli::UsageError("vornik-render", message);
}

// Whether the output goes to standard output: "-", or a name of its descriptor.
bool IsStandardStream(const std::optional<std::string>& path) {
    return path && vornik::render::DescriptorNamedBy(*path) == STDOUT_FILENO;
}

// A video is written by vornik-video, beside this program, so that the renderer never loads
// FFmpeg's libraries: it runs in this process's place with the same arguments. Returns the
// exit status when it cannot be run.
int RunVideoProgram(char** argv) {
    std::string program = vornik::video_program::Path();
    std::vector<char*> arguments(argv, argv + 1);
    arguments[0] = program.data();
    for (char** argument = argv + 1; *argument != nullptr; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    execv(program.c_str(), arguments.data());
    std::fprintf(stderr, "vornik-render: cannot run %s for --video: %s\n", program.c_str(),
                 std::strerror(errno));
    return kExitOutput;
}

// Reads the command line into `options`; returns the exit status when the program ends
// here (help, version, a usage error, or a video, which vornik-video writes).
std::optional<int> ReadCommandLine(int argc, char** argv, Options& options) {
    const vornik::cli::ParsedCommandLine parsed =
        vornik::cli::Parse(kOptionSpecs, argc, argv, "script");
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.help) {
        return vornik::cli::WriteInformation("vornik-render", kUsage);
    }
    if (parsed.version) {
        return vornik::cli::WriteInformation("vornik-render", "vornik-render " VORNIK_VERSION "\n");
    }
    if (parsed.Has("video")) {
        for (const char* name : {"png", "png-page", "wav", "timeline", "text-png"}) {
            if (parsed.Has(name)) {
                return UsageError(std::string("option '--video' cannot go with '--") + name +
                                  "' (write them in a run of their own)");
            }
        }
        return RunVideoProgram(argv);
    }
    for (const char* name : {"video-rate", "video-hold"}) {
        if (parsed.Has(name)) {
            return UsageError(std::string("option '--") + name + "' needs '--video'");
        }
    }
    for (const auto& [name, target] :
         {std::pair{"script", &options.script}, std::pair{"png", &options.png},
          std::pair{"wav", &options.wav}, std::pair{"timeline", &options.timeline},
          std::pair{"text-png", &options.text_png}}) {
        *target = parsed.Value(name);
        if (*target && (*target)->empty()) {
            return UsageError(std::string("option '--") + name + "' needs a file name");
        }
    }
    if (const auto scale = parsed.Value("scale")) {
        options.scale = vornik::cli::WholeNumber(*scale, 1, kMaxScale);
        if (!options.scale) {
            return UsageError("invalid scale '" + *scale +
                              "' (expected a whole number from 1 to 16)");
        }
        if (!options.png && !options.text_png) {
            return UsageError("option '--scale' needs '--png' or '--text-png'");
        }
    }
    if (const auto page = parsed.Value("png-page")) {
        options.png_page = vornik::cli::WholeNumber(*page, 0, kMaxPage);
        if (!options.png_page) {
            return UsageError("invalid page '" + *page + "' (expected a whole number from 0 to 7)");
        }
        if (!options.png) {
            return UsageError("option '--png-page' needs '--png'");
        }
    }
    options.keys = parsed.Value("keys");
    if (options.keys && options.keys->empty()) {
        return UsageError("option '--keys' needs a file name");
    }
    if (options.keys && *options.keys == vornik::cli::kStandardStream &&
        parsed.Value("script") == std::string(vornik::cli::kStandardStream)) {
        return UsageError("only one of '--script' and '--keys' can read standard input");
    }
    if (options.keys && parsed.Has("key-at")) {
        return UsageError(
            "options '--keys' and '--key-at' cannot go together (a key log "
            "holds every key of the run)");
    }
    if (const auto wrong = vornik::cli::ReadKeyMoment(parsed, options.key_at)) {
        return UsageError(*wrong);
    }
    if (const auto wrong =
            vornik::cli::ReadTimeLimit(parsed, options.max_seconds, options.max_seconds_text)) {
        return UsageError(*wrong);
    }
    const bool png_on_stdout = IsStandardStream(options.png);
    const bool wav_on_stdout = IsStandardStream(options.wav);
    const int on_stdout = png_on_stdout + wav_on_stdout + IsStandardStream(options.timeline) +
                          IsStandardStream(options.text_png);
    if (on_stdout > 1) {
        return UsageError(
            "only one of --png, --text-png, --wav and --timeline can go to standard output");
    }
    options.output_on_stdout = on_stdout > 0;
    // Binary data would only garble a terminal, as gzip says of its own.
    for (const auto& [name, binary_on_stdout] :
         {std::pair{"--png", png_on_stdout}, std::pair{"--wav", wav_on_stdout}}) {
        if (binary_on_stdout && isatty(STDOUT_FILENO) == 1) {
            return UsageError(std::string("refusing to write the binary data of '") + name +
                              " -' to a terminal (redirect standard output to a file or a "
                              "pipe)");
        }
    }
    return std::nullopt;
}

// The files of the run. The WAV and the timeline are open while it runs and take what it
// makes as it goes; the PNG is written at the end. Each is put in place only when all are
// complete.
struct Outputs {
    vornik::render::WavFile wav{};
    vornik::render::TimelineFile timeline{};
    vornik::render::OutputFile png{};
    vornik::render::OutputFile text_png{};
    bool wav_open = false;
    bool timeline_open = false;
    // Why the WAV or the timeline could not be opened before the run.
    std::string wav_failure{};
    std::string timeline_failure{};
};

void OpenStreamedOutputs(const Options& options, Outputs& outputs) {
    if (options.wav) {
        outputs.wav_open = outputs.wav.Open(*options.wav, outputs.wav_failure);
    }
    if (options.timeline) {
        outputs.timeline_open = outputs.timeline.Open(*options.timeline, outputs.timeline_failure);
    }
}

vornik::HeadlessOptions HeadlessOptionsOf(const Options& options, Outputs& outputs) {
    vornik::HeadlessOptions headless;
    headless.key_at_seconds = options.key_at;
    // An output on standard output keeps the stream to itself: the report is left out (the
    // line on standard error still says what happened).
    headless.forward_stdout = !options.output_on_stdout;
    // The sound and the timeline go to their files as the run makes them; without their
    // options, none is made.
    using Headless = vornik::HeadlessOptions;
    headless.sound = outputs.wav_open ? Headless::Sound::Stream : Headless::Sound::Drop;
    headless.sound_sink = outputs.wav_open ? &outputs.wav : nullptr;
    headless.timeline =
        outputs.timeline_open ? Headless::Timeline::Stream : Headless::Timeline::Drop;
    headless.timeline_sink = outputs.timeline_open ? &outputs.timeline : nullptr;
    return headless;
}

// A record of a run that has ended, which nothing uses any more, is left to the end of the
// process where that ends by _Exit (see main): the end of the process takes back all of its
// memory at once, while freeing the context's data area and the platform's final canvas one
// block at a time (two unmappings of touched pages) costs about 12 us a run. The sanitisers'
// builds free it, so that their leak check still sees everything else.
template <typename Record>
void LeaveToProcessEnd(std::unique_ptr<Record> record) {
#ifdef VORNIK_END_WITHOUT_EXIT_HANDLERS
    static_cast<void>(record.release());
#else
    record.reset();
#endif
}

// Runs the script, or the built-in scene, once on the platform; returns the program's status,
// or nothing when the run was stopped at the virtual clock's horizon.
std::optional<int> Run(const std::optional<vornik::render::Script>& script,
                       const std::string& script_name, vornik::HeadlessPlatform& platform) {
    auto ctx = std::make_unique<vornik::Context>(platform);
    const vornik::ErrorNoticeSource notice{.program = "vornik-render", .script = script_name};
    try {
        const int status = vornik::StartScriptOrScene(*ctx, script, notice);
        LeaveToProcessEnd(std::move(ctx));
        return status;
    } catch (const vornik::ClockHorizonPassed&) {
        return std::nullopt;
    }
}

void ReportOutputFailure(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "vornik-render: cannot write %s: %s\n", vornik::ShownText(path).c_str(),
                 why.c_str());
}

// Writes the PNG from what the run left on the platform, completes the WAV and the timeline,
// and then puts them all in place; false, after a message for each file that could not be
// written, when any could not.
bool WriteOutputs(const Options& options, const vornik::HeadlessPlatform& platform,
                  Outputs& outputs) {
    bool outputs_ok = true;
    const auto report = [&](const std::string& path, const std::string& why) {
        ReportOutputFailure(path, why);
        outputs_ok = false;
    };
    bool png_ready = false;
    if (options.png) {
        const vornik::Canvas& canvas = platform.final_canvas;
        const int page = options.png_page.value_or(canvas.VisiblePageNumber());
        std::string why;
        if (!platform.final_display_open && page > 0) {
            report(*options.png, "the display has no page " + std::to_string(page) +
                                     " (the text console, where the run ended, has page 0 "
                                     "only)");
        } else if (page >= canvas.PageCount()) {
            report(*options.png, "the display has no page " + std::to_string(page) +
                                     " (pages 0 to " + std::to_string(canvas.PageCount() - 1) +
                                     " at the end of the run)");
        } else if (!outputs.png.Open(*options.png, why) ||
                   !(options.scale
                         ? vornik::render::WriteScaledPng(outputs.png.stream(), canvas, page,
                                                          platform.final_palette, *options.scale,
                                                          why)
                         : vornik::render::WriteIndexedPng(outputs.png.stream(), canvas, page,
                                                           platform.final_palette, why)) ||
                   !outputs.png.Close(why)) {
            outputs.png.Abandon();
            report(*options.png, why);
        } else {
            png_ready = true;
        }
    }
    bool text_png_ready = false;
    if (options.text_png) {
        std::string why;
        if (!outputs.text_png.Open(*options.text_png, why) ||
            !vornik::render::WriteTextScreenPng(outputs.text_png.stream(), platform.shown_text,
                                                options.scale.value_or(0), why) ||
            !outputs.text_png.Close(why)) {
            outputs.text_png.Abandon();
            report(*options.text_png, why);
        } else {
            text_png_ready = true;
        }
    }
    bool wav_ready = false;
    if (options.wav) {
        std::string why = outputs.wav_failure;
        wav_ready = why.empty() && outputs.wav.Complete(why);
        if (!wav_ready) {
            report(*options.wav, why);
        }
    }
    bool timeline_ready = false;
    if (options.timeline) {
        std::string why = outputs.timeline_failure;
        timeline_ready = why.empty() && outputs.timeline.Complete(why);
        if (!timeline_ready) {
            report(*options.timeline, why);
        }
    }
    if (!outputs_ok) {
        // All or nothing: one output that could not be written keeps the others out too.
        outputs.png.Abandon();
        outputs.wav.Abandon();
        outputs.timeline.Abandon();
        if (png_ready || wav_ready || timeline_ready) {
            std::fprintf(stderr, "vornik-render: no output file was written\n");
        }
        return false;
    }
    // The files go in place while this run holds its outputs' directories locked, so that
    // a reader holding the lock sees the files of one run; a signal or the time limit that
    // comes while it waits for the lock ends the run with nothing in place.
    vornik::render::DirectoryLocks locks;
    std::vector<std::string> directories;
    for (const std::string& directory :
         {outputs.png.Directory(), outputs.wav.Directory(), outputs.timeline.Directory()}) {
        if (!directory.empty()) {
            directories.push_back(directory);
        }
    }
    std::string why;
    if (!locks.Lock(directories, why)) {
        std::fprintf(stderr, "vornik-render: cannot lock the outputs' directory: %s\n",
                     why.c_str());
        outputs.png.Abandon();
        outputs.wav.Abandon();
        outputs.timeline.Abandon();
        std::fprintf(stderr, "vornik-render: no output file was written\n");
        return false;
    }
    // From here on neither a signal nor the time limit comes between the files: they are
    // renamed in the order PNG, WAV, timeline.
    const vornik::render::CommitScope commit;
    if (png_ready && !outputs.png.Commit(why)) {
        report(*options.png, why);
    }
    if (text_png_ready && !outputs.text_png.Commit(why)) {
        report(*options.text_png, why);
    }
    if (wav_ready && !outputs.wav.Commit(why)) {
        report(*options.wav, why);
    }
    if (timeline_ready && !outputs.timeline.Commit(why)) {
        report(*options.timeline, why);
    }
    return outputs_ok;
}

// A run stopped at the virtual clock's horizon writes no file; returns its exit status. With
// --wav the sound is then far too long for a WAV file, which is the reason given.
int EndAtHorizon(const Options& options, vornik::HeadlessPlatform& platform, Outputs& outputs) {
    std::fprintf(stderr,
                 "vornik-render: the run's virtual time reached the clock's horizon (%.2f years) "
                 "and the run was stopped; no output file was written\n",
                 static_cast<double>(vornik::kClockHorizonFastTicks) / vornik::kFastTickHz /
                     kSecondsPerYear);
    if (!options.wav) {
        return vornik::render::kExitTimeLimit;
    }
    platform.FinishSound();
    std::string why = outputs.wav_failure;
    if (why.empty() && outputs.wav.Complete(why)) {
        why = "the run is too long for a WAV file";
    }
    ReportOutputFailure(*options.wav, why);
    return kExitOutput;
}

// Two outputs naming one file would overwrite each other, and an output naming the script
// would overwrite it: refused before anything runs. Returns the exit status then.
std::optional<int> RefuseSharedFiles(const Options& options) {
    const std::pair<std::string_view, const std::optional<std::string>*> outputs[] = {
        {"--png", &options.png},
        {"--text-png", &options.text_png},
        {"--wav", &options.wav},
        {"--timeline", &options.timeline}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        const auto& [name, path] = outputs[i];
        if (!*path) {
            continue;
        }
        if (options.script && vornik::render::SameRegularFile(**path, *options.script)) {
            return UsageError("option '" + std::string(name) + "' names the script '" + **path +
                              "'");
        }
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const auto& [other_name, other_path] = outputs[j];
            if (*other_path && vornik::render::SameRegularFile(**path, **other_path)) {
                return UsageError("options '" + std::string(name) + "' and '" +
                                  std::string(other_name) + "' name the same file '" + **path +
                                  "'");
            }
        }
    }
    return std::nullopt;
}

int Main(int argc, char** argv) {
    // A reader that went away must not end the run before its files are written, nor the
    // help or the version text: that is a write error with its message.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options)) {
        return *status;
    }
    // A termination signal ends the run at once and removes the outputs' temporaries. The
    // command line has created none: the help, the version and a usage error end the
    // program before the handlers' six system calls.
    vornik::render::InstallTerminationHandlers();
    if (options.max_seconds) {
        vornik::render::StartDeadline(*options.max_seconds, options.max_seconds_text);
    }
    if (const std::optional<int> status = RefuseSharedFiles(options)) {
        return *status;
    }

    const std::string script_name =
        options.script ? vornik::render::ScriptName(*options.script) : std::string();
    std::optional<vornik::render::Script> script;
    std::vector<vornik::VirtualKeyEvent> keys;
    if (!vornik::render::LoadScriptAndKeys("vornik-render", options.script, options.keys, script,
                                           keys)) {
        return kExitUsage;
    }
    Outputs outputs;
    OpenStreamedOutputs(options, outputs);
    vornik::HeadlessOptions headless = HeadlessOptionsOf(options, outputs);
    headless.key_events = std::move(keys);
    // On the heap: the platform keeps the final canvas.
    auto platform = std::make_unique<vornik::HeadlessPlatform>(std::move(headless));
    const std::optional<int> status = Run(script, script_name, *platform);
    if (!status) {
        return EndAtHorizon(options, *platform, outputs);
    }
    platform->FinishSound();
    if (!options.png && !options.wav && !options.timeline && *status == 0) {
        std::fputs(
            "vornik-render: nothing written (no --png, --wav or --timeline given); the "
            "run ended normally\n",
            stderr);
    }
    const bool written = WriteOutputs(options, *platform, outputs);
    LeaveToProcessEnd(std::move(platform));
    return written ? *status : kExitOutput;
}

}  // namespace

int main(int argc, char** argv) {
    // A run is short, and the process ends with it: memory freed on the way (the PNG
    // encoder's compression state, the script's parse) is kept for the next allocation
    // instead of being given back to the system only to be taken again, or dropped at the
    // exit a moment later. This saves a tenth of the system calls and about 20 us a run.
    mallopt(M_TRIM_THRESHOLD, kNeverTrimBytes);
    int status = 0;
    try {
        status = Main(argc, argv);
    } catch (const std::bad_alloc&) {
        // The outputs' temporaries are gone with the objects that held them.
        status = vornik::cli::OutOfMemory("vornik-render");
    }
#ifdef VORNIK_END_WITHOUT_EXIT_HANDLERS
    // The C library's exit handlers would only run the finalisers of the C++ run-time and
    // of the shared libraries, which leave nothing that the end of the process does not
    // take back, and flush the streams, which hold nothing here: standard output is flushed
    // after each write to it, standard error is unbuffered, and every output file's stream
    // is closed by its owner before Main returns. Skipping them saves about 20 us a run,
    // measured on --version. (The sanitisers' builds end through exit, where their checks
    // run.)
    std::_Exit(status);
#else
    return status;
#endif
}
