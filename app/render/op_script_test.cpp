/*
 * Checks the script parser on its own, then scripts that are parsed and run. The parser tests look
 * at the ParseResult: the error and its line for bad text, the operations and variables for good
 * text. The run tests pass the parsed script to RunScript inside StartProgram and read the exit
 * code, standard output or canvas of the test platform.
 */
#include "app/render/op_script.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/lifecycle.hpp"
#include "testing.hpp"

namespace vornik::render {
namespace {

// Lines are counted from 1, with comments and blank lines included, which is why the second case
// expects 4. Several numbers lie just past a limit: 32768 is one more than a signed 16-bit value
// holds, 65536 one more than an unsigned one, 2147483648 one more than a signed 32-bit one, and
// 1e39 is beyond the range of a float.
TEST(OpScriptTest, ScriptErrorsNameTheirLine) {
    struct Case {
        std::string text;
        std::uint32_t line;
    } cases[] = {
        {"SetMode 7\nFrobnicate\n", 2},
        {"# comment\n\n   \nSetFirstPoint 1\n", 4},  // missing y
        {"SetFirstPoint 1 32768\n", 1},              // beyond 16 bits
        {"SetFirstPoint 1 2 3\n", 1},                // extra text
        {"ClearScreen one\n", 1},
        {"SetMode 65536\n", 1},
        {"SetColour 1,x\n", 1},
        {"DrawCircle inf 1\n", 1},
        {"DrawCircle 1e39 1\n", 1},
        {"SetAspect .\n", 1},
        {"Assign A \"open\n", 1},
        {"Assign A \"\\q\"\n", 1},               // unknown escape
        {"Assign A \"x\"\nAssignInt A 3\n", 2},  // string and number
        {"AssignInt N 1\nRunTurtle N\n", 2},
        {"RunTurtle ref(A\n", 1},
        {"RunTurtle \"a\" +\n", 1},
        {"WaitForKey 2147483648\n", 1},
        {"PlotPoint\nAssign 9x \"\"\n", 2},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseScript(c.text);
        EXPECT_FALSE(result.script.has_value()) << c.text;
        EXPECT_EQ(result.error_line, c.line) << c.text << ": " << result.error;
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(OpScriptTest, ArgumentForms) {
    const ParseResult result = ParseScript(
        "SetMode 7\n"
        "SetMode ,1\n"
        "SetMode 7,,0\n"
        "SetColour -\n"
        "SetAspect -0.0\n"
        "DrawCircle +2.5e1 -1\n"
        "Assign A \"a\\\"\\\\\\x41\\x7f b\" + A + ref(N)\n"
        "AssignInt N -32768\n"
        "WaitForKey -2147483648\n");
    // An ASSERT, because the next line dereferences the script and must not be reached without
    // one.
    ASSERT_TRUE(result.script) << result.error;
    const std::vector<Operation>& ops = result.script->operations;
    using List = std::vector<std::optional<std::uint16_t>>;
    EXPECT_EQ(ops[0].list, (List{7}));
    // A gap between commas keeps its place as an empty entry, so ",1" gives two entries and "7,,0"
    // three, while a lone "-" gives an empty list.
    EXPECT_EQ(ops[1].list, (List{std::nullopt, 1}));
    EXPECT_EQ(ops[2].list, (List{7, std::nullopt, 0}));
    EXPECT_TRUE(ops[3].list.empty());
    // The sign bit is tested because -0.0 == 0.0 is true and a comparison would not notice a lost
    // sign.
    EXPECT_TRUE(std::signbit(ops[4].real));
    EXPECT_EQ(ops[5].real, 25.0f);
    EXPECT_EQ(ops[5].ints[0], -1);
    ASSERT_EQ(ops[6].terms.size(), 3u);
    // The script's escapes \", \\, \x41 and \x7f become a quote, a backslash, the letter A and the
    // byte 0x7f.
    EXPECT_EQ(ops[6].terms[0].text, "a\"\\A\x7f b");
    EXPECT_EQ(ops[6].terms[2].kind, Term::Kind::Reference);
    EXPECT_EQ(ops[7].ints[0], -32768);
    EXPECT_EQ(ops[8].ints[0], INT32_MIN);
    // Variables in order of first mention; N is a number although ref() came first.
    ASSERT_EQ(result.script->variables.size(), 2u);
    EXPECT_EQ(result.script->variables[0].name, "A");
    EXPECT_EQ(result.script->variables[1].name, "N");
    EXPECT_EQ(result.script->variables[1].kind, VarKind::Integer);
}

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

// The turtle moves blank from (10,10) to (20,20), then the text reached through G sets colour 4
// and draws two pixels right, to (22,20). The point (15,15) is on the path of the blank move, so
// it would be coloured if that move drew.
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

}  // namespace
}  // namespace vornik::render
