// The parser alone: this test links no context, platform or core library.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>

#include "script/op_script.hpp"

namespace vornik::render {
namespace {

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
        {"DrawCircle 1e 1\n", 1},
        {"SetArcStart -\n", 1},
        {"SetAspect .\n", 1},
        {"Assign A \"open\n", 1},
        {"Assign A \"\\q\"\n", 1},               // unknown escape
        {"Assign A \"x\"\nAssignInt A 3\n", 2},  // string and number
        {"AssignInt N 1\nRunTurtle N\n", 2},
        {"RunTurtle ref(A\n", 1},
        {"RunTurtle \"a\" +\n", 1},
        {"WaitForKey 2147483648\n", 1},
        {"PlotPoint\nAssign 9x \"\"\n", 2},
        {"FloodFillTiled 4\n", 1},                    // no tile
        {"FloodFillTiled \"\\xFF\" 4\n", 1},          // the border comes first
        {"FloodFillTiled 4 \"a\" \"b\" \"c\"\n", 1},  // a third string
        {"SetViewport 1 2 3\n", 1},                   // three corner values
        {"SetViewport 1 2 3 4 5 6 7\n", 1},           // a third colour
        {"SetViewport 1 2 3 4 x\n", 1},
        {"SetViewport 1 2 3 4 Screen 5\n", 1},  // Screen comes last
        {"SetViewport 1 2 3 4 screen\n", 1},    // spelt as shown
        {"SetViewport 1 2 3 40000\n", 1},
        {"SetWindow 0 0 1\n", 1},
        {"SetWindow 0 0 1 1 Screen Screen\n", 1},
        {"SetWindow 0 0 1 inf\n", 1},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseScript(c.text);
        EXPECT_FALSE(result.script.has_value()) << c.text;
        EXPECT_EQ(result.error_line, c.line) << c.text << ": " << result.error;
        EXPECT_FALSE(result.error.empty());
    }
}

// The operation table that the page's editor offers: every entry's argument list, filled
// in, is a line the parser reads as that operation, with nothing missing or left over.
TEST(OpScriptTest, TheOperationTableDescribesWhatTheParserReads) {
    ASSERT_FALSE(OperationSyntaxes().empty());
    for (const OperationSyntax& syntax : OperationSyntaxes()) {
        std::string line(syntax.name);
        for (const std::string_view argument : syntax.arguments) {
            if (argument.empty()) {
                continue;
            }
            if (argument == "Name") {
                line += syntax.kind == OpKind::AssignInt      ? " N"
                        : syntax.kind == OpKind::AssignSingle ? " R"
                                                              : " S";
            } else if (argument == "[Screen]") {
                line += " Screen";
            } else if (argument.find("string") != std::string_view::npos || argument == "tile" ||
                       argument == "[background]") {
                line += " \"ab\"";
            } else {
                line += " 1";
            }
        }
        const ParseResult full = ParseScript(line);
        ASSERT_TRUE(full.script.has_value()) << line << ": " << full.error;
        ASSERT_EQ(full.script->operations.size(), 1u) << line;
        EXPECT_EQ(full.script->operations[0].kind, syntax.kind) << line;
        EXPECT_EQ(OperationName(syntax.kind), syntax.name);
        EXPECT_FALSE(ParseScript(line + " 1").script.has_value()) << line << " takes more";
    }
    // A message names the argument as the table does.
    EXPECT_EQ(ParseScript("DrawLine 14 0").error, "missing form");
}

// What each message says, line by line: the text that is wrong, quoted, and what to write
// instead where that is clear.
TEST(OpScriptTest, MessagesSayWhatToFix) {
    struct Case {
        std::string_view line;
        std::string_view message;
    } cases[] = {
        {"DrawLine 14 -1 1 5", "unexpected text '5' after the arguments of DrawLine"},
        {"SetFirstPoint 1 2 3 4", "unexpected text '3 4' after the arguments of SetFirstPoint"},
        {"SetMode 7, 1",
         "unexpected text '1' after the arguments of SetMode (an optional-argument list has no "
         "blanks: 7,1 and not 7, 1)"},
        {"Assign A \"X\" + REF(S)", "unknown function 'REF(' (did you mean ref(?)"},
        {"Assign A \"X\" + Len(S)", "unknown function 'Len('"},
        {"drawline 14 -1 1", "unknown operation 'drawline' (did you mean DrawLine?)"},
        {"SetColor 4", "unknown operation 'SetColor' (did you mean SetColour?)"},
        {"FloodFil 4 4", "unknown operation 'FloodFil' (did you mean FloodFill?)"},
        {"Circle 10 4", "unknown operation 'Circle'"},
        {"PlayMelody 5",
         "a string is expected (a literal in double quotes, a variable, or ref()), not '5'"},
        {"RunTurtle",
         "a string is expected (a literal in double quotes, a variable, or ref()) at the end "
         "of the line"},
        {"Assign A \"x\" + 'y'",
         "a string is expected (a literal in double quotes, a variable, or ref()), not "
         "''y''"},
        {"Assign 9x \"\"", "expected a variable name"},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseScript(c.line);
        EXPECT_FALSE(result.script.has_value()) << c.line;
        EXPECT_EQ(result.error, c.message) << c.line;
    }
}

