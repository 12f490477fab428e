// vornik: paints the night sky in a window, plays its tune and ends at the first key; or runs
// an operation script there, live, with its tunes on the sound card and real keys.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/cli/command_line.hpp"
#include "app/icon/scene_icon.hpp"
#include "app/render/script_digest.hpp"
#include "app/video_program/video_program.hpp"
#include "platform/posix_fd.hpp"
#include "platform/sdl_platform.hpp"
#include "platform/signal_watcher.hpp"
#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"
#include "script/key_log.hpp"
#include "script/script_file.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: vornik [OPTION]... [FILE]\n"
    "Paint a night sky with a crescent moon and stars in a window, play a short tune,\n"
    "and end when a key is pressed.\n"
    "\n"
    "  --script FILE       run the operation script FILE (- for standard input) instead\n"
    "                      of the night sky, in the window, with its sound and keys\n"
    "                      (FILE alone, without the option, is the same); at its end\n"
    "                      the picture stays until a key, a click or the window's close\n"
    "  --exit-at-end       with a script: end as soon as the script ends, as the\n"
    "                      original did\n"
    "  --fullscreen        show the picture on the whole screen\n"
    "  --scale N           open the window at 320*N x 240*N pixels (1 to 16; default:\n"
    "                      the largest that fits in three quarters of the screen)\n"
    "  --volume PERCENT    play the tune at this volume, 0 to 100 (default 100); at 0\n"
    "                      no audio device is opened and the tune keeps its timing\n"
    "  --mute              the same as --volume 0\n"
    "  --window-console    show the text screen in the window even under a terminal:\n"
    "                      text-mode waits and the error prompt take the window's keys\n"
    "  --record-keys FILE  write the session's key events to FILE as a key log when the\n"
    "                      run ends; vornik-render --keys FILE replays the session\n"
    "  --record FILE       when the run ends, write the session as a video with its sound\n"
    "                      (.mp4, .webm or .mkv), rendered from its key log as\n"
    "                      vornik-render --keys LOG --video FILE writes it: no frame\n"
    "                      dropped, no gap in the sound; at --scale N (at most 8;\n"
    "                      default 2), with --video-rate HZ and --video-hold S as there;\n"
    "                      meanwhile the window's title gives the progress, and closing\n"
    "                      the window cancels the video\n"
    "  --max-seconds S     stop the run when it has taken S seconds of real time (exit\n"
    "                      status 4, with one line on standard error)\n"
    "  -h, --help          display this help and exit\n"
    "  -V, --version       output version information and exit\n"
    "\n"
    "Any key ends the program; closing the window does too. Every key counts, none\n"
    "toggles anything: a double click in the window switches to the full screen and back.\n"
    "In text mode (a script that sets no graphics mode) keys come from the terminal; with\n"
    "no terminal the window opens as the text screen when a wait or a report needs it.\n"
    "\n"
    "Exit status:\n"
    "  0      the program ended normally\n"
    "  1      a run-time error was reported on standard output\n"
    "  2      the command line or the script could not be used (nothing was run)\n"
    "  3      the help or version text, the key log or the video could not be written\n"
    "         (--record: checked before the run, too; or the window was closed while the\n"
    "         video was written), or the program ran out of memory\n"
    "         (\"vornik: out of memory\" on standard error)\n"
    "  4      the connection to the display was lost during the run, or the run\n"
    "         passed --max-seconds\n"
    "  255    the program could not start (no pipe for its waits; the reason is given)\n"
    "  128+N  ended by signal N (SIGINT, SIGTERM or SIGHUP)\n"
    "\n"
    "More in man vornik; the picture as files and the script language: man vornik-render.\n";

// The window's icon, in pixels a side: what window managers show in title bars and lists.
constexpr int kWindowIconSize = 64;

constexpr vornik::cli::OptionSpec kOptionSpecs[] = {
    {"fullscreen", false}, {"scale", true},        {"script", true},          {"volume", true},
    {"mute", false},       {"exit-at-end", false}, {"window-console", false}, {"record-keys", true},
    {"max-seconds", true}, {"record", true},       {"video-rate", true},      {"video-hold", true},
};

