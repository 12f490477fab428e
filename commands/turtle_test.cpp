/*
 * Runs command strings through RunTurtle on a real context and compares the pen, its fractions,
 * the settings and the painted pixels with worked-out values. The fixture puts the pen at (100,
 * 100) in colour 7 before each test, and its Turtle helper turns a raised error into a code, 0
 * meaning none. Settings outlast a call, so a test that runs several strings has to allow for what
 * the earlier ones left. Other tests cover sub-string calls, compaction of the string storage and
 * random input. Several strings name variables by raw handle bytes and so depend on the order of
 * declaration.
 */
#include "commands/turtle.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "commands/scanner.hpp"
#include "raster/drawing.hpp"
#include "raster/viewport.hpp"
#include "raster_fixture.hpp"
#include "scene/scene_script.hpp"
#include "scene_fixture.hpp"

namespace vornik {
namespace {

using vornik::testing::RaisedCode;

using PixelMap = std::map<std::pair<int, int>, int>;

// Adds a known pen to the graphics fixture, and helpers that read the result back as values gtest
// can compare and print.
class TurtleTest : public testing::GraphicsTest {
  protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        Place(100, 100, 7);
    }
    // Writes the pen straight into the drawing state. Scale, rotation and the canvas stay as they
    // are, so a test that reuses the run resets those itself.
    void Place(std::int16_t x, std::int16_t y, std::uint8_t colour) {
        ctx().drawing.last_point = Point16{x, y};
        ctx().drawing.last_point_fraction_x = 128;
        ctx().drawing.last_point_fraction_y = 128;
        ctx().drawing.plot_colour = colour;
    }
    StringValue Literal(std::string_view text) { return *MakeLiteral(ctx(), text); }
    // The literal is made outside the lambda, so the code returned comes from RunTurtle alone.
    int Turtle(std::string_view text) {
        const StringValue value = Literal(text);
        return RaisedCode([&] { RunTurtle(ctx(), value); });
    }
    // Every pixel that is not 0, as (x, y) -> colour.
    PixelMap Painted() const {
        PixelMap painted;
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) {
                if (const int c = run_.ctx->canvas.ReadPixel(x, y); c != 0) {
                    painted[{x, y}] = c;
                }
            }
        }
        return painted;
    }
    Point16 Pen() const { return run_.ctx->drawing.last_point; }
    std::pair<int, int> Fractions() const {
        return {run_.ctx->drawing.last_point_fraction_x, run_.ctx->drawing.last_point_fraction_y};
    }
    // The star's non-zero pixels placed at (x, y).
    static PixelMap StarAt(int x, int y) {
        // Colour-0 cells are left out because Painted cannot tell a stroke in colour 0 from an
        // untouched pixel; with them the two maps would never match.
        PixelMap placed;
        for (const testing::GlyphCell& cell : testing::kLargeStarCells) {
            if (cell.colour != 0) {
                placed[{x + cell.dx, y + cell.dy}] = cell.colour;
            }
        }
        return placed;
    }
};

TEST_F(TurtleTest, LargeStarPlacedFromTheOrigin) {
    const VariableHandle glyph_a = *DeclareStringVariable(ctx());
    AssignString(ctx(), Literal(kLargeStarGlyph), glyph_a);
    // Puts the pen at the origin with plot colour 0, so the stroke that M draws to (7, 4) leaves
    // nothing for Painted to find.
    SetFirstPoint(ctx(), 0, 0);
    ResetPoint(ctx());
    const StringValue ref = MakeSubstringRef(ctx(), glyph_a, 3);
    RunTurtle(ctx(), Concatenate(ctx(), Literal("m7,4 X"), ref));
    EXPECT_EQ(Painted(), StarAt(7, 4));
    EXPECT_EQ(Pen(), (Point16{10, 3}));
    EXPECT_EQ(ctx().drawing.plot_colour, 0);
    // RunTurtle has released the joined string, and no operand of the join is left behind either.
    EXPECT_EQ(TemporariesInUse(ctx()), 0);
    EXPECT_EQ(StringText(ctx(), VariableValue(glyph_a)), kLargeStarGlyph);  // read in place
}

