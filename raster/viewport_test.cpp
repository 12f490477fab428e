#include "raster/viewport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "raster/circle.hpp"
#include "raster/fill.hpp"
#include "raster/lines.hpp"
#include "raster_fixture.hpp"

namespace vornik {
namespace {

using testing::Args;
using testing::GraphicsTest;
using testing::PixelSet;
using testing::RaisedCode;
using testing::TestRun;

constexpr std::optional<std::int16_t> kNone = std::nullopt;

// The pixels of one colour.
PixelSet PixelsOf(const Context& ctx, std::uint8_t colour) {
    PixelSet pixels;
    for (int y = 0; y < ctx.canvas.Height(); ++y) {
        for (int x = 0; x < ctx.canvas.Width(); ++x) {
            if (ctx.canvas.ReadPixel(x, y) == colour) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

PixelSet Rectangle(int x_low, int y_low, int x_high, int y_high) {
    PixelSet pixels;
    for (int y = y_low; y <= y_high; ++y) {
        for (int x = x_low; x <= x_high; ++x) {
            pixels.insert({x, y});
        }
    }
    return pixels;
}

void PaintCanvas(Context& ctx, std::uint8_t colour) {
    for (int y = 0; y < ctx.canvas.Height(); ++y) {
        ctx.canvas.HorizontalRun(0, y, ctx.canvas.Width(), colour);
    }
}

void Plot(Context& ctx, std::int16_t x, std::int16_t y) {
    SetFirstPoint(ctx, x, y);
    PlotPoint(ctx);
}

TEST_F(GraphicsTest, ViewportWithFillAndBorder) {
    // Corners in any order: x 10 to 20, y 5 to 10, 11 x 6 pixels in colour 1, and the frame
    // one pixel outside: rows 4 and 11 from x 9 to 21, columns 9 and 21 from y 5 to 10.
    SetViewport(ctx(), Point16{20, 5}, Point16{10, 10}, 1, 14, false);
    EXPECT_EQ(PixelsOf(ctx(), 1), Rectangle(10, 5, 20, 10));
    PixelSet frame = Rectangle(9, 4, 21, 11);
    for (const auto& inside : Rectangle(10, 5, 20, 10)) {
        frame.erase(inside);
    }
    EXPECT_EQ(frame.size(), 13U * 2 + 6 * 2);
    EXPECT_EQ(PixelsOf(ctx(), 14), frame);
    EXPECT_EQ(Lit().size(), 66U + 38);
    const DrawingState& d = ctx().drawing;
    EXPECT_TRUE(d.viewport_set);
    EXPECT_EQ(d.clip_rect.xmin, 10);
    EXPECT_EQ(d.clip_rect.xmax, 20);
    EXPECT_EQ(d.clip_rect.ymin, 5);
    EXPECT_EQ(d.clip_rect.ymax, 10);
    EXPECT_EQ(d.view_origin, (Point16{10, 5}));
    // The centre as for the canvas: xmin + 11 div 2, ymin + 6 div 2.
    EXPECT_EQ(d.last_point, (Point16{15, 8}));
    EXPECT_EQ(d.plot_colour, 14);  // the border was drawn last
}

TEST(ViewportTest, ClampingFramesAndRefusals) {
    struct Case {
        Point16 a, b;
        std::optional<std::int16_t> fill, border;
        int fill_pixels, border_pixels;  // colours 4 and 14
        ClipRect clip;
    };
    const Case cases[] = {
        // Clamped to the canvas: 320 x 11 filled, the frame only on row 11.
        {{-50, -50}, {400, 10}, 4, 14, 320 * 11, 320, {0, 319, 0, 10}},
        // A frame wholly off the canvas draws nothing.
        {{0, 0}, {319, 199}, kNone, 14, 0, 0, {0, 319, 0, 199}},
        // One pixel in the corner; its frame: (1, 0), (1, 1), (0, 1).
        {{-10, -10}, {0, 0}, 4, 14, 1, 3, {0, 0, 0, 0}},
        // Colour -1 is the foreground colour (15 after SetMode); 300 draws as 15.
        {{100, 100}, {101, 101}, -1, 300, 0, 0, {100, 101, 100, 101}},
    };
    for (const Case& c : cases) {
        TestRun run;
        testing::SelectGraphicsMode(*run.ctx);
        SetViewport(*run.ctx, c.a, c.b, c.fill, c.border, false);
        EXPECT_EQ(PixelsOf(*run.ctx, 4).size(), static_cast<std::size_t>(c.fill_pixels));
        EXPECT_EQ(PixelsOf(*run.ctx, 14).size(), static_cast<std::size_t>(c.border_pixels));
        const ClipRect& clip = run.ctx->drawing.clip_rect;
        EXPECT_EQ(clip.xmin, c.clip.xmin);
        EXPECT_EQ(clip.xmax, c.clip.xmax);
        EXPECT_EQ(clip.ymin, c.clip.ymin);
        EXPECT_EQ(clip.ymax, c.clip.ymax);
        EXPECT_EQ(run.ctx->drawing.view_origin, (Point16{clip.xmin, clip.ymin}));
    }
    {
        TestRun run;
        testing::SelectGraphicsMode(*run.ctx);
        SetViewport(*run.ctx, Point16{100, 100}, Point16{101, 101}, -1, 300, false);
        EXPECT_EQ(PixelsOf(*run.ctx, 15).size(), 4U + 12);
    }
    // Refused: wholly outside the canvas, a colour below -1; nothing changes.
    const Case refused[] = {
        {{320, 0}, {400, 10}, kNone, kNone, 0, 0, {}},
        {{-10, -10}, {-1, -1}, kNone, kNone, 0, 0, {}},
        {{0, 200}, {10, 300}, kNone, kNone, 0, 0, {}},
        {{0, 0}, {10, 10}, -2, kNone, 0, 0, {}},
        {{0, 0}, {10, 10}, kNone, -2, 0, 0, {}},
    };
    for (const Case& c : refused) {
        TestRun run;
        testing::SelectGraphicsMode(*run.ctx);
        EXPECT_EQ(RaisedCode([&] { SetViewport(*run.ctx, c.a, c.b, c.fill, c.border, false); }),
                  err::kIllegalFunctionCall);
        EXPECT_FALSE(run.ctx->drawing.viewport_set);
        EXPECT_EQ(run.ctx->drawing.clip_rect.xmax, 319);
        EXPECT_EQ(run.ctx->drawing.last_point, (Point16{160, 100}));
    }
}

TEST(ViewportTest, TextModeRefusesViewportsAndWindows) {
    TestRun run;
    Context& ctx = *run.ctx;
    EXPECT_EQ(RaisedCode([&] {
                  SetViewport(ctx, {0, 0}, {9, 9}, kNone, kNone, false);
              }),
              err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { RemoveViewport(ctx); }), err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { SetWindow(ctx, 0, 0, 1, 1, false); }), err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { RemoveWindow(ctx); }), err::kIllegalFunctionCall);
}

TEST_F(GraphicsTest, ViewOriginMovesAbsolutePointsOnly) {
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, false);
    Plot(ctx(), 0, 0);
    EXPECT_EQ(ctx().canvas.ReadPixel(100, 50), 15);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{100, 50}));
    // Relative points count from LastPoint, which is physical.
    SetFirstPointRelative(ctx(), 5, 0);
    PlotPoint(ctx());
    EXPECT_EQ(ctx().canvas.ReadPixel(105, 50), 15);
    // Outside the viewport: nothing is written, LastPoint moves all the same.
    Plot(ctx(), -1, 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{99, 50}));
    EXPECT_EQ(Lit().size(), 2U);

    // The screen form keeps screen coordinates: only the clipping changes.
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, true);
    EXPECT_EQ(ctx().drawing.view_origin, (Point16{0, 0}));
    Plot(ctx(), 0, 0);
    Plot(ctx(), 199, 149);
    EXPECT_EQ(ctx().canvas.ReadPixel(199, 149), 15);
    EXPECT_EQ(Lit().size(), 3U);
}

