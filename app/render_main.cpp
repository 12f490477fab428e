// vornik-render: runs the picture-and-tune program without screen, keyboard or speaker, on
// a virtual clock, and writes what it drew and played as files.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command_line.hpp"
#include "app/render/op_script.hpp"
#include "app/render/op_script_runner.hpp"
#include "app/render/output_file.hpp"
#include "app/render/png_writer.hpp"
#include "app/render/script_file.hpp"
#include "app/render/wav_file.hpp"
#include "platform/headless_platform.hpp"
#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"

namespace {

// Exit statuses of the renderer itself; the program's own run gives 0, 1 or 255.
constexpr int kExitUsage = vornik::cli::kExitUsage;
constexpr int kExitOutput = 3;
constexpr int kMaxScale = 16;
// No mode has more display pages than mode 7's eight.
constexpr int kMaxPage = 7;

constexpr std::string_view kUsage =
    "Usage: vornik-render [OPTION]...\n"
    "Run the night-sky program, or an operation script, without a screen, keyboard or\n"
    "speaker, on a virtual clock, and write the picture and the tune as files.\n"
    "\n"
    "  --script FILE      run the operations of FILE instead of the built-in scene\n"
    "  --png FILE         write the visible page as an indexed PNG of the canvas's size\n"
    "                     (320x200, 640x200 or 640x350)\n"
    "  --png-page N       with --png: write display page N instead (0 to 7)\n"
    "  --scale N          with --png: write the 4:3 picture, 320N x 240N RGB (N 1 to 16;\n"
    "                     640N x 480N for a 640-pixel canvas)\n"
    "  --wav FILE         write the speaker output (48000 Hz, mono, 16-bit) as the run\n"
    "                     makes it; on a pipe or a device, where the header cannot be\n"
    "                     completed at the end, its two sizes say 4294967295 (unknown)\n"
    "  --timeline FILE    write one line per tone entry: TICK KIND DURATION DIVISOR\n"
    "  --key-at SECONDS   press the virtual key at this moment of the run\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "\n"
    "FILE - is standard input for --script and standard output for one of the outputs.\n"
    "Standard output otherwise carries exactly what the program writes there (its\n"
    "run-time error report); a run-time error also says where and why on standard error.\n"
    "\n"
    "Exit status:\n"
    "  0    the run ended normally\n"
    "  1    the run ended with a run-time error report\n"
    "  2    the command line or the script could not be used (nothing was run)\n"
    "  3    an output file (or the help or version text) could not be written\n"
    "\n"
    "The script language: man vornik-render, and /usr/share/doc/vornik/scripts.md.\n";

struct Options {
    std::optional<std::string> script{};
    std::optional<std::string> png{};
    std::optional<int> scale{};
    std::optional<int> png_page{};
    std::optional<std::string> wav{};
    std::optional<std::string> timeline{};
    std::optional<double> key_at{};
};

constexpr vornik::cli::OptionSpec kOptionSpecs[] = {
    {"script", true}, {"png", true},      {"png-page", true}, {"scale", true},
    {"wav", true},    {"timeline", true}, {"key-at", true},
};

int UsageError(std::string_view message) {
    return vornik::cli::UsageError("vornik-render", message);
}

bool IsStandardStream(const std::optional<std::string>& path) {
    return path && *path == vornik::cli::kStandardStream;
}

// Reads the command line into `options`; returns the exit status when the program ends
// here (help, version, a usage error).
std::optional<int> ReadCommandLine(int argc, char** argv, Options& options) {
    const vornik::cli::ParsedCommandLine parsed = vornik::cli::Parse(kOptionSpecs, argc, argv);
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.help) {
        return vornik::cli::WriteInformation("vornik-render", kUsage);
    }
    if (parsed.version) {
        return vornik::cli::WriteInformation("vornik-render",
                                             std::string("vornik-render ") + VORNIK_VERSION + "\n");
    }
    for (const auto& [name, target] :
         {std::pair{"script", &options.script}, std::pair{"png", &options.png},
          std::pair{"wav", &options.wav}, std::pair{"timeline", &options.timeline}}) {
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
        if (!options.png) {
            return UsageError("option '--scale' needs '--png'");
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
    if (const auto key_at = parsed.Value("key-at")) {
        options.key_at = vornik::cli::Seconds(*key_at);
        if (!options.key_at) {
            return UsageError("invalid time '" + *key_at +
                              "' (expected a number of seconds, such as 1.5)");
        }
    }
    const int on_stdout = IsStandardStream(options.png) + IsStandardStream(options.wav) +
                          IsStandardStream(options.timeline);
    if (on_stdout > 1) {
        return UsageError("only one of --png, --wav and --timeline can go to standard output");
    }
    return std::nullopt;
}

vornik::HeadlessOptions HeadlessOptionsOf(const Options& options, vornik::SoundSink* sound) {
    vornik::HeadlessOptions headless;
    headless.key_at_seconds = options.key_at;
    // An output on standard output keeps the stream to itself: the report is left out (the
    // line on standard error still says what happened).
    headless.forward_stdout = !IsStandardStream(options.png) && !IsStandardStream(options.wav) &&
                              !IsStandardStream(options.timeline);
    // The sound goes to its file as the run makes it; without --wav none is made.
    headless.sound = sound != nullptr ? vornik::HeadlessOptions::Sound::Stream
                                      : vornik::HeadlessOptions::Sound::Drop;
    headless.sound_sink = sound;
    return headless;
}

// Runs the script, or the built-in scene, once on the platform; returns the program's status.
int Run(const std::optional<vornik::render::Script>& script, const std::string& script_name,
        vornik::HeadlessPlatform& platform) {
    auto ctx = std::make_unique<vornik::Context>(platform);
    const vornik::ErrorNoticeSource notice{.program = "vornik-render", .script = script_name};
    if (script) {
        return vornik::StartProgram(
            *ctx, [&script](vornik::Context& c) { vornik::render::RunScript(c, *script); }, notice);
    }
    return vornik::StartProgram(*ctx, vornik::SceneScript, notice);
}

// Writes the files the options ask for from what the run left on the platform, and completes
// the WAV (or reports why it failed to open); false, after a message for each file that could
// not be written, when any could not.
bool WriteOutputs(const Options& options, const vornik::HeadlessPlatform& platform,
                  vornik::render::WavFile& wav, const std::string& wav_failure) {
    bool outputs_ok = true;
    const auto report = [&](const std::string& path, const std::string& why) {
        std::fprintf(stderr, "vornik-render: cannot write %s: %s\n", path.c_str(), why.c_str());
        outputs_ok = false;
    };
    if (options.png) {
        const vornik::Canvas& canvas = platform.final_canvas;
        const int page = options.png_page.value_or(canvas.VisiblePageNumber());
        std::string why;
        if (page >= canvas.PageCount()) {
            report(*options.png, "the display has no page " + std::to_string(page) +
                                     " (pages 0 to " + std::to_string(canvas.PageCount() - 1) +
                                     " at the end of the run)");
        } else if (options.scale ? !vornik::render::WriteScaledPng(*options.png, canvas, page,
                                                                   platform.final_palette,
                                                                   *options.scale, why)
                                 : !vornik::render::WriteIndexedPng(*options.png, canvas, page,
                                                                    platform.final_palette, why)) {
            report(*options.png, why);
        }
    }
    const auto write_bytes = [&](const std::string& path, std::string_view bytes) {
        std::string why;
        const bool ok =
            vornik::render::WriteOutputFile(path, why, [&](std::FILE* file, std::string& reason) {
                if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                    reason = std::strerror(errno);
                    return false;
                }
                return true;
            });
        if (!ok) {
            report(path, why);
        }
    };
    if (options.wav) {
        std::string why = wav_failure;
        if (!why.empty() || !wav.Finish(why)) {
            report(*options.wav, why);
        }
    }
    if (options.timeline) {
        write_bytes(*options.timeline, platform.timeline_text);
    }
    return outputs_ok;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away must not end the run before its files are written.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options)) {
        return *status;
    }

    const std::string script_name =
        options.script ? vornik::render::ScriptName(*options.script) : std::string();
    std::optional<vornik::render::Script> script;
    if (options.script && !vornik::render::LoadScript("vornik-render", *options.script, script)) {
        return kExitUsage;
    }
    // The WAV is open before the run: the sound goes there as the run makes it.
    vornik::render::WavFile wav;
    std::string wav_failure;
    const bool wav_open = options.wav && wav.Open(*options.wav, wav_failure);
    // On the heap: the platform keeps the final canvas.
    auto platform = std::make_unique<vornik::HeadlessPlatform>(
        HeadlessOptionsOf(options, wav_open ? &wav : nullptr));
    const int status = Run(script, script_name, *platform);
    platform->FinishSound();
    return WriteOutputs(options, *platform, wav, wav_failure) ? status : kExitOutput;
}
