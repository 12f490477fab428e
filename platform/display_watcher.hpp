#pragma once
// A thread that watches the display connection's socket while the window is open, so that
// the main flow learns of the display's events (a close, an Expose, the window destroyed)
// and of the connection's loss while it computes or waits on the tone clock, without a
// system call at each of its checks. It reads nothing: when data is waiting it calls
// `events_arrived` once and waits until the main flow has taken the events (EventsTaken);
// on a hang-up it calls `connection_lost`. It also keeps the picture's refresh ticks: while
// the main flow runs and may draw, `refresh_due` is called once a refresh interval. Internal
// to the SDL platform.
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vornik {

class DisplayWatcher {
  public:
    using Clock = std::chrono::steady_clock;

    struct Hooks {
        std::function<void()> events_arrived{};
        std::function<void()> connection_lost{};
        std::function<void()> refresh_due{};
    };

    // Watches descriptor `fd` (which stays open until the watcher is destroyed).
    DisplayWatcher(int fd, Hooks hooks, Clock::duration refresh_interval);
    ~DisplayWatcher();
    DisplayWatcher(const DisplayWatcher&) = delete;
    DisplayWatcher& operator=(const DisplayWatcher&) = delete;

    // The main flow has taken the events that were waiting: watch for more.
    void EventsTaken();
    // The main flow runs (and may draw): refresh ticks from now on. Or it waits, and the
    // picture cannot change: no ticks but, when `redraw_at` is given, one then.
    void MainFlowRuns();
    void MainFlowWaits(std::optional<Clock::time_point> redraw_at = std::nullopt);

  private:
    void Watch();
    void Nudge();

    int fd_;
    Hooks hooks_;
    Clock::duration refresh_interval_;
    std::array<int, 2> nudge_pipe_{-1, -1};
    std::thread thread_{};

    // Guarded by `mutex_`.
    std::mutex mutex_{};
    bool stopping_ = false;
    bool events_waiting_ = false;  // reported, not yet taken
    bool main_flow_runs_ = false;
    std::optional<Clock::time_point> next_tick_{};
};

}  // namespace vornik
