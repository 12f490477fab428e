// The pause key: Ctrl with NumLock asks for a pause, the key poll of a waiting melody enters
// it, and the next key other than the modifier and lock keys ends it.
#include "keys/key_events.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "melody/melody.hpp"
#include "runtime/lifecycle.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

constexpr PlatformEvent Down(KeyCode key) {
    return {PlatformEventKind::KeyDown, key};
}
constexpr PlatformEvent Up(KeyCode key) {
    return {PlatformEventKind::KeyUp, key};
}

TEST(PauseKey, TheHookSwallowsCtrlNumLockAndDuringThePauseKeepsTheModifiersAndLocks) {
    constexpr auto kPassed = KeyDisposition::PassedOn;
    constexpr auto kSwallowed = KeyDisposition::Swallowed;
    struct Step {
        PlatformEvent event;
        KeyDisposition disposition;
        bool requested_after;
        bool paused_after;
    };
    struct Case {
        const char* what;
        bool paused;  // the key poll has entered the pause before the first event
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"the Pause key: Ctrl and NumLock pressed and released",
         false,
         {{Down(KeyCode::Ctrl), kPassed, false, false},
          {Down(KeyCode::NumLock), kSwallowed, true, false},
          {Up(KeyCode::Ctrl), kPassed, true, false},
          {Up(KeyCode::NumLock), kPassed, true, false}}},
        {"NumLock alone, and after Ctrl was released, is an ordinary key",
         false,
         {{Down(KeyCode::NumLock), kPassed, false, false},
          {Down(KeyCode::Ctrl), kPassed, false, false},
          {Up(KeyCode::Ctrl), kPassed, false, false},
          {Down(KeyCode::NumLock), kPassed, false, false}}},
        {"a key held with Ctrl is not NumLock",
         false,
         {{Down(KeyCode::Ctrl), kPassed, false, false},
          {Down(KeyCode::Other), kPassed, false, false},
          {Down(KeyCode::ScrollLock), kPassed, false, false}}},
        {"in the pause the modifiers pass, the locks and Alt are swallowed, a key ends it",
         true,
         {{Down(KeyCode::Ctrl), kPassed, false, true},
          {Down(KeyCode::LeftShift), kPassed, false, true},
          {Up(KeyCode::RightShift), kPassed, false, true},
          {Down(KeyCode::NumLock), kSwallowed, false, true},
          {Down(KeyCode::Insert), kSwallowed, false, true},
          {Up(KeyCode::CapsLock), kSwallowed, false, true},
          {Down(KeyCode::ScrollLock), kSwallowed, false, true},
          {Down(KeyCode::Alt), kSwallowed, false, true},
          {Down(KeyCode::Other), kSwallowed, false, false},
          {Up(KeyCode::Other), kPassed, false, false}}},
        {"a release ends the pause as well",
         true,
         {{Up(KeyCode::Other), kSwallowed, false, false}}},
    };
    for (const Case& c : cases) {
        testing::TestRun run;
        Context& ctx = *run.ctx;
        ctx.run.keyboard_hook_installed = true;
        ctx.run.paused = c.paused;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            EXPECT_EQ(KeyboardHook(ctx, step.event), step.disposition) << c.what << ", " << i;
            EXPECT_EQ(ctx.run.pause_requested, step.requested_after) << c.what << ", " << i;
            EXPECT_EQ(ctx.run.paused, step.paused_after) << c.what << ", " << i;
        }
    }
}