TEST_F(TurtleTest, PlacementLineIsDrawnInThePenColour) {
    // On a canvas of colour 5 the strokes in colour 0 become visible, which the test above cannot
    // show.
    for (int y = 0; y < kCanvasHeight; ++y) {
        ctx().canvas.HorizontalRun(0, y, kCanvasWidth, 5);
    }
    Place(0, 0, 0);
    const VariableHandle glyph_a = *DeclareStringVariable(ctx());
    AssignString(ctx(), Literal(kLargeStarGlyph), glyph_a);
    // The lengths are explicit because the handle holds a zero byte. After X come the type byte 3
    // and the handle, low byte first: 00 01 is 0100h, the first variable declared.
    EXPECT_EQ(Turtle(std::string("m7,4 X\x03", 7) + std::string{'\x00', '\x01'}), 0);
    EXPECT_EQ(ctx().canvas.ReadPixel(0, 0), 0);  // the black stroke from the pen
    EXPECT_EQ(ctx().canvas.ReadPixel(9, 3), 0);  // the star's own colour-0 strokes
    EXPECT_EQ(ctx().canvas.ReadPixel(10, 3), 0);
    EXPECT_EQ(ctx().canvas.ReadPixel(7, 4), 11);
    EXPECT_EQ(ctx().canvas.ReadPixel(0, 1), 5);
}

TEST_F(TurtleTest, SmallStar) {
    // Colour 0 at the start shows that the glyph sets its own colours; the last one, 9, is still
    // the plot colour afterwards.
    Place(50, 60, 0);
    EXPECT_EQ(Turtle(kSmallStarGlyph), 0);
    EXPECT_EQ(
        Painted(),
        (PixelMap{{{50, 60}, 11}, {{50, 59}, 9}, {{49, 60}, 9}, {{50, 61}, 9}, {{51, 60}, 9}}));
    EXPECT_EQ(Pen(), (Point16{51, 60}));
    EXPECT_EQ(ctx().drawing.plot_colour, 9);
}

// Strings run from (100, 100), fractions 128, pen colour 7.
TEST_F(TurtleTest, MovesFromTheCentre) {
    // An empty painted map means that the pixels are not compared, not that none are expected. In
    // TA90R10 the move is 10 x 0.83203125 = 8.3203125 pixels up, or -2130/256: whole part -9 and
    // remainder 174. Added to the fraction 128 that makes 302, which carries one, so y is 100 - 8
    // = 92 with fraction 46. S1U3 gives 3 / 4 = 0, a stroke of the start pixel alone.
    const struct {
        std::string text;
        Point16 pen;
        std::pair<int, int> fractions;
        PixelMap painted;
    } cases[] = {
        {"TA90R10", {100, 92}, {128, 46}, {}},
        {"TA90U10", {88, 100}, {123, 128}, {}},
        {"S1U3", {100, 100}, {128, 128}, {{{100, 100}, 7}}},
        {"S1U-3", {100, 100}, {128, 128}, {{{100, 100}, 7}}},
        {"S8U1", {100, 98}, {128, 128}, {{{100, 98}, 7}, {{100, 99}, 7}, {{100, 100}, 7}}},
        {"S4U1", {100, 99}, {128, 128}, {{{100, 99}, 7}, {{100, 100}, 7}}},
        {"NR5",
         {100, 100},
         {128, 128},
         {{{100, 100}, 7},
          {{101, 100}, 7},
          {{102, 100}, 7},
          {{103, 100}, 7},
          {{104, 100}, 7},
          {{105, 100}, 7}}},
        {"BM10,10", {10, 10}, {128, 128}, {}},
        {"M+5,-3", {105, 97}, {128, 128}, {}},
        {"BM5,-3", {5, -3}, {128, 128}, {}},
        {"C20U1", {100, 99}, {128, 128}, {{{100, 99}, 15}, {{100, 100}, 15}}},
        {"BE2H1", {101, 97}, {128, 128}, {{{101, 97}, 7}, {{102, 98}, 7}}},
        {"BF1G1", {100, 102}, {128, 128}, {{{101, 101}, 7}, {{100, 102}, 7}}},
        {"BL3D", {97, 101}, {128, 128}, {{{97, 100}, 7}, {{97, 101}, 7}}},
        {"A2R1", {99, 100}, {128, 128}, {{{99, 100}, 7}, {{100, 100}, 7}}},
        {"A256R1", {101, 100}, {128, 128}, {{{101, 100}, 7}, {{100, 100}, 7}}},
        {"B R5 N U1 R1",
         {106, 100},
         {128, 128},
         {{{105, 99}, 7}, {{105, 100}, 7}, {{106, 100}, 7}}},
    };
    for (const auto& c : cases) {
        // Each row gets a new run, since a scale or angle set by one row would change the next.
        // gtest calls SetUp once per test, so it is called by hand here.
        run_.ctx.reset();
        run_ = testing::TestRun{};
        SetUp();
        EXPECT_EQ(Turtle(c.text), 0) << c.text;
        EXPECT_EQ(Pen(), c.pen) << c.text;
        EXPECT_EQ(Fractions(), c.fractions) << c.text;
        if (!c.painted.empty()) {
            EXPECT_EQ(Painted(), c.painted) << c.text;
        }
    }
}

