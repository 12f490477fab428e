/*
 * Exercises the display operations through GoogleTest and checks their effects on the context:
 * drawing state, palette registers and canvas pixels. The fixture tests start in mode 7, while the
 * refusal test builds its own run for each list and starts in text mode 0. Points are set first
 * and used by a later plot, reset or resolve call, so the order of calls within a test matters.
 * Refused calls are checked by the error code that RaisedCode hands back.
 */
#include "raster/drawing.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "raster_fixture.hpp"

namespace vornik {
namespace {

using testing::Args;
using testing::GraphicsTest;
using testing::RaisedCode;
using testing::TestRun;

// A refusal has to come before any change, so each list is tried against state that would show a
// partly applied mode.
TEST(SetModeTest, RefusedListsAndModesRaiseErrorFiveAndChangeNothing) {
    // -1 marks an absent position.
    const std::vector<std::vector<OptionalArg>> refused = {
        {},                      // empty list
        Args({7, -1, 0, 0, 0}),  // five positions
        Args({256}),             // value beyond 255
        Args({1}),
        Args({6}),
        Args({11}),
        Args({13}),
        Args({14}),
        Args({255}),
        Args({10}),            // in the table, but monochrome: not on this colour display
        Args({7, -1, 8}),      // active page beyond the last of mode 7's eight pages
        Args({7, -1, 0, 8}),   // visible page beyond it
        Args({8, -1, 4}),      // mode 8 has four pages
        Args({9, -1, -1, 2}),  // mode 9 has two
        Args({0, -1, 1}),      // the text console shows one
    };
    for (const auto& list : refused) {
        // A new run for each list keeps a change made by one of them from spilling into the next.
        TestRun run;
        Context& ctx = *run.ctx;
        // A marker pixel: a canvas cleared before the refusal would lose its 3.
        ctx.canvas.WritePixel(5, 5, 3);
        // A copy rather than a reference, otherwise the comparisons below would compare the state
        // with itself.
        const DrawingState before = ctx.drawing;
        EXPECT_EQ(RaisedCode([&] { SetMode(ctx, list); }), err::kIllegalFunctionCall);
        EXPECT_EQ(ctx.display.mode_number, 0);
        EXPECT_FALSE(run.platform->display_open);
        EXPECT_EQ(ctx.drawing.foreground_colour, before.foreground_colour);
        EXPECT_EQ(ctx.drawing.last_point, before.last_point);
        EXPECT_EQ(ctx.canvas.ReadPixel(5, 5), 3);
    }
}

TEST_F(GraphicsTest, ModeSevenLoadsItsDefaults) {
    const DrawingState& d = ctx().drawing;
    EXPECT_TRUE(run_.platform->display_open);
    EXPECT_EQ(ctx().display.mode_number, 7);
    EXPECT_EQ(d.foreground_colour, 15);
    EXPECT_EQ(d.plot_colour, 15);
    // The centre of the 320 by 200 picture, whose clip limits of 319 and 199 are inclusive.
    EXPECT_EQ(d.last_point, (Point16{160, 100}));
    EXPECT_EQ(d.last_point_fraction_x, 128);
    EXPECT_EQ(d.last_point_fraction_y, 128);
    EXPECT_EQ(d.clip_rect.xmax, 319);
    EXPECT_EQ(d.clip_rect.ymax, 199);
    EXPECT_FLOAT_EQ(d.turtle.aspect, 0.83203125f);
    EXPECT_TRUE(ctx().display.display_used);
    // Each palette register starts out showing the colour of its own number.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ctx().palette.registers[i], i);
    }
}

TEST_F(GraphicsTest, SameModeAgainLeavesThePicture) {
    ctx().canvas.WritePixel(10, 10, 4);
    // Away from the centre (160, 100), so a mode set anew would be noticed by its reset of
    // LastPoint.
    ctx().drawing.last_point = Point16{1, 2};
    SetMode(ctx(), Args({7}));
    // The mode is absent here and only active page 0 is given, which is again no change.
    SetMode(ctx(), Args({-1, -1, 0}));
    EXPECT_EQ(ctx().canvas.ReadPixel(10, 10), 4);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{1, 2}));
}

TEST_F(GraphicsTest, ModeZeroReturnsToTextWhereGraphicsRaiseErrorFive) {
    SetMode(ctx(), Args({0}));
    EXPECT_FALSE(run_.platform->display_open);
    // Setting a point in text mode is expected to pass; the error comes from the operations that
    // draw.
    SetFirstPoint(ctx(), 1, 1);
    EXPECT_EQ(RaisedCode([&] { PlotPoint(ctx()); }), err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { ResetPoint(ctx()); }), err::kIllegalFunctionCall);
}