// The video of --record and the options that go with it, as vornik-video takes them.
struct VideoRecording {
    std::vector<std::string> options{};
};

int UsageError(std::string_view message) {
    return vornik::cli::UsageError("vornik", message);
}

// Reads the command line into `options` and `script_path`; returns the exit status when the
// program ends here (help, version, a usage error).
std::optional<int> ReadCommandLine(int argc, char** argv, vornik::SdlPlatformOptions& options,
                                   std::optional<std::string>& script_path, bool& exit_at_end,
                                   std::optional<std::string>& key_log_path,
                                   std::optional<VideoRecording>& video) {
    const vornik::cli::ParsedCommandLine parsed =
        vornik::cli::Parse(kOptionSpecs, argc, argv, "script");
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    if (parsed.help) {
        return vornik::cli::WriteInformation("vornik", kUsage);
    }
    if (parsed.version) {
        return vornik::cli::WriteInformation("vornik",
                                             std::string("vornik ") + VORNIK_VERSION + "\n");
    }
    options.fullscreen = parsed.Has("fullscreen");
    options.window_console = parsed.Has("window-console");
    if (const auto scale = parsed.Value("scale")) {
        const std::optional<int> value =
            vornik::cli::WholeNumber(*scale, 1, vornik::kMaxWindowScale);
        if (!value) {
            return UsageError("invalid scale '" + *scale +
                              "' (expected a whole number from 1 to 16)");
        }
        options.scale = *value;
    }
    script_path = parsed.Value("script");
    if (script_path && script_path->empty()) {
        return UsageError("option '--script' needs a file name");
    }
    exit_at_end = parsed.Has("exit-at-end");
    if (exit_at_end && !script_path) {
        return UsageError("option '--exit-at-end' needs a script");
    }
    if (parsed.Has("volume") && parsed.Has("mute")) {
        return UsageError("options '--volume' and '--mute' exclude each other");
    }
    if (const auto volume = parsed.Value("volume")) {
        const std::optional<int> percent = vornik::cli::WholeNumber(*volume, 0, 100);
        if (!percent) {
            return UsageError("invalid volume '" + *volume +
                              "' (expected a whole number of per cent from 0 to 100)");
        }
        options.volume_percent = *percent;
    }
    if (parsed.Has("mute")) {
        options.volume_percent = 0;
    }
    key_log_path = parsed.Value("record-keys");
    if (key_log_path && key_log_path->empty()) {
        return UsageError("option '--record-keys' needs a file name");
    }
    if (const auto path = parsed.Value("record")) {
        if (path->empty()) {
            return UsageError("option '--record' needs a file name");
        }
        if (path == key_log_path) {
            return UsageError("options '--record' and '--record-keys' name the same file");
        }
        // vornik-video checks the values: its rules are the renderer's.
        video.emplace();
        video->options.push_back("--video=" + *path);
        for (const char* name : {"scale", "video-rate", "video-hold"}) {
            if (const auto value = parsed.Value(name)) {
                video->options.push_back(std::string("--") + name + "=" + *value);
            }
        }
    }
    for (const char* name : {"video-rate", "video-hold"}) {
        if (parsed.Has(name) && !video) {
            return UsageError(std::string("option '--") + name + "' needs '--record'");
        }
    }
    options.record_keys = key_log_path.has_value() || video.has_value();
    if (const auto wrong =
            vornik::cli::ReadTimeLimit(parsed, options.max_seconds, options.max_seconds_text)) {
        return UsageError(*wrong);
    }
    return std::nullopt;
}

// The key log file, opened before the run so that a path that cannot be written ends the
// program before anything is shown, and written when the run has ended.
class KeyLogFile {
  public:
    KeyLogFile() = default;
    KeyLogFile(const KeyLogFile&) = delete;
    KeyLogFile& operator=(const KeyLogFile&) = delete;
    ~KeyLogFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    // False after "vornik: cannot write 'PATH': REASON" on standard error.
    bool Open(const std::string& path) {
        path_ = path;
        file_ = std::fopen(path.c_str(), "w");
        if (file_ == nullptr) {
            Failed(errno);
            return false;
        }
        return true;
    }