// A # after the arguments begins a comment, as at the start of a line; inside a string
// literal it is a character.
TEST(OpScriptTest, CommentsAfterTheArguments) {
    const ParseResult result = ParseScript(
        "SetMode 7 # graphics\nSetColour ,1\t# blue\nPlayMelody \"#\" # a sharp\n"
        "FloodFillTiled 4 \"a\" # no background\n");
    ASSERT_TRUE(result.script) << result.error_line << ": " << result.error;
    ASSERT_EQ(result.script->operations.size(), 4u);
    const Script& script = *result.script;
    const ArgumentReader::Terms tune = ArgumentReader(script, script.operations[2]).Expression();
    ASSERT_EQ(tune.size(), 1u);
    EXPECT_EQ(script.Literal(tune[0].index()), "#");
    ArgumentReader fill(script, script.operations[3]);
    fill.Int16();
    fill.Expression();
    EXPECT_TRUE(fill.Expression().empty());
}

// A ref() of a variable that no operation assigns runs the empty text: a warning with the
// line of its first reference; a variable assigned anywhere (a number too) gives none.
TEST(OpScriptTest, AReferenceToAVariableNeverAssignedIsAWarning) {
    const ParseResult result = ParseScript(
        "PlayMelody \"X\" + ref(Nope)\nRunTurtle \"X\" + ref(Nope)\n"
        "RunTurtle \"X\" + ref(Later)\nAssign Later \"u4\"\n"
        "AssignInt N 4\nRunTurtle \"u=\" + ref(N)\nRunTurtle \"X\" + ref(Gone)\n");
    ASSERT_TRUE(result.script) << result.error;
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0].line, 1u);
    EXPECT_EQ(result.warnings[0].message,
              "ref(Nope) names a variable that the script never assigns (its text is empty)");
    EXPECT_EQ(result.warnings[1].line, 7u);
    EXPECT_EQ(result.warnings[1].message,
              "ref(Gone) names a variable that the script never assigns (its text is empty)");
}

TEST(OpScriptTest, ArgumentForms) {
    const ParseResult result = ParseScript(
        "SetMode 7\n"
        "SetMode ,1\n"
        "SetMode 7,,0\n"
        "SetColour ,,,,,9,,\n"
        "SetColour -\n"
        "SetAspect -0.0\n"
        "DrawCircle +2.5e1 -1\n"
        "Assign A \"a\\\"\\\\\\x41\\x7f b\" + A + ref(N)\n"
        "AssignInt N -32768\n"
        "WaitForKey -2147483648\n");
    ASSERT_TRUE(result.script) << result.error;
    const Script& script = *result.script;
    const auto args = [&](std::size_t i) { return ArgumentReader(script, script.operations[i]); };
    using List = std::vector<std::optional<std::uint16_t>>;
    EXPECT_EQ(args(0).List(), (List{7}));
    EXPECT_EQ(args(1).List(), (List{std::nullopt, 1}));
    EXPECT_EQ(args(2).List(), (List{7, std::nullopt, 0}));
    EXPECT_EQ(args(3).List(), (List{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, 9, std::nullopt, std::nullopt}));
    // Left-out values in a row take one word: the count, the gap of 5, 9, the gap of 2.
    EXPECT_EQ(script.operations[4].args - script.operations[3].args, 4u);
    EXPECT_TRUE(args(4).List().empty());
    EXPECT_TRUE(std::signbit(args(5).Real()));
    ArgumentReader circle = args(6);
    EXPECT_EQ(circle.Real(), 25.0f);
    EXPECT_EQ(circle.Int16(), -1);
    ArgumentReader assign = args(7);
    EXPECT_EQ(assign.Variable(), 0u);
    const ArgumentReader::Terms terms = assign.Expression();
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(script.Literal(terms[0].index()), "a\"\\A\x7f b");
    EXPECT_EQ(terms[1].kind(), Term::Kind::Variable);
    EXPECT_EQ(terms[2].kind(), Term::Kind::Reference);
    EXPECT_EQ(terms[2].index(), 1u);
    // The empty literal takes no room in the literals: a kind of its own.
    const ParseResult empty = ParseScript("PlayMelody \"\" + \"a\"\n");
    ASSERT_TRUE(empty.script) << empty.error;
    const ArgumentReader::Terms tune =
        ArgumentReader(*empty.script, empty.script->operations[0]).Expression();
    EXPECT_EQ(tune[0].kind(), Term::Kind::EmptyLiteral);
    EXPECT_EQ(empty.script->LiteralCount(), 1u);
    ArgumentReader assign_int = args(8);
    EXPECT_EQ(assign_int.Variable(), 1u);
    EXPECT_EQ(assign_int.Int16(), -32768);
    EXPECT_EQ(args(9).Int32(), INT32_MIN);
    // Variables in order of first mention; N is a number although ref() came first.
    ASSERT_EQ(result.script->variables.size(), 2u);
    EXPECT_EQ(result.script->variables[0].name, "A");
    EXPECT_EQ(result.script->variables[1].name, "N");
    EXPECT_EQ(result.script->variables[1].kind, VarKind::Integer);
}

