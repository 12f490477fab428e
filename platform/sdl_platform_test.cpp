// The end of the run on a termination signal.
#include "platform/sdl_platform.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/display_loss.hpp"
#include "platform/signal_watcher.hpp"
#include "raster/raster_state.hpp"

namespace vornik {
namespace {

// Once the run has no wait left, a termination signal still decides the exit status.
TEST(SdlPlatformDeathTest, SignalAfterTheLastWaitStillEndsWithItsStatus) {
    EXPECT_EXIT(
        {
            SdlPlatform platform;
            Canvas canvas{};
            const Palette palette{};
            platform.RunEnding(canvas, palette);
            kill(getpid(), SIGTERM);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
}

// The key prompt after an error takes the watcher up again: a signal ends the prompt.
TEST(SdlPlatformDeathTest, SignalBeforeThePromptEndsTheRun) {
    EXPECT_EXIT(
        {
            SdlPlatform platform;
            Canvas canvas{};
            const Palette palette{};
            platform.RunEnding(canvas, palette);
            kill(getpid(), SIGHUP);
            platform.PromptPause();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGHUP), "");
}

// After the run, with the window kept (none here), a signal that came during the run's end
// still ends the process with its status; one that comes later is the program's to take.
TEST(SdlPlatformDeathTest, SignalDuringTheRunsEndStillEndsItWhenTheWindowIsKept) {
    EXPECT_EXIT(
        {
            SdlPlatform platform(SdlPlatformOptions{.window_outlives_run = true});
            Canvas canvas{};
            const Palette palette{};
            platform.RunEnding(canvas, palette);
            kill(getpid(), SIGTERM);
            // The watcher has taken it once the main flow's wake-up shows.
            while (!platform.RunEndRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            (void)platform.KeepWindowAfterRun();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
}

// The status that shows the signal taken by the program, not by the platform.
constexpr int kTakenByTheProgram = 7;

[[noreturn]] void KeepTheWindowThenTakeASignal() {
    SdlPlatform platform(SdlPlatformOptions{.window_outlives_run = true});
    Canvas canvas{};
    const Palette palette{};
    platform.RunEnding(canvas, palette);
    const bool window = platform.KeepWindowAfterRun();
    kill(getpid(), SIGTERM);
    const sigset_t signals = TerminationSignals();
    const timespec limit{.tv_sec = 5, .tv_nsec = 0};
    const int taken = sigtimedwait(&signals, nullptr, &limit);
    const bool answered = platform.AnswerWindowAfterRun("VORNIK");
    std::_Exit(!window && taken == SIGTERM && !answered ? kTakenByTheProgram : 1);
}

TEST(SdlPlatformDeathTest, SignalAfterTheWindowIsKeptIsTheProgramsToTake) {
    EXPECT_EXIT(KeepTheWindowThenTakeASignal(), ::testing::ExitedWithCode(kTakenByTheProgram), "");
}

// Only a window or drawable that no longer exists means the window is gone (X's error codes 3
// and 9); any other refused request is reported with its codes and the run goes on.
TEST(DisplayLoss, OnlyAMissingWindowEndsTheWait) {
    struct Case {
        int error_code;
        bool window_gone;
    };
    const Case cases[] = {
        {3, true},    // BadWindow
        {9, true},    // BadDrawable
        {2, false},   // BadValue
        {5, false},   // BadAtom
        {8, false},   // BadMatch
        {13, false},  // BadGC
        {255, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProtocolErrorMeansWindowGone(c.error_code), c.window_gone) << c.error_code;
    }
    std::array<char, kProtocolErrorLineBytes> text{};
    EXPECT_EQ(ProtocolErrorLine(8, 42, 0, text),
              "vornik: the display refused a request (error 8, request 42.0); the run goes on\n");
    EXPECT_EQ(ProtocolErrorLine(255, 255, 65535, text),
              "vornik: the display refused a request (error 255, request 255.65535); the run goes "
              "on\n");
}

// A signal that the parent set to be ignored (nohup's SIGHUP) stays ignored: the prompt's
// pause, which ends the run on a signal, passes.
TEST(SdlPlatformDeathTest, SignalIgnoredByTheParentStaysIgnored) {
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            SdlPlatform platform;
            kill(getpid(), SIGHUP);
            platform.PromptPause();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The time limit ends the run at the main flow's next wait, with status 4 and one line.
TEST(SdlPlatformDeathTest, TimeLimitEndsTheRunAtTheNextWait) {
    EXPECT_EXIT(
        {
            SdlPlatformOptions options;
            options.max_seconds = 0.05;
            options.max_seconds_text = "0.05";
            SdlPlatform platform(options);
            platform.PromptPause();  // 200 ms
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(kExitTimeLimit),
        "^vornik: the run passed --max-seconds 0.05 and was stopped\n$");
}

// A main flow that does not answer (blocked on a display that does not answer) is ended by
// the watcher after its grace period, with the same status and line.
TEST(SignalWatcherDeathTest, TimeLimitEndsAMainFlowThatDoesNotAnswer) {
    EXPECT_EXIT(
        {
            const sigset_t signals = TerminationSignals();
            pthread_sigmask(SIG_BLOCK, &signals, nullptr);
            SignalWatcher watcher(signals, {});
            watcher.Start();
            watcher.SetTimeLimit(SignalWatcher::Clock::now() + std::chrono::milliseconds(10),
                                 "limit passed\n", 4);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(4), "^limit passed\n$");
}

// The bound on the run's end: unless disarmed in time, the process ends with its status.
TEST(SignalWatcherDeathTest, ExitBoundEndsTheProcessUnlessDisarmed) {
    for (const bool disarmed : {false, true}) {
        EXPECT_EXIT(
            {
                const sigset_t signals = TerminationSignals();
                pthread_sigmask(SIG_BLOCK, &signals, nullptr);
                SignalWatcher watcher(signals, {});
                watcher.Start();
                watcher.ArmExitBound(std::chrono::milliseconds(disarmed ? 100 : 10), 7);
                if (disarmed) {
                    watcher.DisarmExitBound();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(disarmed ? 400 : 5000));
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(disarmed ? 0 : 7), "");
    }
}

}  // namespace
}  // namespace vornik