TEST_F(GraphicsTest, LinesAndBoxesClipToTheViewport) {
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, true);
    // Row 100 from x 50 to 250: x 100 to 199 remain.
    SetFirstPoint(ctx(), 50, 100);
    SetSecondPoint(ctx(), 250, 100);
    DrawLine(ctx(), 4, -1, 0);
    EXPECT_EQ(PixelsOf(ctx(), 4), Rectangle(100, 100, 199, 100));
    EXPECT_EQ(ctx().drawing.last_point, (Point16{250, 100}));
    // The diagonal (k, k) from (0, 0) to (299, 299): k 100 to 149 lie inside.
    SetFirstPoint(ctx(), 0, 0);
    SetSecondPoint(ctx(), 299, 299);
    DrawLine(ctx(), 2, -1, 0);
    PixelSet diagonal;
    for (int k = 100; k <= 149; ++k) {
        diagonal.insert({k, k});
    }
    EXPECT_EQ(PixelsOf(ctx(), 2), diagonal);

    // With the origin at the viewport's corner: the filled box (-10, -10) to (20, 20) is
    // (90, 40) to (120, 70), clamped to x 100 to 120 and y 50 to 70.
    PaintCanvas(ctx(), 0);
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, false);
    SetFirstPoint(ctx(), -10, -10);
    SetSecondPoint(ctx(), 20, 20);
    DrawLine(ctx(), 4, -1, 2);
    EXPECT_EQ(Lit(), Rectangle(100, 50, 120, 70));
    EXPECT_EQ(ctx().drawing.last_point, (Point16{120, 70}));
    // The box outline from (0, 0) to (99, 99) runs along the viewport's edges.
    PaintCanvas(ctx(), 0);
    SetFirstPoint(ctx(), 0, 0);
    SetSecondPoint(ctx(), 99, 99);
    DrawLine(ctx(), 4, -1, 1);
    PixelSet outline = Rectangle(100, 50, 199, 149);
    for (const auto& inside : Rectangle(101, 51, 198, 148)) {
        outline.erase(inside);
    }
    EXPECT_EQ(Lit(), outline);
}