// A real becomes the nearest single, also when that is infinite or zero: the operation
// applies its own rules to it.
TEST(OpScriptTest, RealsAtTheEdgeOfSinglePrecision) {
    struct Case {
        const char* text;
        std::uint32_t bits;
    } cases[] = {
        {"1e39", 0x7F800000},                    // +inf
        {"-1e39", 0xFF800000},                   // -inf
        {"100000e34", 0x7F800000},               // 1e39 written with integer digits
        {"0.00001e44", 0x7F800000},              // and with a fraction
        {"1e99999999999999999999", 0x7F800000},  // an exponent beyond any range
        {"3.4028235677973366e38", 0x7F7FFFFF},   // just below the half-way point: the largest
        {"3.4028235677973367e38", 0x7F800000},   // just above it
        {"1e-46", 0x00000000},                   // +0
        {"-1e-46", 0x80000000},                  // -0
        {"0.1e-45", 0x00000000},
        {"1e-99999999999999999999", 0x00000000},
        {"7e-46", 0x00000000},    // below half the smallest denormal, 7.006e-46
        {"7.1e-46", 0x00000001},  // above it: the smallest denormal
        {"0.0001e42", 0x7E967699},
        // Whole numbers: exact up to 2^24, the nearest even single beyond.
        {"-0", 0x80000000},
        {"+0000030", 0x41F00000},
        {"-9999999", 0xCB18967F},
        {"12345678", 0x4B3C614E},
        {"16777217", 0x4B800000},  // 2^24 + 1, half-way: to 2^24
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseScript(std::string("AssignSingle F ") + c.text + "\n");
        ASSERT_TRUE(result.script) << c.text << ": " << result.error;
        ArgumentReader args(*result.script, result.script->operations[0]);
        args.Variable();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(args.Real()), c.bits) << c.text;
    }
}

TEST(OpScriptTest, TiledFillTakesABorderATileAndMaybeABackground) {
    const ParseResult result = ParseScript(
        "FloodFillTiled -1 \"\\x0F\" + T\n"
        "FloodFillTiled 4 T \"\\x00\"+\"\\x00\"\n"
        "Assign T \"a\"\n");
    ASSERT_TRUE(result.script) << result.error;
    const Script& script = *result.script;
    EXPECT_EQ(script.operations[0].kind, OpKind::FloodFillTiled);
    ArgumentReader first(script, script.operations[0]);
    EXPECT_EQ(first.Int16(), -1);
    const ArgumentReader::Terms tile = first.Expression();
    ASSERT_EQ(tile.size(), 2u);
    EXPECT_EQ(script.Literal(tile[0].index()), "\x0F");
    EXPECT_TRUE(first.Expression().empty());
    ArgumentReader second(script, script.operations[1]);
    EXPECT_EQ(second.Int16(), 4);
    const ArgumentReader::Terms second_tile = second.Expression();
    ASSERT_EQ(second_tile.size(), 1u);
    EXPECT_EQ(second_tile[0].kind(), Term::Kind::Variable);
    const ArgumentReader::Terms background = second.Expression();
    ASSERT_EQ(background.size(), 2u);
    EXPECT_EQ(script.Literal(background[0].index()), std::string(1, '\0'));
    EXPECT_EQ(script.Literal(background[1].index()), std::string(1, '\0'));
    EXPECT_EQ(script.LiteralCount(), 4u);  // "\x0F", "\x00" twice, "a"
}

