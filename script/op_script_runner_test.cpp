#include "script/op_script_runner.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/errors.hpp"
#include "runtime/lifecycle.hpp"
#include "strings/strings.hpp"
#include "testing.hpp"

namespace vornik::render {
namespace {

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

TEST(OpScriptTest, TiledFillsFromAScript) {
    // A red box in mode 9, filled with stripes of brown (planes 1 and 2) and black; the
    // black rows are the background, so the fill passes them.
    testing::TestRun run;
    EXPECT_EQ(
        RunText(run,
                "SetMode 9\n"
                "SetFirstPoint 600 300\n"
                "SetSecondPoint 639 349\n"
                "DrawLine 4 -1 1\n"
                "SetFirstPoint 620 320\n"
                "FloodFillTiled 4 \"\\x00\\xFF\\xFF\\x00\" + \"\\x00\\x00\\x00\\x00\" \"\\x00\"\n"),
        kExitNormal);
    const Canvas& canvas = run.platform->final_canvas;
    EXPECT_EQ(canvas.ReadPixel(601, 302), 6);
    EXPECT_EQ(canvas.ReadPixel(638, 348), 6);
    EXPECT_EQ(canvas.ReadPixel(620, 321), 0);
    EXPECT_EQ(canvas.ReadPixel(639, 348), 4);
    EXPECT_EQ(TemporariesInUse(*run.ctx), 0);

    testing::TestRun refused;
    EXPECT_EQ(RunText(refused, "SetMode 8\nFloodFillTiled 4 \"\"\n"), kExitAfterReport);
    EXPECT_EQ(refused.platform->stdout_bytes,
              "\r\nIllegal function call in module VORNIK   at address 0000:0002\r\n");
}

TEST(OpScriptTest, ViewportsAndWindowsFromAScript) {
    testing::TestRun run;
    EXPECT_EQ(RunText(run,
                      "SetMode 7\n"
                      "SetViewport 100 50 199 149 1 14\n"
                      "SetWindow 0 0 1 1\n"
                      "RunTurtle \"c2 r0\"\n"  // the pen at the viewport's centre
                      "SetFirstPoint 0 0\n"
                      "PlotPoint\n"  // the window's origin, bottom left: (100, 149)
                      // The turtle works in pixels, its absolute M ignores the origin and
                      // its strokes stop at the viewport: x 190 to 199 of row 60.
                      "RunTurtle \"c4 bm190,60 r20\"\n"
                      "SetWindow\n"
                      "SetFirstPoint 2 3\n"
                      "PlotPoint\n"  // from the origin: (102, 53)
                      "SetViewport\n"
                      "SetFirstPoint 2 3\n"
                      "PlotPoint\n"
                      "SetWindow 0 0 0 1\n"),
              kExitAfterReport);
    EXPECT_EQ(run.platform->stdout_bytes,
              "\r\nIllegal function call in module VORNIK   at address 0000:000E\r\n");
    const Canvas& canvas = run.platform->final_canvas;
    EXPECT_EQ(canvas.ReadPixel(99, 49), 14);
    EXPECT_EQ(canvas.ReadPixel(200, 150), 14);
    EXPECT_EQ(canvas.ReadPixel(101, 51), 1);
    EXPECT_EQ(canvas.ReadPixel(150, 100), 2);
    EXPECT_EQ(canvas.ReadPixel(100, 149), 15);
    EXPECT_EQ(canvas.ReadPixel(190, 60), 4);
    EXPECT_EQ(canvas.ReadPixel(199, 60), 4);
    EXPECT_EQ(canvas.ReadPixel(200, 60), 14);  // the frame is outside the viewport
    EXPECT_EQ(canvas.ReadPixel(189, 60), 1);
    EXPECT_EQ(canvas.ReadPixel(102, 53), 15);
    EXPECT_EQ(canvas.ReadPixel(2, 3), 15);
}

TEST(OpScriptTest, ScriptsThatJustFitTheVariableAreaRunWithTheLongestLiteral) {
    // The parser's check of the variable area agrees with the run's layout: 960 string
    // variables fill it; a literal of 32767 bytes is copied into the arena.
    std::string text;
    for (int i = 0; i < 960; ++i) {
        text += "Assign S" + std::to_string(i) + " \"\"\n";
    }
    text += "Assign S0 \"" + std::string(32767, 'x') + "\"\n";
    testing::TestRun run;
    EXPECT_EQ(RunText(run, text), kExitNormal);
    EXPECT_EQ(run.platform->stdout_bytes, "");
}

// Counts the canvas pixels of each colour.
std::array<int, 16> ColourCounts(const Canvas& canvas) {
    std::array<int, 16> counts{};
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            ++counts[canvas.ReadPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y))];
        }
    }
    return counts;
}

// A radius whose nearest single is zero draws the centre; one whose nearest single is
// infinite is the circle's own "Overflow", as is the same single read through "=".
TEST(OpScriptTest, RealsAtTheEdgeOfSinglePrecisionMeetTheOperationsRules) {
    const std::string start = "SetMode 7\nSetFirstPoint 100 100\n";
    struct Case {
        std::string script;
        int status;
        std::string report;
    } cases[] = {
        {start + "DrawCircle 1e-46 3\nEndProgram\n", kExitNormal, ""},
        {start + "DrawCircle 1e39 3\nEndProgram\n", kExitAfterReport,
         "\r\nOverflow in module VORNIK   at address 0000:0003\r\n"},
        {start + "AssignSingle F 1e39\nRunTurtle \"U=\" + ref(F)\nEndProgram\n", kExitAfterReport,
         "\r\nOverflow in module VORNIK   at address 0000:0004\r\n"},
    };
    for (const Case& c : cases) {
        testing::TestRun run;
        EXPECT_EQ(RunText(run, c.script), c.status) << c.script;
        EXPECT_EQ(run.platform->stdout_bytes, c.report) << c.script;
    }
    testing::TestRun run;
    ASSERT_EQ(RunText(run, cases[0].script), kExitNormal);
    std::array<int, 16> expected{};
    expected[0] = 320 * 200 - 1;
    expected[3] = 1;
    EXPECT_EQ(ColourCounts(run.platform->final_canvas), expected);
    EXPECT_EQ(run.platform->final_canvas.ReadPixel(100, 100), 3);
}