TEST_F(GraphicsTest, CirclesAndFillsStayInsideTheViewport) {
    // The circle of radius 30 around (100, 50), the viewport's corner: the quarter of the
    // figure right of and below the corner remains, as the same circle drawn on the whole
    // canvas shows it there.
    SetFirstPoint(ctx(), 100, 50);
    DrawCircle(ctx(), 30.0f, 4);
    PixelSet quarter;
    for (const auto& p : PixelsOf(ctx(), 4)) {
        if (p.first >= 100 && p.second >= 50) {
            quarter.insert(p);
        }
    }
    PaintCanvas(ctx(), 0);
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, false);
    SetFirstPoint(ctx(), 0, 0);
    DrawCircle(ctx(), 30.0f, 4);
    EXPECT_EQ(Lit(), quarter);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{100, 50}));

    // A fill stops at the viewport's edges: 10 x 10 pixels, and a seed outside paints
    // nothing and keeps PlotColour.
    PaintCanvas(ctx(), 0);
    SetViewport(ctx(), Point16{10, 10}, Point16{19, 19}, kNone, kNone, true);
    SetFirstPoint(ctx(), 15, 15);
    FloodFill(ctx(), 4, 15);
    EXPECT_EQ(Lit(), Rectangle(10, 10, 19, 19));
    ctx().drawing.plot_colour = 9;
    SetFirstPoint(ctx(), 5, 5);
    FloodFill(ctx(), 2, 15);
    EXPECT_EQ(PixelsOf(ctx(), 2).size(), 0U);
    EXPECT_EQ(ctx().drawing.plot_colour, 9);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{5, 5}));
}

TEST_F(GraphicsTest, ClearScreenWithAViewport) {
    // Options -1 and 1 clear the viewport only; 0 clears everything; 2 the text rows.
    struct Case {
        std::int16_t option;
        PixelSet cleared;
    };
    const Case cases[] = {
        {-1, Rectangle(100, 50, 199, 149)},
        {1, Rectangle(100, 50, 199, 149)},
        {0, Rectangle(0, 0, 319, 199)},
        {2, Rectangle(0, 0, 319, 191)},
    };
    for (const Case& c : cases) {
        SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, false);
        PaintCanvas(ctx(), 5);
        ctx().drawing.last_point = Point16{0, 0};
        ClearScreen(ctx(), c.option);
        EXPECT_EQ(PixelsOf(ctx(), 0), c.cleared) << c.option;
        EXPECT_EQ(CountColour(5), 64000 - static_cast<int>(c.cleared.size())) << c.option;
        // The graphics clear puts the pen at the viewport's centre; the text clear not.
        EXPECT_EQ(ctx().drawing.last_point, (c.option == 2 ? Point16{0, 0} : Point16{150, 100}))
            << c.option;
        EXPECT_TRUE(ctx().drawing.viewport_set);
    }
}