TEST_F(GraphicsTest, SetColourChecksItsListAndShowsBackgroundThroughIndexZero) {
    EXPECT_EQ(RaisedCode([&] { SetColour(ctx(), Args({16})); }), err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { SetColour(ctx(), Args({-1, 16})); }), err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { SetColour(ctx(), Args({1, 2, 3})); }), err::kIllegalFunctionCall);
    EXPECT_EQ(ctx().drawing.foreground_colour, 15);
    SetColour(ctx(), {});
    EXPECT_EQ(ctx().drawing.foreground_colour, 15);
    SetColour(ctx(), Args({4, 1}));
    EXPECT_EQ(ctx().drawing.foreground_colour, 4);
    EXPECT_EQ(ctx().drawing.plot_colour, 15);  // the next operation selects its colour
    // The background argument goes into palette register 0, while the background index itself
    // stays 0. Pixels holding 0 therefore show colour 1 without being rewritten.
    EXPECT_EQ(ctx().palette.registers[0], 1);
    EXPECT_EQ(ctx().drawing.background_colour, 0);
    ctx().canvas.WritePixel(3, 3, 7);
    SetFirstPoint(ctx(), 3, 3);
    // Resetting writes index 0 over the 7, not the 1 given as background colour.
    ResetPoint(ctx());
    EXPECT_EQ(ctx().canvas.ReadPixel(3, 3), 0);
    // An absent first position keeps the foreground at 4.
    SetColour(ctx(), Args({-1, 2}));
    EXPECT_EQ(ctx().drawing.foreground_colour, 4);
}

TEST_F(GraphicsTest, ClearScreenOptions) {
    EXPECT_EQ(RaisedCode([&] { ClearScreen(ctx(), -2); }), err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { ClearScreen(ctx(), 3); }), err::kIllegalFunctionCall);
    // The page of a mode just set is all 0: clearing it writes nothing and takes no memory.
    ClearScreen(ctx(), -1);
    EXPECT_FALSE(ctx().canvas.ActivePageHeld());
    // 320 * 200 pixels, counted as 0 although the page holds no memory.
    EXPECT_EQ(CountColour(0), 64000);
    // Moves everything a full clear resets away from its default: pixels to 5, LastPoint off the
    // centre and the plot colour to 3 while the foreground is 15.
    const auto paint = [&] {
        for (int y = 0; y < kCanvasHeight; ++y) {
            ctx().canvas.HorizontalRun(0, y, 320, 5);
        }
        ctx().drawing.last_point = Point16{0, 0};
        ctx().drawing.plot_colour = 3;
    };
    for (const std::int16_t option : std::initializer_list<std::int16_t>{-1, 0, 1}) {
        paint();
        ClearScreen(ctx(), option);
        EXPECT_EQ(CountColour(0), 64000) << option;
        EXPECT_EQ(ctx().drawing.last_point, (Point16{160, 100}));
        EXPECT_EQ(ctx().drawing.plot_colour, ctx().drawing.foreground_colour);
    }
    // Option 2 clears the text window only: the top 24 text rows, not the bottom row.
    paint();
    ClearScreen(ctx(), 2);
    // The 24 text rows are 8 pixels high each, so rows 0 to 191 are cleared and row 192 is the
    // first to keep its 5.
    EXPECT_EQ(CountColour(0), 320 * 192);
    EXPECT_EQ(ctx().canvas.ReadPixel(0, 192), 5);
    // Unlike the other options, 2 leaves LastPoint where it was.
    EXPECT_EQ(ctx().drawing.last_point, (Point16{0, 0}));
}

TEST_F(GraphicsTest, PointsOutsideMoveLastPointButWriteNothing) {
    // One pixel beyond the right edge. LastPoint still moves there, so a later relative point
    // counts from outside the picture.
    SetFirstPoint(ctx(), 320, 20);
    PlotPoint(ctx());
    EXPECT_TRUE(Lit().empty());
    EXPECT_EQ(ctx().drawing.last_point, (Point16{320, 20}));
    SetFirstPoint(ctx(), -1, 199);
    PlotPoint(ctx());
    EXPECT_TRUE(Lit().empty());
    SetFirstPoint(ctx(), 319, 199);
    PlotPoint(ctx());
    EXPECT_EQ(ctx().canvas.ReadPixel(319, 199), 15);
}

