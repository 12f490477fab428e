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

#include "app/render/op_script.hpp"
#include "app/render/op_script_runner.hpp"
#include "app/render/output_file.hpp"
#include "app/render/png_writer.hpp"
#include "app/render/script_file.hpp"
#include "platform/headless_platform.hpp"
#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"

namespace {

// Exit statuses of the renderer itself; the program's own run gives 0, 1 or 255.
constexpr int kExitUsage = 2;
constexpr int kExitOutput = 3;
constexpr int kMaxScale = 16;

constexpr std::string_view kUsage =
    "Usage: vornik-render [OPTION]...\n"
    "Run the night-sky program, or an operation script, without a screen, keyboard or\n"
    "speaker, on a virtual clock, and write the picture and the tune as files.\n"
    "\n"
    "  --script FILE      run the operations of FILE instead of the built-in scene\n"
    "  --png FILE         write the canvas as an indexed 320x200 PNG\n"
    "  --scale N          with --png: write the 4:3 picture, 320N x 240N RGB (N 1 to 16)\n"
    "  --wav FILE         write the speaker output (48000 Hz, mono, 16-bit)\n"
    "  --timeline FILE    write one line per tone entry: TICK KIND DURATION DIVISOR\n"
    "  --key-at SECONDS   press the virtual key at this moment of the run\n"
    "  --help             display this help and exit\n"
    "  --version          output version information and exit\n"
    "\n"
    "Standard output carries exactly what the program writes there (its run-time\n"
    "error report).\n"
    "\n"
    "Exit status:\n"
    "  0    the run ended normally\n"
    "  1    the run ended with a run-time error report\n"
    "  2    the command line or the script could not be used (nothing was run)\n"
    "  3    an output file could not be written\n";

struct Options {
    std::optional<std::string> script{};
    std::optional<std::string> png{};
    std::optional<int> scale{};
    std::optional<std::string> wav{};
    std::optional<std::string> timeline{};
    std::optional<double> key_at{};
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vornik-render: %s\nTry 'vornik-render --help' for more information.\n",
                 message.c_str());
    return kExitUsage;
}

std::optional<double> ParseSeconds(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value) || value < 0.0) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParseScale(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < 1 ||
        value > kMaxScale) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away must not end the run before its files are written.
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The value of an option: the next argument.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help") {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("vornik-render %s\n", VORNIK_VERSION);
            return 0;
        }
        std::optional<std::string>* target = nullptr;
        if (arg == "--script")
            target = &options.script;
        if (arg == "--png")
            target = &options.png;
        if (arg == "--wav")
            target = &options.wav;
        if (arg == "--timeline")
            target = &options.timeline;
        if (target != nullptr) {
            const auto v = value();
            if (!v || v->empty())
                return UsageError("option '" + std::string(arg) + "' needs a file name");
            *target = *v;
            continue;
        }
        if (arg == "--scale") {
            const auto v = value();
            const std::optional<int> scale = v ? ParseScale(*v) : std::nullopt;
            if (!scale)
                return UsageError("--scale needs a whole number from 1 to 16");
            options.scale = scale;
            continue;
        }
        if (arg == "--key-at") {
            const auto v = value();
            const std::optional<double> seconds = v ? ParseSeconds(*v) : std::nullopt;
            if (!seconds)
                return UsageError("--key-at needs a number of seconds, such as 1.5");
            options.key_at = seconds;
            continue;
        }
        return UsageError("unrecognised argument '" + std::string(arg) + "'");
    }
    if (options.scale && !options.png) {
        return UsageError("--scale needs --png");
    }

    std::optional<vornik::render::Script> script;
    if (options.script) {
        std::string text;
        std::string why;
        if (!vornik::render::ReadScriptFile(*options.script, text, why)) {
            std::fprintf(stderr, "vornik-render: %s: %s\n", options.script->c_str(), why.c_str());
            return kExitUsage;
        }
        vornik::render::ParseResult parsed = vornik::render::ParseScript(text);
        if (!parsed.script) {
            std::fprintf(stderr, "vornik-render: %s:%u: %s\n", options.script->c_str(),
                         parsed.error_line, parsed.error.c_str());
            return kExitUsage;
        }
        script = std::move(parsed.script);
    }

    vornik::HeadlessOptions headless;
    headless.key_at_seconds = options.key_at;
    headless.forward_stdout = true;
    auto platform = std::make_unique<vornik::HeadlessPlatform>(headless);
    auto ctx = std::make_unique<vornik::Context>(*platform);
    int status = 0;
    const vornik::ErrorNoticeSource notice{.program = "vornik-render",
                                           .script = options.script.value_or("")};
    if (script) {
        status = vornik::StartProgram(
            *ctx, [&script](vornik::Context& c) { vornik::render::RunScript(c, *script); }, notice);
    } else {
        status = vornik::StartProgram(*ctx, vornik::SceneScript, notice);
    }

    bool outputs_ok = true;
    const auto report = [&](const std::string& path, const std::string& why) {
        std::fprintf(stderr, "vornik-render: cannot write %s: %s\n", path.c_str(), why.c_str());
        outputs_ok = false;
    };
    if (options.png) {
        std::string why;
        const bool ok =
            options.scale
                ? vornik::render::WriteScaledPng(*options.png, platform->final_canvas,
                                                 platform->final_palette, *options.scale, why)
                : vornik::render::WriteIndexedPng(*options.png, platform->final_canvas,
                                                  platform->final_palette, why);
        if (!ok) {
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
        // A WAV file counts its bytes in 32 bits: about 12 hours 25 minutes of sound.
        constexpr std::uint64_t kMaxWavSamples = (0xFFFFFFFFu - 36u) / 2u;
        if (vornik::FastTickSample(platform->now_fast_ticks) > kMaxWavSamples) {
            report(*options.wav, "the run is too long for a WAV file (over 12 hours)");
        } else {
            const std::vector<std::uint8_t> wav = platform->WavFileBytes();
            write_bytes(*options.wav,
                        std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
        }
    }
    if (options.timeline) {
        write_bytes(*options.timeline, platform->timeline_text);
    }
    return outputs_ok ? status : kExitOutput;
}
