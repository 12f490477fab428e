// A run that the platform asks to end (its window was closed) ends at the core's next check
// as a normal end: status 0, no report, and nothing after the check runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "context/context.hpp"
#include "platform/headless_platform.hpp"
#include "runtime/lifecycle.hpp"
#include "script/op_script_runner.hpp"

namespace vornik::render {
namespace {

// Says "end now" from its `end_at_check`-th check on (counted from 1).
class ClosingPlatform : public HeadlessPlatform {
  public:
    explicit ClosingPlatform(int end_at_check) : end_at_check_(end_at_check) {}
    bool RunEndRequested() override { return ++checks_ >= end_at_check_; }
    int checks() const { return checks_; }

  private:
    int end_at_check_;
    int checks_ = 0;
};

struct Case {
    const char* what;
    std::string script;
    int end_at_check;
    // The canvas row 100 from x = 160 on: how many pixels are lit (colour 15).
    int lit_pixels;
};

TEST(RunEndTest, EndsAtTheCheckAsANormalEnd) {
    // The checks: one before each operation, one before each turtle or melody command, one
    // at each melody poll. The last line of each script would be an error if it ran.
    const Case cases[] = {
        {"before an operation", "SetMode 7\nSetFirstPoint 160 100\nPlotPoint\nSetColour 99\n", 4,
         1},
        // RunTurtle is check 2; its commands r1 are checks 3, 4, ...: two ran, each lighting
        // one more pixel to the right of the pen at (160, 100).
        {"between turtle commands", "SetMode 7\nRunTurtle \"r1r1r1r1r1r1\"\nSetColour 99\n", 5, 3},
        // PlayMelody is check 2, its note C check 3, the poll after the string's end check 4.
        {"at a melody's poll", "SetMode 7\nPlayMelody \"MF T255 L64 C\"\nSetColour 99\n", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClosingPlatform platform(c.end_at_check);
        const auto ctx = std::make_unique<Context>(platform);
        const ParseResult parsed = ParseScript(c.script);
        ASSERT_TRUE(parsed.script) << parsed.error;
        EXPECT_EQ(StartProgram(*ctx, [&](Context& run) { RunScript(run, *parsed.script); }),
                  kExitNormal);
        EXPECT_EQ(platform.checks(), c.end_at_check);
        EXPECT_TRUE(platform.stdout_bytes.empty());
        int lit = 0;
        for (int x = 160; x < 170; ++x) {
            lit += platform.final_canvas.ReadPixel(x, 100) == 15 ? 1 : 0;
        }
        EXPECT_EQ(lit, c.lit_pixels);
    }
}

}  // namespace
}  // namespace vornik::render