// Reduction keeps the low 8 bits and then caps at 15: 256 becomes 0, 0x10B becomes 11, and -2
// becomes 254 and so 15. -1 has to be recognised before that, or it would become 255 and give 15
// instead of the foreground colour.
TEST_F(GraphicsTest, ColourArgumentsAreReducedAtTheCall) {
    struct Case {
        std::int16_t argument;
        std::uint8_t plot;
    } cases[] = {{-1, 6}, {0, 0}, {15, 15}, {16, 15}, {255, 15}, {256, 0}, {-2, 15}, {0x10B, 11}};
    // A foreground other than 15 tells the -1 case apart from the capped ones.
    SetColour(ctx(), Args({6}));
    for (const Case& c : cases) {
        SelectPlotColour(ctx(), c.argument);
        EXPECT_EQ(ctx().drawing.plot_colour, c.plot) << c.argument;
    }
    // -1 means the foreground colour at the time of the call, not when the point was set.
    SetFirstPoint(ctx(), 7, 7);
    SetColour(ctx(), Args({2}));
    PlotPoint(ctx());
    EXPECT_EQ(ctx().canvas.ReadPixel(7, 7), 2);
    ResetPoint(ctx());
    // No point was set anew for this reset, yet it still selects colour 0.
    EXPECT_EQ(ctx().drawing.plot_colour, 0);
}

TEST_F(GraphicsTest, ResolvePointForms) {
    // A reference, so the checks below see what each call changes.
    DrawingState& d = ctx().drawing;
    d.last_point = Point16{10, 20};
    EXPECT_FALSE(ResolvePoint(ctx(), d.first_point).inside);  // empty: LastPoint, outside
    EXPECT_EQ(d.last_point, (Point16{10, 20}));
    SetFirstPointRelative(ctx(), 5, -30);
    ResolvedPoint p = ResolvePoint(ctx(), d.first_point);
    // The offset is added to LastPoint on resolving: 10 + 5 = 15 and 20 - 30 = -10.
    EXPECT_EQ(p.point, (Point16{15, -10}));
    EXPECT_FALSE(p.inside);
    // Resolving empties the register, so a point is used once.
    EXPECT_EQ(d.first_point.kind, point_kind::kEmpty);
    SetFirstPointRelative(ctx(), 32767, 0);  // sums wrap at 16 bits
    // LastPoint moved to x = 15 with the previous point, so the sum is 15 + 32767 = 32782, which
    // wraps to 32782 - 65536 = -32754.
    EXPECT_EQ(ResolvePoint(ctx(), d.first_point).point.x, -32754);
    // No operation sets a single-precision point, but the register's format has them.
    const auto single = [](float x, float y) {
        return PointRegister{.kind = point_kind::kAbsoluteSingle, .x_single = x, .y_single = y};
    };
    d.first_point = single(2.5f, 3.5f);  // ties to even
    p = ResolvePoint(ctx(), d.first_point);
    EXPECT_EQ(p.point, (Point16{2, 4}));
    EXPECT_TRUE(p.inside);
    // 65537 is 65536 + 1, which leaves 1.
    d.first_point = single(65537.0f, -1.0f);  // low 16 bits
    EXPECT_EQ(ResolvePoint(ctx(), d.first_point).point, (Point16{1, -1}));
}

// Setting a point drops circle options given earlier, so they have to be given after it.
TEST_F(GraphicsTest, PointSettersClearCircleOptions) {
    ctx().drawing.circle_options.start_given = true;
    ctx().drawing.circle_options.aspect_given = true;
    SetSecondPoint(ctx(), 1, 1);
    EXPECT_FALSE(ctx().drawing.circle_options.start_given);
    EXPECT_FALSE(ctx().drawing.circle_options.aspect_given);
}

// Bits 0, 1 and 2 add AA to blue, green and red, and bit 3 adds 55 to all three: 9 is 8 + 1,
// giving 5555FF. Colour 6 is the exception, with its green halved to 55 to make brown rather than
// dark yellow.
TEST(PaletteTest, StandardColours) {
    EXPECT_EQ(RgbiColour(0), 0x000000u);
    EXPECT_EQ(RgbiColour(1), 0x0000AAu);
    EXPECT_EQ(RgbiColour(6), 0xAA5500u);
    EXPECT_EQ(RgbiColour(7), 0xAAAAAAu);
    EXPECT_EQ(RgbiColour(8), 0x555555u);
    EXPECT_EQ(RgbiColour(9), 0x5555FFu);
    EXPECT_EQ(RgbiColour(11), 0x55FFFFu);
    EXPECT_EQ(RgbiColour(14), 0xFFFF55u);
    EXPECT_EQ(RgbiColour(15), 0xFFFFFFu);
}

}  // namespace
}  // namespace vornik
