#include "app/video_program/video_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/signal_watcher.hpp"

namespace vornik::video_program {
namespace {

// How often the wait looks whether vornik-video has ended, between signals.
constexpr long kPollNanoseconds = 20'000'000;
// A progress line is two numbers of at most 20 digits: anything longer is not one.
constexpr std::size_t kLongestProgressLine = 64;

// posix_spawn's attributes and file actions, given back however the start goes.
struct SpawnSetup {
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
};

// A whole number of decimal digits alone.
std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The read end of the progress pipe (without blocking) and its write end, which
// vornik-video inherits; both -1 when there is no pipe.
struct ProgressPipe {
    ProgressPipe() {
        std::array<int, 2> ends{-1, -1};
        if (pipe2(ends.data(), O_CLOEXEC) != 0) {
            return;
        }
        if (fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0 || fcntl(ends[1], F_SETFD, 0) != 0) {
            close(ends[0]);
            close(ends[1]);
            return;
        }
        read_end = ends[0];
        write_end = ends[1];
    }
    ~ProgressPipe() {
        CloseWriteEnd();
        if (read_end >= 0) {
            close(read_end);
        }
    }
    ProgressPipe(const ProgressPipe&) = delete;
    ProgressPipe& operator=(const ProgressPipe&) = delete;
    void CloseWriteEnd() {
        if (write_end >= 0) {
            close(write_end);
            write_end = -1;
        }
    }
    // Everything that has come so far, to `reader`.
    void ReadInto(ProgressReader& reader) const {
        std::array<char, 512> bytes{};
        ssize_t got = 0;
        while (read_end >= 0 && (got = read(read_end, bytes.data(), bytes.size())) > 0) {
            reader.Take(std::string_view(bytes.data(), static_cast<std::size_t>(got)));
        }
    }
    int read_end = -1;
    int write_end = -1;
};

int StatusOf(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return kSignalExitBase + WTERMSIG(wait_status);
    }
    return WEXITSTATUS(wait_status);
}

}  // namespace

void ProgressReader::Take(std::string_view bytes) {
    for (const char byte : bytes) {
        if (byte != '\n') {
            if (line_.size() <= kLongestProgressLine) {
                line_.push_back(byte);
            }
            continue;
        }
        const std::string_view line(line_);
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos && line_.size() <= kLongestProgressLine) {
            const auto done = Number(line.substr(0, space));
            const auto total = Number(line.substr(space + 1));
            if (done && total && *total > 0 && *done <= *total) {
                latest_ = Progress{.frames_done = *done, .frames_total = *total};
            }
        }
        line_.clear();
    }
}

std::string Path() {
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = "vornik-video";
    if (length > 0) {
        const std::string_view path(self, static_cast<std::size_t>(length));
        program = std::string(path.substr(0, path.rfind('/') + 1)) + program;
    }
    return program;
}

std::optional<int> RunAndWait(const std::vector<std::string>& arguments, const sigset_t& forwarded,
                              std::string& why, const WhileWaiting& while_waiting) {
    std::string program = Path();
    std::vector<std::string> owned = arguments;
    ProgressPipe progress_pipe;
    if (while_waiting && progress_pipe.write_end >= 0) {
        owned.push_back("--progress-fd=" + std::to_string(progress_pipe.write_end));
    }
    std::vector<char*> argv{program.data()};
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    sigset_t previous_mask{};
    pthread_sigmask(SIG_BLOCK, &forwarded, &previous_mask);
    SpawnSetup setup;
    // vornik-video starts with the forwarded signals unblocked, even where this process keeps
    // them blocked for a thread of its own that takes them: they must reach it.
    sigset_t child_mask = previous_mask;
    for (int signal_number = 1; signal_number < SIGRTMIN; ++signal_number) {
        if (sigismember(&forwarded, signal_number) == 1) {
            sigdelset(&child_mask, signal_number);
        }
    }
    posix_spawnattr_setsigmask(&setup.attributes, &child_mask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawn_error = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes,
                                        argv.data(), environ);
    progress_pipe.CloseWriteEnd();
    if (spawn_error != 0) {
        pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
        why = "cannot run " + program + ": " + std::strerror(spawn_error);
        return std::nullopt;
    }
    // The writing is stopped by a signal that vornik-video takes (one set to be ignored at
    // the start stays ignored there): SIGTERM, or else another of the forwarded signals.
    int cancel_signal = SIGTERM;
    for (const int candidate : {SIGHUP, SIGINT, SIGTERM}) {
        if (sigismember(&forwarded, candidate) == 1) {
            cancel_signal = candidate;
        }
    }
    int forwarded_signal = 0;
    bool cancelled = false;
    ProgressReader progress;
    int wait_status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &wait_status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        progress_pipe.ReadInto(progress);
        if (while_waiting && !cancelled && forwarded_signal == 0 &&
            !while_waiting(progress.latest())) {
            kill(child, cancel_signal);
            cancelled = true;
        }
        const timespec poll{.tv_sec = 0, .tv_nsec = kPollNanoseconds};
        const int signal_number = sigtimedwait(&forwarded, nullptr, &poll);
        if (signal_number > 0) {
            kill(child, signal_number);
            if (forwarded_signal == 0) {
                forwarded_signal = signal_number;
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    if (forwarded_signal != 0) {
        return kSignalExitBase + forwarded_signal;
    }
    // vornik-video may have put the video in place just before the signal came: then it is
    // written after all.
    if (cancelled && StatusOf(wait_status) == kSignalExitBase + cancel_signal) {
        return kCancelled;
    }
    return StatusOf(wait_status);
}

}  // namespace vornik::video_program
