// The end of the run on a termination signal.
#include "platform/sdl_platform.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/display_loss.hpp"
#include "platform/signal_watcher.hpp"
#include "raster/raster_state.hpp"

namespace vornik {
namespace {

// Once the run has no wait left, the signal watcher ends early so that the process exits
// sooner; a termination signal that comes after that still decides the exit status.
TEST(SdlPlatformDeathTest, SignalAfterTheLastWaitStillEndsWithItsStatus) {
    EXPECT_EXIT(
        {
            SdlPlatform platform;
            const Canvas canvas{};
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
            const Canvas canvas{};
            const Palette palette{};
            platform.RunEnding(canvas, palette);
            kill(getpid(), SIGHUP);
            platform.PromptPause();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGHUP), "");
}

// The watcher can be started again in every state it can be left in: asked to end, asked and
// joined, running. Started again, it still ends the process on a signal after its grace.
TEST(SignalWatcherDeathTest, StartsAgainAfterStopAndJoin) {
    EXPECT_EXIT(
        {
            const sigset_t set = TerminationSignals();
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            SignalWatcher watcher(SignalWatcher::Hooks{});
            watcher.Start();
            watcher.Start();  // running: nothing changes
            watcher.StopEarly();
            watcher.Start();  // asked to end, not joined
            watcher.StopEarly();
            watcher.Join();
            watcher.Start();  // asked to end and joined
            watcher.Join();   // running and not asked to end: returns at once
            kill(getpid(), SIGTERM);
            sleep(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "");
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

}  // namespace
}  // namespace vornik