TEST_F(GraphicsTest, RemovingTheViewport) {
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, false);
    RemoveViewport(ctx());
    const DrawingState& d = ctx().drawing;
    EXPECT_FALSE(d.viewport_set);
    EXPECT_EQ(d.view_origin, (Point16{0, 0}));
    EXPECT_EQ(d.clip_rect.xmin, 0);
    EXPECT_EQ(d.clip_rect.xmax, 319);
    EXPECT_EQ(d.clip_rect.ymin, 0);
    EXPECT_EQ(d.clip_rect.ymax, 199);
    EXPECT_EQ(d.last_point, (Point16{160, 100}));
    Plot(ctx(), 0, 0);
    EXPECT_EQ(ctx().canvas.ReadPixel(0, 0), 15);
}

TEST(ViewportTest, TheWiderModesClampToTheirCanvas) {
    TestRun run;
    Context& ctx = *run.ctx;
    SetMode(ctx, Args({9}));
    SetViewport(ctx, Point16{600, 300}, Point16{700, 400}, 4, kNone, false);
    EXPECT_EQ(ctx.drawing.clip_rect.xmax, 639);
    EXPECT_EQ(ctx.drawing.clip_rect.ymax, 349);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{620, 325}));
    EXPECT_EQ(PixelsOf(ctx, 4).size(), 40U * 50);
    // Mode 7's canvas does not reach there.
    SetMode(ctx, Args({7}));
    EXPECT_EQ(RaisedCode([&] {
                  SetViewport(ctx, {600, 300}, {700, 400}, kNone, kNone, false);
              }),
              err::kIllegalFunctionCall);
}

TEST_F(GraphicsTest, WindowWithYUpwardsPutsItsOriginBottomLeft) {
    SetWindow(ctx(), 0, 0, 10, 10, false);
    Plot(ctx(), 0, 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{0, 199}));
    Plot(ctx(), 10, 10);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{319, 0}));
    EXPECT_EQ(Lit(), (PixelSet{{0, 199}, {319, 0}}));

    // On a viewport, the window maps onto it; a relative point is scaled, not moved: 1
    // across is 99 pixels to the right, 1 up 99 pixels up.
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, false);
    SetWindow(ctx(), 0, 0, 1, 1, false);
    Plot(ctx(), 0, 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{100, 149}));
    SetFirstPointRelative(ctx(), 1, 1);
    PlotPoint(ctx());
    EXPECT_EQ(ctx().drawing.last_point, (Point16{199, 50}));
    // The screen form: y grows downward from the viewport's top.
    SetWindow(ctx(), 0, 0, 1, 1, true);
    Plot(ctx(), 0, 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{100, 50}));
    Plot(ctx(), 1, 1);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{199, 149}));
}

TEST_F(GraphicsTest, WindowFollowsTheViewport) {
    // A window set first maps onto the viewport set after it.
    SetWindow(ctx(), -1, -1, 1, 1, false);
    SetViewport(ctx(), Point16{10, 20}, Point16{30, 40}, kNone, kNone, true);
    Plot(ctx(), -1, -1);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{10, 40}));
    Plot(ctx(), 0, 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{20, 30}));
    RemoveViewport(ctx());
    Plot(ctx(), 1, 1);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{319, 0}));
    RemoveWindow(ctx());
    Plot(ctx(), 1, 1);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{1, 1}));
}

TEST_F(GraphicsTest, MappedCoordinatesRoundHalvesToEven) {
    // 638 x 398 logical units on 319 x 199 pixel steps: half a pixel per unit, exactly.
    struct Case {
        std::int16_t logical;
        std::int16_t x, y_up;
    };
    const Case cases[] = {
        {1, 0, 198},    // 0.5 to 0; 198.5 to 198
        {3, 2, 198},    // 1.5 to 2; 197.5 to 198
        {5, 2, 196},    // 2.5 to 2; 196.5 to 196
        {-1, 0, 200},   // -0.5 to -0; 199.5 to 200
        {-3, -2, 200},  // -1.5 to -2; 200.5 to 200
    };
    for (const Case& c : cases) {
        SetWindow(ctx(), 0, 0, 638, 398, true);
        Plot(ctx(), c.logical, c.logical);
        EXPECT_EQ(ctx().drawing.last_point, (Point16{c.x, c.x})) << c.logical;
        SetWindow(ctx(), 0, 0, 638, 398, false);
        Plot(ctx(), c.logical, c.logical);
        EXPECT_EQ(ctx().drawing.last_point, (Point16{c.x, c.y_up})) << c.logical;
    }
    // The mapping is in single precision: 319 / 66 is the single 4.83333349, and 51 units
    // are 246.500008, which rounds to the single 246.500015 and then to pixel 247; exactly,
    // 319 x 51 / 66 is 246.5, which would give 246.
    SetWindow(ctx(), 0, 0, 66, 1, true);
    Plot(ctx(), 51, 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{247, 0}));
    // A window equal to the canvas's pixels in the screen form maps every point onto itself.
    SetWindow(ctx(), 0, 0, 319, 199, true);
    Plot(ctx(), 123, 45);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{123, 45}));
    // A mapped coordinate beyond 16 bits keeps its low 16 bits, as a single-precision point:
    // 200 units of 199 pixels, 39800, is -25736.
    SetWindow(ctx(), 0, 0, 319, 1, true);
    Plot(ctx(), 0, 200);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{0, static_cast<std::int16_t>(39800 - 65536)}));
}

