// The end of the run on a termination signal.
#include "platform/sdl_platform.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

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

}  // namespace
}  // namespace vornik