    // Writes the log; false after the reason on standard error.
    bool Write(const std::string& text) {
        const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
        const int write_error = errno;
        const bool closed = std::fclose(file_) == 0;
        const int close_error = errno;
        file_ = nullptr;
        if (!written || !closed) {
            Failed(!written ? write_error : close_error);
            return false;
        }
        return true;
    }

  private:
    void Failed(int error) {
        std::fprintf(stderr, "vornik: cannot write '%s': %s\n", path_.c_str(),
                     std::strerror(error));
    }

    std::string path_{};
    std::FILE* file_ = nullptr;
};

// The key log of the session: the script's SHA-256 (none for the scene) and its events.
std::string KeyLogText(const std::optional<std::string>& script_text,
                       const std::vector<vornik::render::LoggedKey>& recorded) {
    vornik::render::KeyLog log;
    if (script_text) {
        log.script_sha256 = vornik::render::Sha256Hex(*script_text);
    }
    log.keys = recorded;
    return vornik::render::FormatKeyLog(log);
}

// A file in memory that holds `text`, open at its start and inherited by the programs that
// this one runs (as /dev/fd/N); -1 after the reason on standard error.
int MemoryFile(const char* name, const std::string& text) {
    const int fd = memfd_create(name, 0);
    if (fd < 0 || vornik::WriteAll(fd, text) < text.size() || lseek(fd, 0, SEEK_SET) != 0) {
        std::fprintf(stderr, "vornik: cannot keep the session for the video: %s\n",
                     std::strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

// Runs vornik-video with `arguments`; its status, or kExitNotWritten after the reason when it
// cannot be run. A termination signal meanwhile is passed on to it (it leaves no partial
// file) and gives 128 + its number; `while_waiting` may stop it (kCancelled).
int RunVideoProgram(const std::vector<std::string>& arguments,
                    const vornik::video_program::WhileWaiting& while_waiting = {}) {
    std::string why;
    const std::optional<int> status = vornik::video_program::RunAndWait(
        arguments, vornik::TerminationSignalsNotIgnored(), why, while_waiting);
    if (!status) {
        std::fprintf(stderr, "vornik: %s for --record\n", why.c_str());
        return vornik::cli::kExitNotWritten;
    }
    return *status;
}

// The title of the window kept while the video is written.
std::string WritingTitle(const std::optional<vornik::video_program::Progress>& progress) {
    std::string title = "VORNIK - writing the video";
    if (progress) {
        title += ": " + std::to_string(progress->frames_done * 100 / progress->frames_total) + " %";
    }
    return title + " (closing the window cancels it)";
}

// Writes the session's video from its key log: the script's bytes and the log go to
// vornik-video in memory, and the replay takes the live run's path. With `window`, the
// window of the run stays meanwhile, its title giving the progress, and its close stops the
// writing. Its status: the run's own (0, 1 or 255) when the video was written, kCancelled
// when the window was closed first, otherwise the failure's.
int WriteVideo(const VideoRecording& video, const std::optional<std::string>& script_text,
               const std::string& key_log, vornik::SdlPlatform* window) {
    std::vector<std::string> arguments = video.options;
    arguments.emplace_back("--quiet-run");
    int script_fd = -1;
    if (script_text) {
        script_fd = MemoryFile("vornik-script", *script_text);
        if (script_fd < 0) {
            return vornik::cli::kExitNotWritten;
        }
        arguments.push_back("--script=/dev/fd/" + std::to_string(script_fd));
    }
    const int keys_fd = MemoryFile("vornik-keys", key_log);
    if (keys_fd < 0) {
        if (script_fd >= 0) {
            close(script_fd);
        }
        return vornik::cli::kExitNotWritten;
    }
    arguments.push_back("--keys=/dev/fd/" + std::to_string(keys_fd));
    vornik::video_program::WhileWaiting while_waiting;
    if (window != nullptr) {
        while_waiting = [window](const std::optional<vornik::video_program::Progress>& progress) {
            return window->AnswerWindowAfterRun(WritingTitle(progress));
        };
    }
    const int status = RunVideoProgram(arguments, while_waiting);
    close(keys_fd);
    if (script_fd >= 0) {
        close(script_fd);
    }
    return status;
}

// Whether vornik-video's status says that it wrote the video: it ends with the run's own
// status then.
bool VideoWritten(int status) {
    return status == vornik::kExitNormal || status == vornik::kExitAfterReport ||
           status == vornik::kExitStartupLayer;
}

int Main(int argc, char** argv) {
    vornik::SdlPlatformOptions options;
    std::optional<std::string> script_path;
    bool exit_at_end = false;
    std::optional<std::string> key_log_path;
    std::optional<VideoRecording> video;
    if (const std::optional<int> status =
            ReadCommandLine(argc, argv, options, script_path, exit_at_end, key_log_path, video)) {
        return *status;
    }
    // A script that cannot be used ends the program before anything is opened.
    std::optional<vornik::render::Script> script;
    std::optional<std::string> script_text;
    if ((key_log_path || video) && script_path) {
        script_text.emplace();
    }
    if (script_path && !vornik::render::LoadScript("vornik", *script_path, script,
                                                   script_text ? &*script_text : nullptr)) {
        return vornik::cli::kExitUsage;
    }
    // The log of a script names the script's digest: the library that computes it must be
    // there before the session starts.
    if (std::string why;
        (key_log_path || video) && script_path && !vornik::render::LoadSha256(why)) {
        std::fprintf(stderr, "vornik: %s\n", why.c_str());
        return vornik::cli::kExitUsage;
    }
    // The video's options and its file are checked by the program that will write it, so
    // that a session is never recorded for a video that cannot be made.
    if (video) {
        std::vector<std::string> check = video->options;
        check.emplace_back("--check");
        if (const int status = RunVideoProgram(check); status != vornik::kExitNormal) {
            return status;
        }
    }
    KeyLogFile key_log;
    if (key_log_path && !key_log.Open(*key_log_path)) {
        return vornik::cli::kExitUsage;
    }

    const vornik::icon::ScenePicture scene = vornik::icon::FinishedScene();
    options.icon_rgba = vornik::icon::IconRgba(scene.canvas, scene.palette, kWindowIconSize);
    options.icon_size = kWindowIconSize;
    // The video is written while the window stays, its title giving the progress; the
    // platform goes after it.
    options.process_ends_with_platform = !video;
    options.window_outlives_run = video.has_value();
    std::unique_ptr<vornik::SdlPlatform> platform;
    try {
        platform = std::make_unique<vornik::SdlPlatform>(options);
    } catch (const std::system_error& error) {
        // Without its wake pipe the platform could not wait for its clock: nothing has been
        // opened yet, and the run cannot start.
        std::fprintf(stderr, "vornik: cannot start: %s\n", error.what());
        return vornik::kExitStartupLayer;
    }
    auto ctx = std::make_unique<vornik::Context>(*platform);
    // The scene ends on its own key wait; a script's picture stays at its end unless told.
    ctx->run.hold_picture_at_end = script.has_value() && !exit_at_end;
    const vornik::ErrorNoticeSource notice{
        .program = "vornik", .script = script ? vornik::render::ScriptName(*script_path) : ""};
    int status = vornik::StartScriptOrScene(*ctx, script, notice);
    ctx.reset();
    const std::string log_text =
        options.record_keys ? KeyLogText(script_text, platform->recorded_keys()) : "";
    if (key_log_path && !key_log.Write(log_text) && status == vornik::kExitNormal) {
        status = vornik::cli::kExitNotWritten;
    }
    if (video) {
        vornik::SdlPlatform* window = platform->KeepWindowAfterRun() ? platform.get() : nullptr;
        const int video_status = WriteVideo(*video, script_text, log_text, window);
        platform.reset();
        if (video_status == vornik::video_program::kCancelled) {
            std::fprintf(stderr,
                         "vornik: the window was closed while the video was written: no video "
                         "was written\n");
            return status == vornik::kExitNormal ? vornik::cli::kExitNotWritten : status;
        }
        if (video_status >= vornik::kSignalExitBase && !VideoWritten(video_status)) {
            return video_status;
        }
        if (!VideoWritten(video_status) && status == vornik::kExitNormal) {
            status = video_status;
        }
        return status;
    }
    platform.reset();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc&) {
        return vornik::cli::OutOfMemory("vornik");
    }
}
