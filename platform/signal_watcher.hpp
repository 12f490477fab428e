#pragma once
// SIGINT, SIGTERM and SIGHUP end the run. Every thread has them blocked (before any thread
// starts); a watcher thread takes them from a signalfd, records the signal and wakes the
// main flow, which ends the run at its next check or wait. When the main flow has not got
// there within a grace period (it is blocked on a display that does not answer, say), the
// watcher ends the process itself. The same thread keeps the run's time limit and bounds the
// window's close at the end of the run. It lives until the process ends.
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vornik {

// Exit status after a termination signal: the shell convention.
constexpr int kSignalExitBase = 128;

// The set of the termination signals.
sigset_t TerminationSignals();
// The termination signals that the process did not find ignored when it started: a signal
// that the parent set to be ignored (nohup, a background job) stays ignored.
sigset_t TerminationSignalsNotIgnored();

class SignalWatcher {
  public:
    using Clock = std::chrono::steady_clock;

    struct Hooks {
        // Called on the watcher's thread when a signal has come or the time limit has passed,
        // after the wake pipe.
        std::function<void()> wake_main_flow{};
        // Called on the watcher's thread just before it ends the process itself.
        std::function<void()> before_forced_exit{};
    };

    // Watches `signals` (blocked in every thread).
    SignalWatcher(const sigset_t& signals, Hooks hooks);
    // Ends the watcher and closes its descriptors; does not act on a pending signal.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Starts the watcher thread; harmless when it runs.
    void Start();
    // Ends the watcher thread and waits for it: the process ends next. A signal meanwhile
    // waits in the signalfd (TakeSignalLeftPending).
    void Stop();
    // A signal that came while no watcher ran, taken from the signalfd.
    void TakeSignalLeftPending();
    // The signal that has come, or 0.
    int PendingSignal() const { return pending_signal_.load(); }
    // Readable once a signal has come or the time limit has passed: the main flow's poll()
    // waits include it.
    int WakeFd() const { return wake_pipe_[0]; }

    // ---- The run's time limit
    // From `deadline` on, TimeLimitPassed is true and the main flow is woken; when it has not
    // ended the run within the grace period, the watcher writes `message` to standard error
    // and ends the process with `status`.
    void SetTimeLimit(Clock::time_point deadline, std::string message, int status);
    bool TimeLimitPassed() const { return time_limit_passed_.load(); }
    // The main flow has written the time limit's line: a forced exit does not write it again.
    void TimeLimitAnswered();

    // ---- The bound on the end of the run
    // The process ends with `status` (after before_forced_exit) unless DisarmExitBound comes
    // within `bound`: taking the window down must not hang on a display that does not
    // answer. A signal meanwhile ends it with the signal's status after the grace period.
    void ArmExitBound(std::chrono::milliseconds bound, int status);
    void DisarmExitBound();

  private:
    void Watch();
    // Wakes the thread to read its settings again.
    void Nudge();
    [[noreturn]] void ForcedExit(int status, std::string_view message);

    Hooks hooks_{};
    int signal_fd_ = -1;
    std::array<int, 2> nudge_pipe_{-1, -1};  // the settings below changed
    std::array<int, 2> wake_pipe_{-1, -1};   // wakes the main flow's poll() waits
    std::atomic<int> pending_signal_{0};
    std::atomic<bool> time_limit_passed_{false};
    std::thread watcher_{};

    // Guarded by `mutex_`; the thread reads them after each nudge.
    std::mutex mutex_{};
    bool stopping_ = false;
    std::optional<Clock::time_point> time_limit_{};
    std::string time_limit_message_{};
    int time_limit_status_ = 0;
    std::optional<Clock::time_point> exit_bound_{};
    int exit_bound_status_ = 0;
};

}  // namespace vornik
