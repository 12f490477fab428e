#include "app/render/early_exit.hpp"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/signal_watcher.hpp"

namespace vornik::render {
namespace {

// The renderer has at most three outputs open at once; room for a few more.
constexpr int kTemporarySlots = 8;
// A deadline beyond about 31 years is as good as none, and stays within what the timer takes.
constexpr double kLongestDeadlineSeconds = 1e9;
constexpr std::array<int, 3> kTerminationSignals = {SIGINT, SIGTERM, SIGHUP};

// The state that the handlers read: written by the main flow with the signals blocked (or,
// for `in_use`, in one store), so that a handler never sees half of a change.
struct TemporarySlot {
    volatile sig_atomic_t in_use = 0;
    char path[PATH_MAX] = {};
};
std::array<TemporarySlot, kTemporarySlots> g_temporaries{};
// A regular file written in place, and the line that says it was cut back.
struct StreamSlot {
    volatile sig_atomic_t in_use = 0;
    int fd = -1;
    off_t start_length = 0;
    char message[256] = {};
    std::size_t message_bytes = 0;
};
std::array<StreamSlot, kTemporarySlots> g_streams{};
char g_deadline_message[512] = {};
std::size_t g_deadline_message_bytes = 0;

void RemoveTemporaries() {
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.in_use != 0) {
            unlink(slot.path);
        }
    }
    for (StreamSlot& slot : g_streams) {
        if (slot.in_use != 0 && ftruncate(slot.fd, slot.start_length) == 0) {
            // Nothing to do when the line cannot be written: the status says it all.
            [[maybe_unused]] const ssize_t written =
                write(STDERR_FILENO, slot.message, slot.message_bytes);
        }
    }
}

extern "C" void OnTerminationSignal(int signal_number) {
    RemoveTemporaries();
    _exit(kSignalExitBase + signal_number);
}

extern "C" void OnDeadline(int /*signal_number*/) {
    // Nothing to do when the message cannot be written: the status says it all.
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, g_deadline_message, g_deadline_message_bytes);
    RemoveTemporaries();
    _exit(kExitTimeLimit);
}

// The termination signals and the deadline's: a handler runs with all of them blocked, so
// that two never interleave.
sigset_t EarlyExitSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kTerminationSignals) {
        sigaddset(&set, signal_number);
    }
    sigaddset(&set, SIGALRM);
    return set;
}

void Install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = EarlyExitSignals();
    sigaction(signal_number, &action, nullptr);
}

// Blocks the handlers for the life of the object.
class BlockedSignals {
  public:
    BlockedSignals() {
        const sigset_t set = EarlyExitSignals();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~BlockedSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    BlockedSignals(const BlockedSignals&) = delete;
    BlockedSignals& operator=(const BlockedSignals&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace

void InstallTerminationHandlers() {
    for (const int signal_number : kTerminationSignals) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler != SIG_IGN) {
            Install(signal_number, OnTerminationSignal);
        }
    }
}

void StartDeadline(double seconds, std::string_view seconds_text) {
    {
        const BlockedSignals blocked;
        const std::string_view parts[] = {"vornik-render: the run passed --max-seconds ",
                                          seconds_text,
                                          " and was stopped; no output file was written\n"};
        std::size_t length = 0;
        for (const std::string_view part : parts) {
            const std::size_t room = sizeof g_deadline_message - 1 - length;
            const std::size_t count = std::min(room, part.size());
            std::memcpy(g_deadline_message + length, part.data(), count);
            length += count;
        }
        g_deadline_message_bytes = length;
        Install(SIGALRM, OnDeadline);
    }
    const double limited = std::min(seconds, kLongestDeadlineSeconds);
    double whole = 0.0;
    const double fraction = std::modf(limited, &whole);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(whole);
    timer.it_value.tv_usec = static_cast<suseconds_t>(std::ceil(fraction * 1e6));
    if (timer.it_value.tv_usec >= 1000000) {
        ++timer.it_value.tv_sec;
        timer.it_value.tv_usec = 0;
    }
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) {
        timer.it_value.tv_usec = 1;  // a zero value would disarm the timer
    }
    setitimer(ITIMER_REAL, &timer, nullptr);
}

int CreateTemporary(char* name, int& slot) {
    slot = -1;
    const BlockedSignals blocked;
    const int fd = mkstemp(name);
    if (fd < 0) {
        return fd;
    }
    const std::size_t length = std::strlen(name);
    for (std::size_t i = 0; i < g_temporaries.size() && length < PATH_MAX; ++i) {
        TemporarySlot& entry = g_temporaries[i];
        if (entry.in_use == 0) {
            std::memcpy(entry.path, name, length + 1);
            entry.in_use = 1;
            slot = static_cast<int>(i);
            break;
        }
    }
    return fd;
}

void ForgetTemporary(int slot) {
    if (slot >= 0 && slot < kTemporarySlots) {
        g_temporaries[static_cast<std::size_t>(slot)].in_use = 0;
    }
}

int RegisterStream(int fd, long long start_length, std::string_view message) {
    const BlockedSignals blocked;
    for (std::size_t i = 0; i < g_streams.size(); ++i) {
        StreamSlot& entry = g_streams[i];
        if (entry.in_use == 0) {
            entry.fd = fd;
            entry.start_length = static_cast<off_t>(start_length);
            entry.message_bytes = std::min(message.size(), sizeof entry.message);
            std::memcpy(entry.message, message.data(), entry.message_bytes);
            entry.in_use = 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ForgetStream(int slot) {
    if (slot >= 0 && slot < kTemporarySlots) {
        g_streams[static_cast<std::size_t>(slot)].in_use = 0;
    }
}

CommitScope::CommitScope() {
    const sigset_t set = EarlyExitSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // Without --max-seconds there is no timer to stop (its message is made only when it
    // starts): two system calls fewer.
    if (g_deadline_message_bytes == 0) {
        return;
    }
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    // Ignoring the signal also drops one that came while it was blocked.
    signal(SIGALRM, SIG_IGN);
}

CommitScope::~CommitScope() {
    const sigset_t set = EarlyExitSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace vornik::render