// Long literals run in place, and the references in them (to G at 0100h, the first
// variable) are read and checked as in any other string.
TEST(OpScriptTest, LongLiteralsAndTheReferencesInThem) {
    const std::string blanks(5000, ' ');
    std::string r0_2046;  // 4092 bytes
    for (int i = 0; i < 2046; ++i) {
        r0_2046 += "R0";
    }
    struct Case {
        std::string script;
        int status;
        std::string report;  // "" for none
        int white_pixels;    // colour 15: the turtle's strokes from the centre (160, 100)
    } cases[] = {
        // R0 2046 times: one pixel, at the centre, where the mode leaves the pen.
        {"Assign A \"" + r0_2046 + "\"\nRunTurtle A\n", kExitNormal, "", 1},
        {"RunTurtle \"" + r0_2046 + "\"\n", kExitNormal, "", 1},
        {"Assign A \"" + std::string(2200, ' ') + "R3\"\nAssign B \"" + std::string(2200, ' ') +
             "D3\"\nRunTurtle A + B\n",
         kExitNormal, "", 7},
        {"RunTurtle \"" + blanks + "X\\x03\\x00\\x01\"\n", kExitNormal, "", 5},
        {"RunTurtle \"" + blanks + "X\\x03\\x02\\x01\"\n", kExitAfterReport,
         "Illegal function call", 0},
        {"RunTurtle \"" + blanks + "U=\\x03\\x00\\x01\"\n", kExitAfterReport, "Type mismatch", 0},
        {"PlayMelody \"" + blanks + "X\\x03\\x00\\x01\"\n", kExitAfterReport,
         "Illegal function call", 0},  // "R4" is no melody
    };
    for (const Case& c : cases) {
        testing::TestRun run;
        const std::string text = "SetMode 7\nAssign G \"R4\"\n" + c.script;
        EXPECT_EQ(RunText(run, text), c.status) << c.script.substr(0, 60);
        EXPECT_NE(run.platform->stdout_bytes.find(c.report), std::string::npos)
            << run.platform->stdout_bytes;
        EXPECT_EQ(c.report.empty(), run.platform->stdout_bytes.empty());
        EXPECT_EQ(ColourCounts(run.platform->final_canvas)[15], c.white_pixels)
            << c.script.substr(0, 60);
        if (c.white_pixels == 1) {
            EXPECT_EQ(run.platform->final_canvas.ReadPixel(160, 100), 15);
        }
    }
}

// In a script of numbered steps, as the scene's, every call has a place of its own: a glyph
// call's reference, join and turtle run are the next three calls of its step, and the notice
// names the step.
TEST(OpScriptTest, SteppedScriptsPlaceEachCallByStepAndNumber) {
    const std::string glyph_call =
        "Assign G \"u1\"\nSetFirstPoint 1 1\nRunTurtle \"m1,1 X\" + ref(G)\nEndProgram\n";
    const std::string long_join = "Assign G \"" + std::string(20000, 'u') + "\"\nRunTurtle \"" +
                                  std::string(20000, 'd') + "\" + G\nEndProgram\n";
    struct Case {
        std::string script;
        std::vector<std::uint8_t> operations_per_step;
        std::uint16_t last_step;
        int status;
        std::string report;
        std::string notice;
    } cases[] = {
        // The turtle in text mode: step 2 is SetFirstPoint (1), MakeSubstringRef (2),
        // Concatenate (3) and RunTurtle (4).
        {glyph_call,
         {1, 2, 1},
         3,
         kExitAfterReport,
         "\r\nIllegal function call in module VORNIK   at address 0002:0004\r\n",
         "vornik: scene step 2: Illegal function call (RunTurtle: " + std::string(kTextModeReason) +
             ")"},
        {glyph_call, {1, 2, 1}, 1, kExitNormal, "", ""},  // step 1 alone
        // The join of 40000 bytes, the first call of step 2.
        {long_join,
         {1, 1, 1},
         3,
         kExitAfterReport,
         "\r\nIllegal function call in module VORNIK   at address 0002:0001\r\n",
         "vornik: scene step 2: Illegal function call (Concatenate: the joined string of 40000 "
         "bytes is longer than 32767)"},
    };
    for (const Case& c : cases) {
        ParseResult parsed = ParseScript(c.script);
        ASSERT_TRUE(parsed.script) << parsed.error;
        testing::TestRun run;
        EXPECT_EQ(StartProgram(*run.ctx,
                               [&](Context& ctx) {
                                   RunSteppedScript(ctx, *parsed.script, c.operations_per_step,
                                                    c.last_step);
                               }),
                  c.status);
        EXPECT_EQ(run.platform->stdout_bytes, c.report);
        if (!c.notice.empty()) {
            EXPECT_EQ(ErrorNoticeLine(run.ctx->run, ErrorNoticeSource{.program = "vornik"}),
                      c.notice);
        }
    }
}

}  // namespace
}  // namespace vornik::render
