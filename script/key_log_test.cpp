/*
 * Checks the key log in three stages that share one unit, the timer count. Formatting and parsing
 * are run against each other, first on a log that must survive the round trip and then on
 * malformed texts whose line and message must match exactly. The tick lookup and the recorder are
 * then checked as the two sides of one rule, which places a key between tick hooks. The digest
 * behind the log's script hash is held to known SHA-256 values.
 */
#include "script/key_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/render/script_digest.hpp"

namespace vornik::render {
namespace {

// The last moment the parser is to accept, 140737488355328. The refusal table uses the next count
// up, ending in 329.
constexpr std::uint64_t kHorizon = std::uint64_t{1} << 47;
// A script header needs exactly 64 hex digits, and 'a' is one of them.
const std::string kHash(64, 'a');

TEST(KeyLogTest, ReadsWhatItWrites) {
    // Two events share moment 4096: time order allows equal moments, and only a step backwards is
    // refused.
    const KeyLog log{kHash,
                     {{0, {PlatformEventKind::KeyDown, KeyCode::Other}},
                      {4096, {PlatformEventKind::KeyDown, KeyCode::Ctrl}},
                      {4096, {PlatformEventKind::KeyDown, KeyCode::NumLock}, true},
                      {5000, {PlatformEventKind::KeyUp, KeyCode::RightShift}}}};
    const std::string text = FormatKeyLog(log);
    EXPECT_EQ(text, "vornik key log 1 script " + kHash +
                        "\n0 down other\n4096 down ctrl\n4096 down num-lock queued\n5000 up "
                        "right-shift\n");
    const KeyLogResult read = ParseKeyLog(text, kHorizon);
    // Stops the test here on a refusal, since the lines below dereference the optional log.
    ASSERT_TRUE(read.log) << read.error;
    EXPECT_EQ(read.log->script_sha256, kHash);
    EXPECT_EQ(read.log->keys, log.keys);
    // Also covers a carriage return before the newline and an empty line between header and
    // events.
    const KeyLogResult scene = ParseKeyLog("vornik key log 1 scene\r\n\n12 up alt\n", kHorizon);
    ASSERT_TRUE(scene.log) << scene.error;
    EXPECT_EQ(scene.log->script_sha256, "");
    EXPECT_EQ(scene.log->keys.size(), 1u);
}

TEST(KeyLogTest, RefusesWhatIsNotOfTheFormatWithItsLine) {
    struct Case {
        std::string text;
        std::uint32_t line;
        std::string error;
    };
    const std::string head = "vornik key log 1 scene\n";
    const Case cases[] = {
        {"", 1, "the key log is empty (its first line is the header)"},
        {"10 down other\n", 1, "not a key log (its first line must begin with \"vornik key log\")"},
        {"vornik key log 2 scene\n", 1,
         "key log version '2' is not known (this program reads version 1)"},
        {"vornik key log 1 script abc\n", 1,
         "the header must end in \"scene\" or \"script\" and the script's SHA-256 (64 hex "
         "digits)"},
        {head + "10 down other\n5 up other\n", 3,
         "moment 5 comes before the line above's (events are in time order)"},
        {head + "140737488355329 down other\n", 2,
         "moment 140737488355329 lies beyond the horizon of key events (140737488355328 timer "
         "counts)"},
        {head + "10 down enter\n", 2,
         "unknown key 'enter' (other, ctrl, alt, left-shift, right-shift, insert, caps-lock, "
         "num-lock or scroll-lock)"},
        {head + "10 pressed other\n", 2, "'pressed' is neither \"down\" nor \"up\""},
        {head + "-1 down other\n", 2, "'-1' is not a moment (a whole number of timer counts)"},
        {head + "10 down\n", 2, "expected a moment, \"down\" or \"up\", and a key"},
        {head + "10 down other queued late\n", 2,
         "expected a moment, \"down\" or \"up\", and a key"},
        {head + "10 down other late\n", 2,
         "unexpected text 'late' after the key (only \"queued\" may follow it)"},
    };
    // The checks do not stop the loop, and each prints its text, so one run shows which cases
    // differ.
    for (const Case& c : cases) {
        const KeyLogResult read = ParseKeyLog(c.text, kHorizon);
        EXPECT_FALSE(read.log) << c.text;
        EXPECT_EQ(read.error_line, c.line) << c.text;
        EXPECT_EQ(read.error, c.error) << c.text;
    }
}

// A FastTick is 2048 counts: a moment inside tick t's span (t x 2048, (t + 1) x 2048] comes
// after tick t's hook.
TEST(KeyLogTest, AnEventFollowsTheHookOfTheLastTickBeforeIt) {
    // Moment 0 lies before the first span, (0, 2048], yet still gives tick 0.
    EXPECT_EQ(KeyAfterFastTick(0), 0u);
    EXPECT_EQ(KeyAfterFastTick(1), 0u);
    EXPECT_EQ(KeyAfterFastTick(2048), 0u);
    // 2048 still belongs to tick 0 because a span includes its upper end; one count more moves to
    // tick 1.
    EXPECT_EQ(KeyAfterFastTick(2049), 1u);
    EXPECT_EQ(KeyAfterFastTick(4096), 1u);
}

// A live run's stamps, in timer counts (2048 a FastTick): a key that ends a wait on tick 5
// lies within tick 6; one a poll takes on the same tick after it keeps that moment, marked
// as queued; one a poll takes on tick 7 lies at tick 7's start.
TEST(KeyLogTest, RecorderStampsWhereAReplayHandsTheKeyOver) {
    const PlatformEvent down{PlatformEventKind::KeyDown, KeyCode::Ctrl};
    const PlatformEvent up{PlatformEventKind::KeyUp, KeyCode::Ctrl};
    // One recorder takes all four keys, as a stamp can depend on the one before it.
    KeyRecorder recorder;
    recorder.QueuedKey(2, down);
    recorder.WaitKey(5, up);
    // Tick 5 starts at 5 x 2048 = 10240, earlier than the 12288 (6 x 2048) just stamped, so the
    // key takes 12288 and the queued mark.
    recorder.QueuedKey(5, down);
    // 7 x 2048 = 14336 is past 12288, so this key needs no mark.
    recorder.QueuedKey(7, up);
    const std::vector<LoggedKey> expected{
        {4096, down, false}, {12288, up, false}, {12288, down, true}, {14336, up, false}};
    EXPECT_EQ(recorder.keys(), expected);
}

TEST(ScriptDigestTest, Sha256OfKnownTexts) {
    // With no input, the digest comes from the padding block alone.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the padding and the length no longer fit in the last block.
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Many whole blocks.
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace vornik::render