// Key events of the virtual keyboard, each after the hook of its FastTick.
struct At {
    std::uint64_t after_fast_tick;
    PlatformEvent event;
};
std::vector<VirtualKeyEvent> Keys(const std::vector<At>& keys) {
    std::vector<VirtualKeyEvent> events;
    for (const At& key : keys) {
        events.push_back({key.after_fast_tick, key.event});
    }
    return events;
}
// What the Pause key sends, all after the hook of one tick.
std::vector<At> PauseKeyAt(std::uint64_t fast_tick) {
    return {{fast_tick, Down(KeyCode::Ctrl)},
            {fast_tick, Down(KeyCode::NumLock)},
            {fast_tick, Up(KeyCode::Ctrl)},
            {fast_tick, Up(KeyCode::NumLock)}};
}
std::vector<At> Join(std::vector<At> a, const std::vector<At>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two Legato quarter notes at tempo 120 in the foreground: 200 units, 300 FastTicks each,
// loaded on ticks 1 and 301; the output stops on tick 601. The melody polls the keys at the
// end of its string (tick 0) and after each wait: tick 1 (the first note loaded) and tick
// 300 (its last tick, the second waiting: no longer busy), where it returns.
constexpr const char* kTwoNotes = "mf ml t120 l4 c c";

TEST(PauseKey, AMelodyStandsStillFromItsNextPollUntilTheKeyThatEndsThePause) {
    struct Case {
        const char* what;
        std::vector<At> keys;
        std::uint64_t returns_on_fast_tick;
    };
    const std::vector<Case> cases = {
        {"no key", {}, 300},
        // Entered at the poll on tick 300; the tune plays to its end on tick 601 meanwhile.
        {"the Pause key, then a key after the tune",
         Join(PauseKeyAt(10), {{700, Down(KeyCode::Other)}}), 700},
        // Ended on tick 450, with the second note busy: the melody waits on to its last tick
        // but one, 600.
        {"the Pause key, then a key during the tune",
         Join(PauseKeyAt(10), {{450, Down(KeyCode::Other)}}), 600},
        {"the modifiers and locks leave the pause in force, a release ends it",
         Join(PauseKeyAt(10), {{650, Down(KeyCode::LeftShift)},
                               {660, Up(KeyCode::RightShift)},
                               {670, Down(KeyCode::Ctrl)},
                               {680, Down(KeyCode::Insert)},
                               {690, Down(KeyCode::CapsLock)},
                               {700, Down(KeyCode::NumLock)},
                               {710, Up(KeyCode::ScrollLock)},
                               {720, Down(KeyCode::Alt)},
                               {800, Up(KeyCode::Other)}}),
         800},
        {"Ctrl held from before, then NumLock",
         {{5, Down(KeyCode::Ctrl)},
          {10, Down(KeyCode::NumLock)},
          {11, Up(KeyCode::NumLock)},
          {12, Up(KeyCode::Ctrl)},
          {900, Down(KeyCode::Other)}},
         900},
        {"NumLock without Ctrl", {{10, Down(KeyCode::NumLock)}, {11, Up(KeyCode::NumLock)}}, 300},
        {"NumLock after Ctrl was released",
         {{5, Down(KeyCode::Ctrl)}, {6, Up(KeyCode::Ctrl)}, {10, Down(KeyCode::NumLock)}},
         300},
        // Nothing can end the pause once the virtual keyboard has no more keys: it ends when
        // the tune does.
        {"the Pause key and no key after it", PauseKeyAt(10), 601},
    };
    for (const Case& c : cases) {
        testing::TestRun run(HeadlessOptions{.key_events = Keys(c.keys)});
        Context& ctx = *run.ctx;
        ctx.run.keyboard_hook_installed = true;
        PlayMelody(ctx, *MakeLiteral(ctx, kTwoNotes));
        EXPECT_EQ(run.platform->now_fast_ticks(), c.returns_on_fast_tick) << c.what;
        EXPECT_FALSE(ctx.run.paused) << c.what;
        EXPECT_FALSE(ctx.run.pause_requested) << c.what;
    }
}

TEST(PauseKey, DuringAKeyWaitCtrlEndsTheWaitAndThePauseComesAtTheNextPoll) {
    // The first melody returns on tick 300; the key wait after it ends at the Pause key's
    // Ctrl, after tick 400. The second melody queues two more notes (loaded on ticks 601 and
    // 901); its poll on tick 400 does not see the rest of the Pause key, which comes after
    // that tick's hook, but its poll on tick 600 (the second note's last tick but one) does,
    // and the pause lasts until the key after tick 1000. The fourth note, loaded on 901, is
    // then busy until its last tick but one, 1200; without the pause the melody would have
    // returned on tick 900.
    testing::TestRun run(
        HeadlessOptions{.key_events = Keys(Join(PauseKeyAt(400), {{1000, Down(KeyCode::Other)}}))});
    Context& ctx = *run.ctx;
    ctx.run.keyboard_hook_installed = true;
    PlayMelody(ctx, *MakeLiteral(ctx, kTwoNotes));
    EXPECT_EQ(run.platform->now_fast_ticks(), 300u);
    WaitForKey(ctx, 0);
    EXPECT_EQ(run.platform->now_fast_ticks(), 400u);
    EXPECT_FALSE(ctx.run.pause_requested);
    PlayMelody(ctx, *MakeLiteral(ctx, kTwoNotes));
    EXPECT_EQ(run.platform->now_fast_ticks(), 1200u);
}

TEST(PauseKey, TheRestOfItQueuedBehindTheCtrlThatEndedAWaitReachesTheNextWaitsStart) {
    // The Pause key in a key wait: its Ctrl ends the wait after tick 400, and a wait straight
    // after it, on the same tick, takes the rest from the queue at its start (a pause asked
    // for) and goes on until the key after tick 1000. Without the mark the NumLock would come
    // in that wait and end it at once (asking for the pause as well).
    for (const bool queued : {true, false}) {
        const std::vector<VirtualKeyEvent> keys = {{400, Down(KeyCode::Ctrl), false},
                                                   {400, Down(KeyCode::NumLock), queued},
                                                   {400, Up(KeyCode::Ctrl), queued},
                                                   {400, Up(KeyCode::NumLock), queued},
                                                   {1000, Down(KeyCode::Other), false}};
        testing::TestRun run(HeadlessOptions{.key_events = keys});
        Context& ctx = *run.ctx;
        WaitForKey(ctx, 0);
        EXPECT_EQ(run.platform->now_fast_ticks(), 400u);
        WaitForKey(ctx, 0);
        EXPECT_EQ(run.platform->now_fast_ticks(), queued ? 1000u : 400u) << queued;
        EXPECT_TRUE(ctx.run.pause_requested) << queued;
    }
}

}  // namespace
}  // namespace vornik