TEST_F(TurtleTest, StrokesIncludeBothEnds) {
    EXPECT_EQ(Turtle("TA90R10"), 0);
    PixelMap column;
    // Nine pixels: the pen's whole y ends at 92, and the fraction of 46 it keeps does not lengthen
    // the stroke.
    for (int y = 92; y <= 100; ++y) {
        column[{100, y}] = 7;
    }
    EXPECT_EQ(Painted(), column);
    Place(100, 100, 7);
    ctx().canvas.Clear();
    // A0 is needed because the 90 degrees from the first string still apply. N draws the stroke to
    // (105, 100) and leaves the pen at 100.
    EXPECT_EQ(Turtle("A0NR5"), 0);
    PixelMap row;
    for (int x = 100; x <= 105; ++x) {
        row[{x, 100}] = 7;
    }
    EXPECT_EQ(Painted(), row);
}

TEST_F(TurtleTest, RotationAccumulatesFractions) {
    // Each R1 at 90 degrees goes 0.83203125 up: 213 of 256, carried between moves.
    EXPECT_EQ(Turtle("TA90R1R1R1R1"), 0);
    // Each move is -213/256: whole part -1 and fraction 43 added to the y fraction, which
    // goes 171, 214, 1 (with a carry), 44: 100.5 - 3.328125 = 97 + 44/256.
    EXPECT_EQ(Pen(), (Point16{100, 97}));
    // The x fraction has not moved: the cosine of 90 degrees comes out as a tiny number, which
    // rounds to 0/256.
    EXPECT_EQ(Fractions(), (std::pair<int, int>{128, 44}));
    // An absolute move drops the collected fraction and puts the pen back at the pixel's centre.
    EXPECT_EQ(Turtle("M20,30"), 0);
    EXPECT_EQ(Fractions(), (std::pair<int, int>{128, 128}));
}

TEST_F(TurtleTest, TurnAnglesAndSettings) {
    EXPECT_EQ(Turtle("TA-90"), 0);
    // A copy, as the next call overwrites the settings. TA-90 is turned into 270 before any factor
    // is worked out, so the two can be compared exactly.
    const TurtleSettings minus90 = ctx().drawing.turtle;
    EXPECT_EQ(Turtle("TA270"), 0);
    EXPECT_EQ(ctx().drawing.turtle.cosine, minus90.cosine);
    EXPECT_EQ(ctx().drawing.turtle.x_into_y, minus90.x_into_y);
    EXPECT_EQ(ctx().drawing.turtle.y_into_x, minus90.y_into_x);
    EXPECT_FLOAT_EQ(minus90.x_into_y, 0.83203125f);
    EXPECT_TRUE(ctx().drawing.turtle.rotation_on);
    EXPECT_EQ(Turtle("TA360"), 0);
    // A full turn moves like no turn at all, but it still goes through the rotated path.
    EXPECT_TRUE(ctx().drawing.turtle.rotation_on);
    EXPECT_FLOAT_EQ(ctx().drawing.turtle.cosine, 1.0f);
    EXPECT_EQ(Turtle("S8"), 0);
    EXPECT_EQ(Turtle("ta0"), 0);
    EXPECT_EQ(ctx().drawing.turtle.scale, 8);  // settings persist between calls
}

