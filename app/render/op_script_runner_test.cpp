/*
 * Takes short scripts from text through ParseScript, StartProgram and RunScript on a test
 * platform, then checks the exit code and what reached the platform's standard output or final
 * canvas. LineLocation, the source of the address in an error report, is also tested alone.
 */
#include "app/render/op_script_runner.hpp"

#include <gtest/gtest.h>

#include <string>

#include "runtime/lifecycle.hpp"
#include "testing.hpp"

namespace vornik::render {
namespace {

// The high 16 bits of the line number are the segment and the low 16 the offset: 0x1000A is 65546,
// or 1 * 65536 + 10.
TEST(OpScriptTest, LocationIsTheLineAsTwoHalves) {
    EXPECT_EQ(LineLocation(12).segment, 0);
    EXPECT_EQ(LineLocation(12).offset, 12);
    EXPECT_EQ(LineLocation(0x1000A).segment, 1);
    EXPECT_EQ(LineLocation(0x1000A).offset, 10);
}

int RunText(testing::TestRun& run, std::string_view text) {
    ParseResult parsed = ParseScript(text);
    EXPECT_TRUE(parsed.script) << parsed.error;
    return StartProgram(*run.ctx, [&](Context& ctx) { RunScript(ctx, *parsed.script); });
}

TEST(OpScriptTest, RunTimeErrorsReportTheScriptLine) {
    testing::TestRun run;
    EXPECT_EQ(
        RunText(run, "SetMode 7\n\n# the radius is negative\nSetFirstPoint 5 5\nDrawCircle -1 1\n"),
        kExitAfterReport);
    EXPECT_EQ(run.platform->stdout_bytes,
              "\r\nIllegal function call in module VORNIK   at address 0000:0005\r\n");
}

TEST(OpScriptTest, TurtleThroughAReference) {
    testing::TestRun run;
    EXPECT_EQ(RunText(run,
                      "SetMode 7\n"
                      "Assign G \"c4r2\"\n"
                      "SetFirstPoint 10 10\n"
                      "ResetPoint\n"
                      "RunTurtle \"bm20,20 X\" + ref(G)\n"),
              kExitNormal);
    const Canvas& canvas = run.platform->final_canvas;
    EXPECT_EQ(canvas.ReadPixel(20, 20), 4);
    EXPECT_EQ(canvas.ReadPixel(22, 20), 4);
    EXPECT_EQ(canvas.ReadPixel(15, 15), 0);  // the move was blank
}

TEST(OpScriptTest, ScriptsThatJustFitTheDataAreaRun) {
    // The parser's check of the data area agrees with the run's layout: 960 string
    // variables fill the variable area, a literal of 4090 bytes the literal area.
    std::string text;
    for (int i = 0; i < 960; ++i) {
        text += "Assign S" + std::to_string(i) + " \"\"\n";
    }
    // S0 exists already, so this line adds 4090 literal bytes without needing a 961st variable.
    text += "Assign S0 \"" + std::string(4090, 'x') + "\"\n";
    testing::TestRun run;
    EXPECT_EQ(RunText(run, text), kExitNormal);
    EXPECT_EQ(run.platform->stdout_bytes, "");
}

}  // namespace
}  // namespace vornik::render
