#include "platform/signal_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/posix_fd.hpp"

namespace vornik {
namespace {

using Clock = SignalWatcher::Clock;

// How long the main flow gets to end the run itself after a termination signal (or the time
// limit) before the watcher ends the process on its own.
constexpr auto kSignalGrace = std::chrono::milliseconds(250);

// poll()'s timeout until `deadline` (-1: none), at least 1 ms while it lies ahead.
int TimeoutUntil(std::optional<Clock::time_point> deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

std::optional<Clock::time_point> Earlier(std::optional<Clock::time_point> a,
                                         std::optional<Clock::time_point> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

}  // namespace

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

sigset_t TerminationSignalsNotIgnored() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) {
            sigaddset(&set, signal_number);
        }
    }
    return set;
}

SignalWatcher::SignalWatcher(const sigset_t& signals, Hooks hooks) : hooks_(std::move(hooks)) {
    signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC);
    if (pipe2(nudge_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        nudge_pipe_ = {-1, -1};
    }
    if (pipe2(wake_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe_ = {-1, -1};
    }
}

SignalWatcher::~SignalWatcher() {
    Stop();
    if (signal_fd_ >= 0) {
        close(signal_fd_);
    }
    ClosePipe(nudge_pipe_);
    ClosePipe(wake_pipe_);
}

void SignalWatcher::Start() {
    if (watcher_.joinable() || signal_fd_ < 0 || nudge_pipe_[0] < 0) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    watcher_ = std::thread([this] { Watch(); });
}

void SignalWatcher::Stop() {
    if (!watcher_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Nudge();
    watcher_.join();
}

void SignalWatcher::Nudge() {
    WriteByteIgnoringErrors(nudge_pipe_[1]);
}

void SignalWatcher::SetTimeLimit(Clock::time_point deadline, std::string message, int status) {
    {
        const std::lock_guard lock(mutex_);
        time_limit_ = deadline;
        time_limit_message_ = std::move(message);
        time_limit_status_ = status;
    }
    Nudge();
}

void SignalWatcher::TimeLimitAnswered() {
    const std::lock_guard lock(mutex_);
    time_limit_message_.clear();
}

void SignalWatcher::ArmExitBound(std::chrono::milliseconds bound, int status) {
    {
        const std::lock_guard lock(mutex_);
        exit_bound_ = Clock::now() + bound;
        exit_bound_status_ = status;
    }
    Nudge();
}

void SignalWatcher::DisarmExitBound() {
    // The thread finds it disarmed when it wakes; it needs no nudge for that.
    const std::lock_guard lock(mutex_);
    exit_bound_.reset();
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

void SignalWatcher::ForcedExit(int status, std::string_view message) {
    if (hooks_.before_forced_exit) {
        hooks_.before_forced_exit();
    }
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message.data(), message.size());
    _exit(status);
}

void SignalWatcher::Watch() {
    // When the main flow must have answered a signal or the time limit.
    std::optional<Clock::time_point> grace_end;
    int grace_status = 0;
    bool grace_for_time_limit = false;
    for (;;) {
        std::optional<Clock::time_point> deadline = grace_end;
        std::optional<Clock::time_point> time_limit;
        std::optional<Clock::time_point> exit_bound;
        int exit_bound_status = 0;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            if (!time_limit_passed_.load()) {
                time_limit = time_limit_;
            }
            exit_bound = exit_bound_;
            exit_bound_status = exit_bound_status_;
        }
        deadline = Earlier(Earlier(deadline, time_limit), exit_bound);
        const Clock::time_point now = Clock::now();
        if ((grace_end && now >= *grace_end) || (exit_bound && now >= *exit_bound)) {
            // With a signal (or the time limit) in its grace period, its status is the one to
            // end with; the time limit's line is written unless the main flow has written it.
            std::string message;
            if (grace_for_time_limit) {
                const std::lock_guard lock(mutex_);
                message = time_limit_message_;
            }
            ForcedExit(grace_end ? grace_status : exit_bound_status, message);
        }
        if (time_limit && now >= *time_limit) {
            time_limit_passed_.store(true);
            if (!grace_end) {
                const std::lock_guard lock(mutex_);
                grace_status = time_limit_status_;
                grace_for_time_limit = true;
                grace_end = now + kSignalGrace;
            }
            WriteByteIgnoringErrors(wake_pipe_[1]);
            if (hooks_.wake_main_flow) {
                hooks_.wake_main_flow();
            }
            continue;
        }
        // After a signal, the signalfd is watched no more: the first signal decides.
        std::array<pollfd, 2> fds{
            {{grace_end && pending_signal_.load() != 0 ? -1 : signal_fd_, POLLIN, 0},
             {nudge_pipe_[0], POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), TimeoutUntil(deadline)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            DrainPipe(nudge_pipe_[0]);
        }
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 &&
            read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            const int signal_number = static_cast<int>(info.ssi_signo);
            pending_signal_.store(signal_number);
            WriteByteIgnoringErrors(wake_pipe_[1]);
            if (hooks_.wake_main_flow) {
                hooks_.wake_main_flow();
            }
            // The main flow ends the run at its next check or wait. If it is still blocked when
            // the grace period is over (on a display that does not answer, in a write), end
            // here: the process's exit silences its audio stream and the display server
            // removes its window. A signal overrides the time limit's status.
            grace_end = Clock::now() + kSignalGrace;
            grace_status = kSignalExitBase + signal_number;
            grace_for_time_limit = false;
        }
    }
}

}  // namespace vornik
