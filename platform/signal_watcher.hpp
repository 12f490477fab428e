#pragma once
// SIGINT, SIGTERM and SIGHUP end the run. Every thread has them blocked (BlockTermination-
// Signals, before any thread starts); a watcher thread takes them from a signalfd, records
// the signal and wakes the main flow, which ends the run at its next wait. When the main
// flow has not got there within a grace period, the watcher ends the process itself.
#include <signal.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace vornik {

// Exit status after a termination signal: the shell convention.
constexpr int kSignalExitBase = 128;

// The set of the termination signals.
sigset_t TerminationSignals();

class SignalWatcher {
  public:
    struct Hooks {
        // Called on the watcher's thread when a signal has come, after the wake pipe.
        std::function<void()> wake_main_flow{};
        // Called on the watcher's thread just before it ends the process itself.
        std::function<void()> before_forced_exit{};
    };

    explicit SignalWatcher(Hooks hooks);
    // Ends the watcher and closes its descriptors; does not act on a pending signal.
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Starts the watcher thread (again, when it was asked to end early, whether or not it has
    // been joined since). Never blocks but for the end of a watcher asked to end.
    void Start();
    // Asks the watcher to end without waiting for it: the run has no wait left but perhaps
    // the key prompt, and a thread still alive at exit makes the exit slower. A signal
    // meanwhile waits in the signalfd.
    void StopEarly();
    // Waits for the watcher thread to end, once it has been asked to (StopEarly); otherwise
    // does nothing.
    void Join();
    // A signal that came while no watcher ran, taken from the signalfd.
    void TakeSignalLeftPending();
    // The signal that has come, or 0.
    int PendingSignal() const { return pending_signal_.load(); }
    // Readable once a signal has come: the main flow's poll() waits include it.
    int WakeFd() const { return wake_pipe_[0]; }

  private:
    void Watch();

    Hooks hooks_{};
    int signal_fd_ = -1;
    std::array<int, 2> stop_pipe_{-1, -1};  // ends the watcher
    std::array<int, 2> wake_pipe_{-1, -1};  // wakes the main flow's poll() waits
    std::atomic<int> pending_signal_{0};
    std::thread watcher_{};
    // The watcher has been asked to end.
    bool stopping_ = false;
};

}  // namespace vornik