TEST(OpScriptTest, ViewportAndWindowForms) {
    const ParseResult result = ParseScript(
        "SetViewport\n"
        "SetViewport 10 20 -30 40\n"
        "SetViewport 10 20 30 40 -1\n"
        "SetViewport 10 20 30 40 - 14 Screen\n"
        "SetViewport 10 20 30 40 Screen\n"
        "SetWindow\n"
        "SetWindow -1.5 0 2e1 +1\n"
        "SetWindow 0 0 1 1 Screen\n");
    ASSERT_TRUE(result.script) << result.error;
    const Script& script = *result.script;
    using Colour = std::optional<std::int16_t>;
    struct Viewport {
        bool corners_given = false;
        std::array<std::int16_t, 4> corners{};
        Colour fill{};
        Colour border{};
        bool screen_form = false;
        bool operator==(const Viewport&) const = default;
    };
    const auto viewport = [&](std::size_t i) {
        const Operation& op = script.operations[i];
        EXPECT_EQ(op.kind, OpKind::SetViewport);
        ArgumentReader args(script, op);
        Viewport v;
        v.corners_given = args.Flag();
        if (v.corners_given) {
            for (std::int16_t& corner : v.corners) {
                corner = args.Int16();
            }
            v.fill = args.OptionalInt16();
            v.border = args.OptionalInt16();
            v.screen_form = args.Flag();
        }
        return v;
    };
    EXPECT_EQ(viewport(0), Viewport{});
    EXPECT_EQ(viewport(1), (Viewport{true, {10, 20, -30, 40}, {}, {}, false}));
    EXPECT_EQ(viewport(2), (Viewport{true, {10, 20, 30, 40}, Colour(-1), {}, false}));
    EXPECT_EQ(viewport(3), (Viewport{true, {10, 20, 30, 40}, {}, Colour(14), true}));
    EXPECT_EQ(viewport(4), (Viewport{true, {10, 20, 30, 40}, {}, {}, true}));
    struct Window {
        bool corners_given = false;
        std::array<float, 4> corners{};
        bool screen_form = false;
        bool operator==(const Window&) const = default;
    };
    const auto window = [&](std::size_t i) {
        const Operation& op = script.operations[i];
        EXPECT_EQ(op.kind, OpKind::SetWindow);
        ArgumentReader args(script, op);
        Window w;
        w.corners_given = args.Flag();
        if (w.corners_given) {
            for (float& corner : w.corners) {
                corner = args.Real();
            }
            w.screen_form = args.Flag();
        }
        return w;
    };
    EXPECT_EQ(window(5), Window{});
    EXPECT_EQ(window(6), (Window{true, {-1.5f, 0.0f, 20.0f, 1.0f}, false}));
    EXPECT_EQ(window(7), (Window{true, {0.0f, 0.0f, 1.0f, 1.0f}, true}));
    EXPECT_EQ(OperationName(OpKind::SetViewport), "SetViewport");
    EXPECT_EQ(OperationName(OpKind::SetWindow), "SetWindow");
}

// `count` lines that each mention a new variable: strings through Assign, numbers through
// AssignInt.
std::string Variables(int strings, int integers) {
    std::string text;
    for (int i = 0; i < strings; ++i) {
        text += "Assign S" + std::to_string(i) + " \"\"\n";
    }
    for (int i = 0; i < integers; ++i) {
        text += "AssignInt N" + std::to_string(i) + " 1\n";
    }
    return text;
}

std::string Literal(std::size_t length, char c = 'x') {
    return "PlayMelody \"" + std::string(length, c) + "\"\n";
}

TEST(OpScriptTest, VariablesMustFitTheDataAreaAndLiteralsTheLongestString) {
    // The variable area 0100h..0FFFh holds 3840 bytes: a string's descriptor takes 4, an
    // integer 2. Literals are constant data outside it: any number of them, each up to the
    // longest string, 32767 bytes.
    struct Case {
        std::string text;
        bool fits;
        std::uint32_t error_line;
    } cases[] = {
        {Variables(960, 0), true, 0},
        {Variables(961, 0), false, 961},  // the line that adds the 961st
        {Variables(0, 1920), true, 0},
        {Variables(959, 2), true, 0},
        {Variables(959, 3), false, 962},
        // More variables than could ever fit (1920 integers fill the area) end the reading at
        // the first one too many, before a fault further on.
        {Variables(0, 1921) + "Frobnicate\n", false, 1921},
        {Variables(961, 960) + "Frobnicate\n", false, 961},
        {Literal(4092), true, 0},
        {Literal(2200) + Literal(2200, 'y'), true, 0},
        {Literal(32767) + Literal(32767, 'y') + Literal(32767, 'z'), true, 0},
        {Literal(32768), false, 1},  // beyond the longest string
        {"SetMode 7\n" + Literal(2) + Literal(32768, 'y'), false, 3},
        // A background tile's literal is checked like any other.
        {"FloodFillTiled 1 \"ab\" \"" + std::string(32768, 'y') + "\"\n", false, 1},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseScript(c.text);
        EXPECT_EQ(result.script.has_value(), c.fits)
            << c.text.substr(0, 40) << ": " << result.error;
        EXPECT_EQ(result.error_line, c.error_line) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace vornik::render