TEST_F(GraphicsTest, WindowScalesTheCircleRadiusByItsHorizontalScale) {
    // 319 / 31.9 and 199 / 19.9 are both 10 in single precision: radius 3 around (17, 4) is
    // the figure of radius 30 around (170, 40), the scene's second outline of 160 pixels.
    SetWindow(ctx(), 0, 0, 31.9f, 19.9f, true);
    SetFirstPoint(ctx(), 17, 4);
    DrawCircle(ctx(), 3.0f, 4);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{170, 40}));
    const PixelSet scaled = Lit();
    EXPECT_EQ(scaled.size(), 160U);
    PaintCanvas(ctx(), 0);
    RemoveWindow(ctx());
    SetFirstPoint(ctx(), 170, 40);
    DrawCircle(ctx(), 30.0f, 4);
    EXPECT_EQ(Lit(), scaled);
    // The vertical scale does not count: 100 pixels a unit down, still 10 across.
    PaintCanvas(ctx(), 0);
    SetWindow(ctx(), 0, 0, 31.9f, 1.99f, true);
    SetFirstPoint(ctx(), 17, 0);
    DrawCircle(ctx(), 3.0f, 4);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{170, 0}));
    PixelSet moved;
    for (const auto& p : scaled) {
        moved.insert({p.first, p.second - 40});
    }
    PixelSet shown;
    for (const auto& p : moved) {
        if (p.second >= 0) {
            shown.insert(p);
        }
    }
    EXPECT_EQ(Lit(), shown);
    // A negative radius is refused before any scaling; a scaled one above 32767 overflows.
    EXPECT_EQ(RaisedCode([&] { DrawCircle(ctx(), -0.0f, 4); }), err::kIllegalFunctionCall);
    EXPECT_EQ(RaisedCode([&] { DrawCircle(ctx(), 3276.8f, 4); }), err::kOverflow);
}

TEST_F(GraphicsTest, RefusedWindowsChangeNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float corners[][4] = {
        {1, 0, 1, 10},  // no width
        {0, 5, 10, 5},  // no height
        {inf, 0, 1, 1},        {0, nan, 1, 1},
        {-3e38f, 0, 3e38f, 1},  // its width is beyond single precision
    };
    for (const auto& c : corners) {
        EXPECT_EQ(RaisedCode([&] { SetWindow(ctx(), c[0], c[1], c[2], c[3], false); }),
                  err::kIllegalFunctionCall);
        EXPECT_FALSE(ctx().drawing.logical_coordinates);
    }
}

TEST_F(GraphicsTest, ModeChangeRemovesViewportAndWindow) {
    SetViewport(ctx(), Point16{100, 50}, Point16{199, 149}, kNone, kNone, false);
    SetWindow(ctx(), 0, 0, 1, 1, false);
    // The same mode again does nothing at all: both stay.
    SetMode(ctx(), Args({7}));
    EXPECT_TRUE(ctx().drawing.viewport_set);
    EXPECT_TRUE(ctx().drawing.logical_coordinates);
    // ClearScreen keeps both too.
    ClearScreen(ctx(), -1);
    Plot(ctx(), 0, 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{100, 149}));
    // A mode change removes both.
    SetMode(ctx(), Args({8}));
    const DrawingState& d = ctx().drawing;
    EXPECT_FALSE(d.viewport_set);
    EXPECT_FALSE(d.logical_coordinates);
    EXPECT_EQ(d.view_origin, (Point16{0, 0}));
    EXPECT_EQ(d.clip_rect.xmax, 639);
    EXPECT_EQ(d.clip_rect.ymax, 199);
    EXPECT_EQ(d.last_point, (Point16{320, 100}));
    Plot(ctx(), 1, 1);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{1, 1}));
}

}  // namespace
}  // namespace vornik
