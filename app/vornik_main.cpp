// vornik: paints the night sky in a window, plays its tune and ends at the first key.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sdl_platform.hpp"
#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"

namespace {

// Exit status for a command line that cannot be used, as common tools have it.
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage: vornik [OPTION]...\n"
    "Paint a night sky with a crescent moon and stars in a window, play a short tune,\n"
    "and end when a key is pressed.\n"
    "\n"
    "  --fullscreen   show the picture on the whole screen\n"
    "  --scale N      open the window at 320*N x 240*N pixels (1 to 16; default 3)\n"
    "  --help         display this help and exit\n"
    "  --version      output version information and exit\n"
    "\n"
    "Any key ends the program; closing the window does too. Every key counts, none\n"
    "toggles anything.\n"
    "\n"
    "Exit status:\n"
    "  0      the program ended normally\n"
    "  1      a run-time error was reported on standard output\n"
    "  2      the command line could not be used\n"
    "  128+N  ended by signal N (SIGINT, SIGTERM or SIGHUP)\n";

void PrintVersion() {
    std::printf("vornik %s\n", VORNIK_VERSION);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vornik: %s\nTry 'vornik --help' for more information.\n",
                 message.c_str());
    return kExitUsage;
}

// Reads a window scale of 1 to kMaxWindowScale; false for anything else.
bool ParseScale(std::string_view text, int& scale) {
    if (text.empty() || text.size() > 2) {
        return false;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > vornik::kMaxWindowScale) {
        return false;
    }
    scale = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vornik::SdlPlatformOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
            return EXIT_SUCCESS;
        }
        if (arg == "--version") {
            PrintVersion();
            return EXIT_SUCCESS;
        }
        if (arg == "--fullscreen") {
            options.fullscreen = true;
            continue;
        }
        if (arg == "--scale" || arg.starts_with("--scale=")) {
            std::string_view value;
            if (arg == "--scale") {
                if (i + 1 >= argc) {
                    return UsageError("option '--scale' requires an argument");
                }
                value = argv[++i];
            } else {
                value = arg.substr(std::string_view("--scale=").size());
            }
            if (!ParseScale(value, options.scale)) {
                return UsageError("invalid scale '" + std::string(value) +
                                  "' (expected a whole number from 1 to 16)");
            }
            continue;
        }
        if (arg.starts_with("-")) {
            return UsageError("unrecognized option '" + std::string(arg) + "'");
        }
        return UsageError("unexpected argument '" + std::string(arg) + "'");
    }

    auto platform = std::make_unique<vornik::SdlPlatform>(options);
    auto ctx = std::make_unique<vornik::Context>(*platform);
    const int status = vornik::StartProgram(*ctx, vornik::SceneScript, {.program = "vornik"});
    ctx.reset();
    platform.reset();
    return status;
}
