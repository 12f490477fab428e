#include "app/video_program/video_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

namespace vornik::video_program {
namespace {

constexpr int kSignalExitBase = 128;
// How often the wait looks whether vornik-video has ended, between signals.
constexpr long kPollNanoseconds = 20'000'000;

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

int StatusOf(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        return kSignalExitBase + WTERMSIG(wait_status);
    }
    return WEXITSTATUS(wait_status);
}

}  // namespace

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
                              std::string& why) {
    std::string program = Path();
    std::vector<std::string> owned = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    sigset_t previous_mask{};
    pthread_sigmask(SIG_BLOCK, &forwarded, &previous_mask);
    SpawnSetup setup;
    // vornik-video starts with the mask that this process had: the forwarded signals reach it.
    posix_spawnattr_setsigmask(&setup.attributes, &previous_mask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawn_error = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes,
                                        argv.data(), environ);
    if (spawn_error != 0) {
        pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
        why = "cannot run " + program + ": " + std::strerror(spawn_error);
        return std::nullopt;
    }
    int forwarded_signal = 0;
    int wait_status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &wait_status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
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
    return StatusOf(wait_status);
}

}  // namespace vornik::video_program
