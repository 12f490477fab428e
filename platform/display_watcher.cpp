/*
 * Runs one thread that sleeps in poll on the display's socket and on a pipe, and calls the hooks
 * from that thread with the mutex released. The main flow's calls change the shared state under
 * the mutex, then write a byte to the pipe when the thread must look again sooner than it would by
 * itself. Each pass of the loop copies that state, serves a due tick first, and otherwise sleeps
 * until the socket, the pipe or the next tick wakes it.
 */
#include "platform/display_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/posix_fd.hpp"

namespace vornik {

DisplayWatcher::DisplayWatcher(int fd, Hooks hooks, Clock::duration refresh_interval)
    : fd_(fd), hooks_(std::move(hooks)), refresh_interval_(refresh_interval) {
    // Without a pipe no thread starts, so no hook is ever called.
    if (pipe2(nudge_pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        nudge_pipe_ = {-1, -1};
        return;
    }
    thread_ = std::thread([this] { Watch(); });
}

DisplayWatcher::~DisplayWatcher() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // The flag is set before the nudge, so the woken thread sees it; the join comes before the
        // pipe closes because the thread still polls it.
        Nudge();
        thread_.join();
    }
    ClosePipe(nudge_pipe_);
}

void DisplayWatcher::Nudge() {
    WriteByteIgnoringErrors(nudge_pipe_[1]);
}

void DisplayWatcher::EventsTaken() {
    {
        const std::lock_guard lock(mutex_);
        if (!events_waiting_) {
            return;
        }
        events_waiting_ = false;
    }
    Nudge();
}

void DisplayWatcher::MainFlowRuns() {
    {
        const std::lock_guard lock(mutex_);
        if (main_flow_runs_) {
            return;
        }
        main_flow_runs_ = true;
        const Clock::time_point tick = Clock::now() + refresh_interval_;
        if (next_tick_ && *next_tick_ <= tick) {
            return;  // the thread already wakes in time
        }
        next_tick_ = tick;
    }
    Nudge();
}

void DisplayWatcher::MainFlowWaits(std::optional<Clock::time_point> redraw_at) {
    bool earlier = false;
    {
        const std::lock_guard lock(mutex_);
        main_flow_runs_ = false;
        // A later tick or none needs no nudge: the thread finds it changed when it wakes.
        earlier = redraw_at && (!next_tick_ || *redraw_at < *next_tick_);
        next_tick_ = redraw_at;
    }
    if (earlier) {
        Nudge();
    }
}

void DisplayWatcher::Watch() {
    for (;;) {
        bool watch_fd = false;
        std::optional<Clock::time_point> tick;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            watch_fd = !events_waiting_;
            tick = next_tick_;
        }
        const Clock::time_point now = Clock::now();
        if (tick && now >= *tick) {
            {
                const std::lock_guard lock(mutex_);
                next_tick_.reset();
                if (main_flow_runs_) {
                    // Counted from now, so missed ticks are not made up: with a 16 ms interval, a
                    // tick due at 100 and served at 130 is followed by one at 146.
                    next_tick_ = now + refresh_interval_;
                }
            }
            hooks_.refresh_due();
            continue;
        }
        int timeout_ms = -1;
        if (tick) {
            // Rounded up: 0.3 ms left becomes 1, where 0 would make poll return at once and spin
            // until the tick.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*tick - now);
            timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 1 << 30));
        }
        // poll skips a negative descriptor, so data already reported but not yet read does not
        // wake the thread again and again.
        std::array<pollfd, 2> fds{{{watch_fd ? fd_ : -1, POLLIN, 0}, {nudge_pipe_[0], POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), timeout_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            DrainPipe(nudge_pipe_[0]);
        }
        const short seen = fds[0].revents;
        if (seen == 0) {
            continue;
        }
        char byte = 0;
        // A readable socket that yields zero bytes was closed by the other end; peeking leaves
        // real data for the main flow.
        if ((seen & (POLLHUP | POLLERR | POLLNVAL)) != 0 ||
            recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            hooks_.connection_lost();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            // Set before the hook: an EventsTaken answering at once would otherwise find it false
            // and return, and the socket would stay unwatched.
            events_waiting_ = true;
        }
        hooks_.events_arrived();
    }
}

}  // namespace vornik
