#include "runtime/lifecycle.hpp"

#include <gtest/gtest.h>

#include "platform/headless_platform.hpp"
#include "raster/drawing.hpp"
#include "runtime/key_events.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

TEST(LifecycleTest, SecondsToSystemTicks) {
    const std::pair<std::uint32_t, std::uint32_t> table[] = {
        {1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}, {10, 182}, {60, 1092}, {131071, 2385492}};
    for (const auto& [seconds, ticks] : table) {
        EXPECT_EQ(SecondsToSystemTicks(seconds), ticks) << seconds;
    }
}

// The virtual time at which a WaitForKey(seconds) returns, in FastTicks.
std::uint64_t WaitEnds(std::int32_t seconds, std::optional<double> key_at = std::nullopt) {
    testing::TestRun run(HeadlessOptions{.key_at_seconds = key_at});
    WaitForKey(*run.ctx, seconds);
    EXPECT_FALSE(run.ctx->key_wait.wait_active);
    EXPECT_FALSE(run.ctx->key_wait.wait_timed);
    return run.platform->now_fast_ticks;
}

TEST(LifecycleTest, TimedAndUntimedWaits) {
    EXPECT_EQ(WaitEnds(1), 18u * kFastTicksPerSystemTick);
    EXPECT_EQ(WaitEnds(3), 55u * kFastTicksPerSystemTick);
    EXPECT_EQ(WaitEnds(131071), 2385492u * kFastTicksPerSystemTick);
    // A key-down comes first: the wait ends on it.
    EXPECT_EQ(WaitEnds(3, 0.5), 292u);  // ceil(0.5 s x 582.607 Hz)
    // 0, negative values and 131072 and above have no limit: they end at the key.
    for (std::int32_t seconds : {0, -1, 131072, 2147483647}) {
        EXPECT_EQ(WaitEnds(seconds, 100.0), 58261u) << seconds;
    }
    // With nothing to wait for, the virtual run ends the untimed wait at once.
    EXPECT_EQ(WaitEnds(0), 0u);
}

// The longest timed waits pass at once on the virtual clock (a script of many of them
// once kept the renderer busy for minutes), yet a key-down still ends them on its tick,
// before, on and after a system tick (3200 is the 100th).
TEST(LifecycleTest, LongWaitsEndOnTheirTickOrTheKey) {
    struct Case {
        double key_at_seconds;  // ceil(s x 582.607421875) is the key's FastTick
        std::uint64_t end_fast_tick;
    };
    for (const Case& c : {Case{5.4905, 3199}, Case{5.4925, 3200}, Case{5.4926, 3201},
                          Case{1e9, 2385492u * kFastTicksPerSystemTick}}) {
        EXPECT_EQ(WaitEnds(131071, c.key_at_seconds), c.end_fast_tick) << c.key_at_seconds;
    }
    testing::TestRun run;
    for (int i = 0; i < 200; ++i) {
        WaitForKey(*run.ctx, 131071);
    }
    EXPECT_EQ(run.platform->now_fast_ticks, 200u * 2385492u * kFastTicksPerSystemTick);
}

TEST(LifecycleTest, KeyUpNeverEndsAWaitAndKeyDownEndsIt) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    ctx.key_wait.wait_active = true;
    ctx.key_wait.wait_timed = true;
    ctx.key_wait.wait_system_ticks_left = 2;
    // Hooks that are not installed see nothing.
    KeyboardHook(ctx, true);
    UserTickHook(ctx);
    EXPECT_TRUE(ctx.key_wait.wait_active);
    EXPECT_EQ(ctx.key_wait.wait_system_ticks_left, 2u);
    ctx.run.keyboard_hook_installed = true;
    ctx.run.user_tick_hook_installed = true;
    KeyboardHook(ctx, false);
    EXPECT_TRUE(ctx.key_wait.wait_active);
    UserTickHook(ctx);
    EXPECT_TRUE(ctx.key_wait.wait_active);
    EXPECT_EQ(ctx.key_wait.wait_system_ticks_left, 1u);
    KeyboardHook(ctx, true);
    EXPECT_FALSE(ctx.key_wait.wait_active);
    EXPECT_FALSE(ctx.key_wait.wait_timed);
}

TEST(LifecycleTest, NoEventReachesTheHooksOnceTheRunIsEnding) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    ctx.run.keyboard_hook_installed = true;
    ctx.run.user_tick_hook_installed = true;
    ctx.run.ending = true;
    ctx.key_wait.wait_active = true;
    ctx.key_wait.wait_timed = true;
    ctx.key_wait.wait_system_ticks_left = 1;
    UserTickHook(ctx);
    KeyboardHook(ctx, true);
    EXPECT_TRUE(ctx.key_wait.wait_active);
    EXPECT_EQ(ctx.key_wait.wait_system_ticks_left, 1u);
}

TEST(LifecycleTest, AKeyEndsOnlyTheWaitItFallsIn) {
    // The key comes at 0.1 s while the first wait (1 s) runs; the second, timed, wait then
    // runs its full 18 ticks of the system timer, which keeps its own phase.
    testing::TestRun run(HeadlessOptions{.key_at_seconds = 0.1});
    WaitForKey(*run.ctx, 1);
    const std::uint64_t first_end = run.platform->now_fast_ticks;
    EXPECT_EQ(first_end, 59u);
    WaitForKey(*run.ctx, 1);
    EXPECT_EQ(run.platform->now_fast_ticks, 19u * kFastTicksPerSystemTick);
}

TEST(LifecycleTest, NormalEndRestoresTheDisplay) {
    testing::TestRun run;
    const int status = StartProgram(*run.ctx, [](Context& ctx) {
        testing::SelectGraphicsMode(ctx);
        ctx.canvas.WritePixel(1, 1, 9);
        EndProgram(ctx);
    });
    EXPECT_EQ(status, kExitNormal);
    EXPECT_TRUE(run.platform->stdout_bytes.empty());
    EXPECT_FALSE(run.platform->display_open);
    EXPECT_EQ(run.platform->final_canvas.ReadPixel(1, 1), 9);
    // A script that ends without EndProgram ends the same way.
    testing::TestRun silent;
    EXPECT_EQ(StartProgram(*silent.ctx, [](Context&) {}), kExitNormal);
}

}  // namespace
}  // namespace vornik