TEST_F(TurtleTest, ColourCommands) {
    // Numbers beyond the palette are reduced, not refused: -1 gives 15, as 20 does in the table
    // above.
    EXPECT_EQ(Turtle("C-1"), 0);
    EXPECT_EQ(ctx().drawing.plot_colour, 15);
    EXPECT_EQ(Turtle("C4"), 0);
    EXPECT_EQ(Turtle("R1"), 0);  // a later call draws in the colour C left
    EXPECT_EQ(ctx().canvas.ReadPixel(101, 100), 4);
    // C changes plot_colour alone, so a point plotted after it still comes out in the foreground
    // colour.
    const std::uint8_t foreground = ctx().drawing.foreground_colour;
    SetFirstPoint(ctx(), 5, 5);
    PlotPoint(ctx());
    EXPECT_EQ(ctx().canvas.ReadPixel(5, 5), foreground);
}

TEST_F(TurtleTest, MovesBeyondTheCanvasAreClipped) {
    // R10 runs from 315 to 325 and is cut at 319, the last column; D5 then lies wholly at x 325
    // and paints nothing.
    EXPECT_EQ(Turtle("BM315,10R10D5"), 0);
    PixelMap row;
    for (int x = 315; x <= 319; ++x) {
        row[{x, 10}] = 7;
    }
    EXPECT_EQ(Painted(), row);
    // Clipping affects the pixels, not the pen, which keeps its place outside the canvas.
    EXPECT_EQ(Pen(), (Point16{325, 15}));
}

TEST_F(TurtleTest, TheTurtleKeepsToPixelsInsideAViewportWithAWindow) {
    // The origin at (100, 50) and a window of 1 x 1 units: neither applies to the turtle.
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, std::nullopt, std::nullopt, false);
    SetWindow(ctx(), 0, 0, 1, 1, false);
    Place(100, 100, 7);
    // M120,60 is the canvas pixel (120, 60); the stroke to the right stops at x 199.
    EXPECT_EQ(Turtle("BM120,60 R100"), 0);
    PixelMap row;
    for (int x = 120; x <= 199; ++x) {
        row[{x, 60}] = 7;
    }
    EXPECT_EQ(Painted(), row);
    // The pen went on to 120 + 100 = 220, outside the viewport; the first P below depends on that.
    EXPECT_EQ(Pen(), (Point16{220, 60}));
    // P from a pen outside the viewport fills nothing; from inside it fills the viewport's
    // 100 x 100 pixels but for the 80 of the stroke, which are its border.
    EXPECT_EQ(Turtle("P4,7"), 0);
    EXPECT_EQ(Painted(), row);
    // The move is blank so that no stroke runs back into the viewport and divides it. Row 60 is
    // open from x 100 to 119, which lets the fill get round the stroke to the rows above it.
    EXPECT_EQ(Turtle("BM150,100 P4,7"), 0);
    EXPECT_EQ(CountColour(4), 100 * 100 - 80);
    EXPECT_EQ(CountColour(7), 80);
}

TEST_F(TurtleTest, PrefixesReachIntoSubStrings) {
    const VariableHandle v = *DeclareStringVariable(ctx());
    AssignString(ctx(), Literal("R5"), v);
    // B is given in the outer string and used up by the R5 inside the variable, since the flag
    // belongs to the context and not to a string.
    EXPECT_EQ(Turtle(std::string("BX\x03\x00\x01", 5)), 0);
    EXPECT_TRUE(Painted().empty());
    EXPECT_EQ(Pen(), (Point16{105, 100}));
    EXPECT_EQ(ctx().scanner.depth, 0);
    (void)v;
}

