#include "platform/signal_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/posix_fd.hpp"

namespace vornik {
namespace {

// How long the main flow gets to end the run itself after a termination signal before the
// watcher ends the process on its own.
constexpr auto kSignalGrace = std::chrono::milliseconds(250);

}  // namespace

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

SignalWatcher::SignalWatcher(Hooks hooks) : hooks_(std::move(hooks)) {
    const sigset_t set = TerminationSignals();
    signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
    if (pipe2(stop_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        stop_pipe_ = {-1, -1};
    }
    if (pipe2(wake_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe_ = {-1, -1};
    }
}

SignalWatcher::~SignalWatcher() {
    StopEarly();
    Join();
    while (watcher_.joinable() && !stopping_) {
        // The stop byte could not be written (never seen): the watcher must not outlive what
        // it uses, so try again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        StopEarly();
        Join();
    }
    if (signal_fd_ >= 0) {
        close(signal_fd_);
    }
    ClosePipe(stop_pipe_);
    ClosePipe(wake_pipe_);
}

void SignalWatcher::Start() {
    if (stopping_) {
        // The watcher was asked to end: it ends at once (the stop byte waits in the pipe), and
        // may have been joined already.
        Join();
        // The stop byte is taken back, without blocking (the pipe never blocks): a watcher
        // started with it still there would end at once.
        char stop_byte = 0;
        while (read(stop_pipe_[0], &stop_byte, 1) == 1) {
        }
        stopping_ = false;
    }
    if (!watcher_.joinable() && signal_fd_ >= 0 && stop_pipe_[0] >= 0) {
        watcher_ = std::thread([this] { Watch(); });
    }
}

void SignalWatcher::StopEarly() {
    if (watcher_.joinable() && !stopping_) {
        // Only a byte in the pipe ends the watcher; without it (the write failed) the watcher
        // runs on, and a later Join would wait for it for ever.
        const char stop_byte = 1;
        ssize_t written = -1;
        do {
            written = write(stop_pipe_[1], &stop_byte, 1);
        } while (written < 0 && errno == EINTR);
        stopping_ = written == 1;
    }
}

void SignalWatcher::Join() {
    if (watcher_.joinable() && stopping_) {
        watcher_.join();
    }
}

void SignalWatcher::TakeSignalLeftPending() {
    if (signal_fd_ < 0 || pending_signal_.load() != 0) {
        return;
    }
    pollfd fd{signal_fd_, POLLIN, 0};
    signalfd_siginfo info{};
    if (poll(&fd, 1, 0) == 1 &&
        read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        pending_signal_.store(static_cast<int>(info.ssi_signo));
    }
}

void SignalWatcher::Watch() {
    std::array<pollfd, 2> fds{{{signal_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}}};
    int signal_number = 0;
    while (signal_number == 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 &&
            read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            signal_number = static_cast<int>(info.ssi_signo);
        }
    }
    pending_signal_.store(signal_number);
    WriteByteIgnoringErrors(wake_pipe_[1]);
    if (hooks_.wake_main_flow) {
        hooks_.wake_main_flow();
    }
    // The main flow ends the run at its next wait. If it is still drawing, or blocked in a
    // write, when the grace period is over, end here: the process's exit silences its audio
    // stream and the display server removes its window.
    pollfd stop{stop_pipe_[0], POLLIN, 0};
    const auto grace_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kSignalGrace);
    if (poll(&stop, 1, static_cast<int>(grace_ms.count())) > 0) {
        return;  // the platform is being destroyed; its destructor ends on the signal
    }
    if (hooks_.before_forced_exit) {
        hooks_.before_forced_exit();
    }
    _exit(kSignalExitBase + signal_number);
}

}  // namespace vornik
