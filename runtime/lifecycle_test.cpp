#include "runtime/lifecycle.hpp"

#include <gtest/gtest.h>

#include "keys/key_events.hpp"
#include "melody/melody.hpp"
#include "platform/headless_platform.hpp"
#include "raster/drawing.hpp"
#include "strings/strings.hpp"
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
    return run.platform->now_fast_ticks();
}

TEST(LifecycleTest, TimedAndUntimedWaits) {
    EXPECT_EQ(WaitEnds(1), 18u * kFastTicksPerSystemTick);
    EXPECT_EQ(WaitEnds(3), 55u * kFastTicksPerSystemTick);
    EXPECT_EQ(WaitEnds(131071), 2385492u * kFastTicksPerSystemTick);
    // A key-down comes first: the wait ends on it.
    EXPECT_EQ(WaitEnds(3, 0.5), 291u);  // 0.5 s x 582.607 Hz: between ticks 291 and 292
    // 0, negative values and 131072 and above have no limit: they end at the key.
    for (std::int32_t seconds : {0, -1, 131072, 2147483647}) {
        EXPECT_EQ(WaitEnds(seconds, 100.0), 58260u) << seconds;
    }
    // With nothing to wait for, the virtual run ends the untimed wait at once.
    EXPECT_EQ(WaitEnds(0), 0u);
}

// The longest timed waits pass at once on the virtual clock (a script of many of them
// once kept the renderer busy for minutes), yet a key-down still ends them at its moment,
// before and after a system tick (3200 is the 100th).
TEST(LifecycleTest, LongWaitsEndOnTheirTickOrTheKey) {
    struct Case {
        double key_at_seconds;  // s x 582.607421875 FastTicks: the key follows its floor
        std::uint64_t end_fast_tick;
    };
    for (const Case& c : {Case{5.4905, 3198}, Case{5.4925, 3199}, Case{5.4926, 3200},
                          Case{5.4945, 3201}, Case{1e9, 2385492u * kFastTicksPerSystemTick}}) {
        EXPECT_EQ(WaitEnds(131071, c.key_at_seconds), c.end_fast_tick) << c.key_at_seconds;
    }
    testing::TestRun run;
    for (int i = 0; i < 200; ++i) {
        WaitForKey(*run.ctx, 131071);
    }
    EXPECT_EQ(run.platform->now_fast_ticks(), 200u * 2385492u * kFastTicksPerSystemTick);
}

TEST(LifecycleTest, KeyUpNeverEndsAWaitAndKeyDownEndsIt) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    ctx.key_wait.wait_active = true;
    ctx.key_wait.wait_timed = true;
    ctx.key_wait.wait_system_ticks_left = 2;
    // Hooks that are not installed see nothing.
    KeyboardHook(ctx, {PlatformEventKind::KeyDown});
    UserTickHook(ctx);
    EXPECT_TRUE(ctx.key_wait.wait_active);
    EXPECT_EQ(ctx.key_wait.wait_system_ticks_left, 2u);
    ctx.run.keyboard_hook_installed = true;
    ctx.run.user_tick_hook_installed = true;
    KeyboardHook(ctx, {PlatformEventKind::KeyUp});
    EXPECT_TRUE(ctx.key_wait.wait_active);
    UserTickHook(ctx);
    EXPECT_TRUE(ctx.key_wait.wait_active);
    EXPECT_EQ(ctx.key_wait.wait_system_ticks_left, 1u);
    KeyboardHook(ctx, {PlatformEventKind::KeyDown});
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
    KeyboardHook(ctx, {PlatformEventKind::KeyDown});
    EXPECT_TRUE(ctx.key_wait.wait_active);
    EXPECT_EQ(ctx.key_wait.wait_system_ticks_left, 1u);
}

TEST(LifecycleTest, AKeyEndsOnlyTheWaitItFallsIn) {
    // The key comes at 0.1 s while the first wait (1 s) runs; the second, timed, wait then
    // runs its full 18 ticks of the system timer, which keeps its own phase.
    testing::TestRun run(HeadlessOptions{.key_at_seconds = 0.1});
    WaitForKey(*run.ctx, 1);
    const std::uint64_t first_end = run.platform->now_fast_ticks();
    EXPECT_EQ(first_end, 58u);
    WaitForKey(*run.ctx, 1);
    EXPECT_EQ(run.platform->now_fast_ticks(), 19u * kFastTicksPerSystemTick);
}

// Plays the tunes one after another, then waits; returns the FastTick at which the wait ends.
std::uint64_t TunesThenWait(testing::TestRun& run, std::initializer_list<std::string_view> tunes,
                            std::int32_t seconds) {
    for (const std::string_view tune : tunes) {
        PlayMelody(*run.ctx, *MakeLiteral(*run.ctx, tune));
    }
    WaitForKey(*run.ctx, seconds);
    return run.platform->now_fast_ticks();
}

// While a tune plays, the system ticks are those that the tone hook passes on: its chain
// counter starts at 8, so the first FastTick of the first output is one, then every 32nd.
// Once the output has stopped, the system timer ticks every 32 FastTicks from that moment.
TEST(LifecycleTest, SystemTicksDuringATuneComeFromTheToneHook) {
    {
        // Five quarter notes of 262 + 37 ticks outlast the wait: ticks 1, 33, ..., 545.
        testing::TestRun run;
        EXPECT_EQ(TunesThenWait(run, {"MBCDEFG"}, 1), 1u + 17u * 32u);
    }
    {
        // The foreground tune (two notes of 6 ticks) returns at tick 12; the next system tick
        // the hook passes on is 33, the 18th is 577.
        testing::TestRun run;
        EXPECT_EQ(TunesThenWait(run, {"MFT255L64CC", "MBT120L1C"}, 1), 33u + 17u * 32u);
    }
    {
        // One note waiting is not busy: the foreground tune returns at once. The hook passes
        // tick 1 on; a note of 15 ticks and a gap of 1 end the output on tick 17, and the
        // timer's ticks are 49, 81, ..., 561. The counter, left at 128 after 17 hook runs, is
        // not reset: the next tune's hook passes its first tick on 16 FastTicks after it
        // starts.
        testing::TestRun run;
        EXPECT_EQ(TunesThenWait(run, {"MFL64C"}, 1), 17u + 17u * 32u);
        EXPECT_EQ(TunesThenWait(run, {"MBL1C"}, 1), 561u + 16u + 17u * 32u);
    }
}

// A key-down at 0.010728 s (FastTick 6.25) comes after tick 6, on which the first note's 6
// ticks run out, and before tick 7, which would have loaded the next one.
TEST(LifecycleTest, TheKeyComesBetweenTicks) {
    testing::TestRun run(HeadlessOptions{.key_at_seconds = 0.010728});
    const int status = StartProgram(*run.ctx, [](Context& ctx) {
        PlayMelody(ctx, *MakeLiteral(ctx, "MBT255L64CDEF"));
        WaitForKey(ctx, 0);
        EndProgram(ctx);
    });
    EXPECT_EQ(status, kExitNormal);
    EXPECT_EQ(run.platform->timeline_text, "1 1 6 1139\n6 stop\n");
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