TEST_F(TurtleTest, IllegalCommands) {
    // The order matters: the integer gets handle 0100h and the string 0102h, and the strings below
    // spell these as bytes. The string's own text ends in a call to 0102h, itself, so running it
    // nests until the stack limit raises its error.
    const VariableHandle number = *DeclareIntegerVariable(ctx());
    const VariableHandle self = *DeclareStringVariable(ctx());
    AssignString(ctx(), Literal(std::string("R1X\x03\x02\x01", 6)), self);
    const struct {
        std::string text;
        int code;
    } cases[] = {
        {"S0", err::kIllegalFunctionCall},
        {"S256", err::kIllegalFunctionCall},
        {"S", err::kIllegalFunctionCall},
        {"SR", err::kIllegalFunctionCall},
        {"A", err::kIllegalFunctionCall},
        {"A4", err::kIllegalFunctionCall},
        {"A260", err::kIllegalFunctionCall},
        {"C", err::kIllegalFunctionCall},
        {"T", err::kIllegalFunctionCall},
        {"TB5", err::kIllegalFunctionCall},
        {"TA361", err::kIllegalFunctionCall},
        {"TA-361", err::kIllegalFunctionCall},
        {"M10", err::kIllegalFunctionCall},
        {"M", err::kIllegalFunctionCall},
        {"M1,", err::kIllegalFunctionCall},
        {"U1;;", err::kIllegalFunctionCall},
        {"X\x03", err::kIllegalFunctionCall},
        {std::string("X\x02\x00\x01", 4), err::kTypeMismatch},
        {std::string("X\x03\x00\x01", 4), err::kTypeMismatch},
        {std::string("X\x03\x02\x01", 4), err::kOutOfStackSpace},
    };
    // All rows share one run, so each call starts from whatever the error before it left behind.
    // PrintToString makes the control bytes readable in a failure message.
    for (const auto& c : cases) {
        EXPECT_EQ(Turtle(c.text), c.code) << ::testing::PrintToString(c.text);
    }
    (void)number;
}

TEST_F(TurtleTest, TextModeIsIllegalBeforeTheStringIsRead) {
    // A fresh run without the fixture's SetUp is still in text mode. The local ctx hides the
    // fixture's function of that name.
    testing::TestRun text_mode;
    Context& ctx = *text_mode.ctx;
    const StringValue joined = Concatenate(ctx, *MakeLiteral(ctx, "R1"), *MakeLiteral(ctx, "Q"));
    EXPECT_EQ(RaisedCode([&] { RunTurtle(ctx, joined); }), err::kIllegalFunctionCall);
    EXPECT_EQ(ctx.scanner.position, 0);  // never reached the scanner
    // The error comes before RunTurtle's release, so the joined string still belongs to whoever
    // cleans up after the error.
    EXPECT_TRUE(IsTemporary(ctx, joined));
}

TEST_F(TurtleTest, CompactsWhenTheFreeBlockIsSmall) {
    // 1002 + 32770 + 22772 bytes used, 800 left behind them.
    const StringValue gap = AllocateTemporary(ctx(), 1000);
    const StringValue big = AllocateTemporary(ctx(), 32767);
    AllocateTemporary(ctx(), 22770);
    // This leaves a hole of 1002 bytes in front of the other two strings. It does not count as
    // free capacity until compaction closes it.
    ReleaseIfTemporary(ctx(), gap);
    EXPECT_EQ(FreeBlockCapacity(ctx()), 798);
    EXPECT_EQ(Turtle("R1"), 0);
    // 798 + 1002: the hole has joined the free block.
    EXPECT_EQ(FreeBlockCapacity(ctx()), 1800);
    EXPECT_EQ(ReadDescriptor(ctx(), big).address, 0x1002);
}

TEST_F(TurtleTest, NoCompactionWithEnoughRoom) {
    const StringValue gap = AllocateTemporary(ctx(), 1000);
    AllocateTemporary(ctx(), 32767);
    AllocateTemporary(ctx(), 22668);
    ReleaseIfTemporary(ctx(), gap);
    // 1002 + 32770 + 22670 bytes used leave 902, and 2 of those go to the next block's own
    // overhead. The limit is strict, so exactly 900 does not compact and the hole stays.
    EXPECT_EQ(FreeBlockCapacity(ctx()), 900);
    EXPECT_EQ(Turtle("R1"), 0);
    EXPECT_EQ(FreeBlockCapacity(ctx()), 900);
}

// Random command strings built from commands, numbers, references to every kind of variable
// and stray bytes may raise only the interpreter's own errors; the sanitizers watch for any
// access outside the data.
TEST_F(TurtleTest, RandomStringsRaiseOnlyTheirOwnErrors) {
    const VariableHandle glyph = *DeclareStringVariable(ctx());
    const VariableHandle self = *DeclareStringVariable(ctx());
    const VariableHandle huge = *DeclareSingleVariable(ctx());
    const VariableHandle seven = *DeclareIntegerVariable(ctx());
    AssignString(ctx(), Literal("r2c3"), glyph);
    // The variable's text is an X call to its own handle, low byte first, so that a reference to
    // it can run out of stack.
    AssignString(ctx(),
                 Literal(std::string("X\x03", 2) +
                         std::string{static_cast<char>(self & 0xFF), static_cast<char>(self >> 8)}),
                 self);
    // Far beyond 16 bits, so U= with this variable can raise the overflow error.
    SetSingleVariable(ctx(), huge, 3e9f);
    SetIntegerVariable(ctx(), seven, 7);
    // No variable is declared at the last handle, 0300h.
    const std::array<VariableHandle, 5> handles{glyph, self, huge, seven, 0x0300};
    const std::string letters = "UDLREFGHCSABNMTXPudlr";
    const std::string noise = ",;= \t\x03\x09\xff+-";
    // The fixed seed lets a failing round be repeated.
    std::mt19937 random(3);
    // From -400 to 400, which crosses the limits of S, A and TA on both sides.
    auto number = [&] { return std::to_string(static_cast<int>(random() % 801) - 400); };
    auto reference = [&] {
        // The type is drawn independently of the handle, so many references name a variable by the
        // wrong type.
        const std::uint8_t types[] = {2, 3, 4, 8, 9};
        const VariableHandle h = handles[random() % handles.size()];
        return std::string{static_cast<char>(types[random() % 5]), static_cast<char>(h & 0xFF),
                           static_cast<char>(h >> 8)};
    };
    std::map<int, int> seen;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // With 0 tokens the command is an empty string, which is tried as well.
        const std::size_t tokens = random() % 8;
        for (std::size_t i = 0; i < tokens; ++i) {
            switch (random() % 6) {
                case 0:
                    text += letters[random() % letters.size()];
                    break;
                case 1:
                    text += letters[random() % letters.size()] + number();
                    break;
                case 2:
                    text += "M" + number() + "," + number();
                    break;
                case 3:
                    text += "X" + reference();
                    break;
                case 4:
                    text += "U=" + reference();
                    break;
                default:
                    text += noise[random() % noise.size()];
                    break;
            }
        }
        const StringValue command =
            AllocateTemporary(ctx(), static_cast<std::uint16_t>(text.size()));
        const std::uint16_t address = ReadDescriptor(ctx(), command).address;
        for (std::size_t i = 0; i < text.size(); ++i) {
            ctx().data.Write8(static_cast<std::uint16_t>(address + i),
                              static_cast<std::uint8_t>(text[i]));
        }
        const int code = RaisedCode([&] { RunTurtle(ctx(), command); });
        ReleaseTemporaries(ctx(), 0);  // as the clean-up of a raised error does
        ++seen[code];
    }
    EXPECT_EQ(StringText(ctx(), VariableValue(glyph)), "r2c3");
    EXPECT_EQ(TemporariesInUse(ctx()), 0);
    std::set<int> codes;
    for (const auto& [code, count] : seen) {
        codes.insert(code);
    }
    // The sets must be equal, so each of these outcomes has to turn up at least once in the 3000
    // rounds. A change to the generator that makes one of them too rare fails here too.
    EXPECT_EQ(codes, (std::set<int>{0, err::kIllegalFunctionCall, err::kOverflow,
                                    err::kTypeMismatch, err::kOutOfStackSpace}));
}

}  // namespace
}  // namespace vornik
