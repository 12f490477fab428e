/*
 * Checks DrawCircle pixel by pixel: a figure is drawn on a canvas in graphics mode, the lit pixels
 * are collected into a set, and the set is compared with an outline built from step lists.
 * Position, colours, options and pixels live in one Context per test, so a test that draws several
 * figures clears the canvas where it needs only the newest. SetFirstPoint has to come before the
 * arc and aspect setters, because it resets those options, and DrawCircle comes last.
 */
#include "raster/circle.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "raster/drawing.hpp"
#include "runtime/error.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

using PixelSet = std::set<std::pair<int, int>>;

PixelSet PixelsOf(const Canvas& canvas, std::uint8_t colour) {
    PixelSet set;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            if (canvas.ReadPixel(x, y) == colour) {
                set.insert({x, y});
            }
        }
    }
    return set;
}

PixelSet LitPixels(const Canvas& canvas) {
    PixelSet set;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            if (canvas.ReadPixel(x, y) != 0) {
                set.insert({x, y});
            }
        }
    }
    return set;
}

// The (x, y) steps of the walk for radius 30, as the worked example lists them.
constexpr std::array<std::pair<int, int>, 22> kRadius30Steps{{
    {0, 30},  {1, 30},  {2, 30},  {3, 30},  {4, 30},  {5, 30},  {6, 29},  {7, 29},
    {8, 29},  {9, 29},  {10, 28}, {11, 28}, {12, 27}, {13, 27}, {14, 27}, {15, 26},
    {16, 25}, {17, 25}, {18, 24}, {19, 23}, {20, 22}, {21, 21},
}};

// The steps for radius 10, worked out by hand from d = 1 - r.
constexpr std::array<std::pair<int, int>, 8> kRadius10Steps{{
    {0, 10},
    {1, 10},
    {2, 10},
    {3, 10},
    {4, 9},
    {5, 9},
    {6, 8},
    {7, 7},
}};

// Rounds factor * v / 256 to the nearest whole number for values from 0 up: Scaled(213, 30) is
// (6390 + 128) / 256 = 25. Integer division cuts towards zero, so Outline scales the bare step
// first and applies the signs afterwards.
int Scaled(int factor, int v) {
    return (factor * v + 128) / 256;
}

// The eight symmetric points of every step, one axis scaled by factor/256.
template <std::size_t N>
PixelSet Outline(const std::array<std::pair<int, int>, N>& steps, int cx, int cy, int factor,
                 bool x_scaled) {
    // A step (x, y) also stands for its mirror (y, x). The a values are horizontal, the b values
    // vertical, and just one axis is scaled. With factor 213 on the vertical axis, the step (0,
    // 30) gives points 25 rows above and below the centre and 30 columns to either side.
    PixelSet set;
    for (auto [x, y] : steps) {
        const int ax = x_scaled ? Scaled(factor, x) : x;
        const int ay = x_scaled ? Scaled(factor, y) : y;
        const int bx = x_scaled ? x : Scaled(factor, x);
        const int by = x_scaled ? y : Scaled(factor, y);
        for (int sxs : {-1, 1}) {
            for (int sys : {-1, 1}) {
                set.insert({cx + sxs * ax, cy + sys * by});
                set.insert({cx + sxs * ay, cy + sys * bx});
            }
        }
    }
    return set;
}

// The limits start inverted and beyond 16-bit coordinates, so the first point replaces all four;
// an empty set keeps xmin above xmax.
struct Bounds {
    int xmin = 1 << 20, xmax = -(1 << 20), ymin = 1 << 20, ymax = -(1 << 20);
};
Bounds BoundsOf(const PixelSet& set) {
    Bounds b;
    for (auto [x, y] : set) {
        b.xmin = std::min(b.xmin, x);
        b.xmax = std::max(b.xmax, x);
        b.ymin = std::min(b.ymin, y);
        b.ymax = std::max(b.ymax, y);
    }
    return b;
}

class CircleTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::SelectGraphicsMode(ctx); }
    // Draws a full outline with the mode's own aspect, since SetFirstPoint clears options set
    // before. Tests that need an arc or an aspect call the setters between SetFirstPoint and
    // DrawCircle themselves.
    void Circle(int x, int y, float radius, std::int16_t colour = 15) {
        SetFirstPoint(ctx, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        DrawCircle(ctx, radius, colour);
    }
    ErrorCode CircleError(float radius, std::int16_t colour = 15) {
        return testing::RaisedCode([&] { Circle(160, 100, radius, colour); });
    }

    testing::TestRun run;
    Context& ctx = *run.ctx;
};

TEST_F(CircleTest, RadiusZeroAndOneWriteTheCentreAndItsFourNeighbours) {
    Circle(100, 50, 0.0f);
    EXPECT_EQ(LitPixels(ctx.canvas), (PixelSet{{100, 50}}));

    ctx.canvas.Clear();
    Circle(100, 50, 1.0f);
    EXPECT_EQ(LitPixels(ctx.canvas), (PixelSet{{99, 50}, {101, 50}, {100, 49}, {100, 51}}));
}

TEST_F(CircleTest, TheMoonOutlineIsTheWorkedExample) {
    SetColour(ctx, std::array<OptionalArg, 1>{OptionalArg{11}});
    Circle(178, 48, 30.0f, -1);
    const PixelSet drawn = PixelsOf(ctx.canvas, 11);
    // The 22 steps give 22 * 8 = 176 points. Four coincide at x = 0 and four on the diagonal (21,
    // 21). Eight more fall together through scaling, as heights 2 and 3 both become 2, and 8 and 9
    // both become 7, which leaves 160.
    EXPECT_EQ(drawn.size(), 160u);
    EXPECT_EQ(drawn, Outline(kRadius30Steps, 178, 48, 213, false));
    const Bounds b = BoundsOf(drawn);
    EXPECT_EQ(b.xmin, 148);
    EXPECT_EQ(b.xmax, 208);
    EXPECT_EQ(b.ymin, 23);
    EXPECT_EQ(b.ymax, 73);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{178, 48}));
    EXPECT_EQ(ctx.drawing.plot_colour, 11);

    // The second moon outline is the same shape moved by (-8, -8).
    ctx.canvas.Clear();
    Circle(170, 40, 30.0f, 3);
    PixelSet moved;
    for (auto [x, y] : drawn) {
        moved.insert({x - 8, y - 8});
    }
    EXPECT_EQ(PixelsOf(ctx.canvas, 3), moved);
}

TEST_F(CircleTest, AspectOneIsRoundInPixelsAndAspectTwoHalvesTheXRadius) {
    SetFirstPoint(ctx, 160, 100);
    SetAspect(ctx, 1.0f);
    DrawCircle(ctx, 30.0f, 15);
    EXPECT_EQ(LitPixels(ctx.canvas), Outline(kRadius30Steps, 160, 100, 256, false));
    const Bounds round = BoundsOf(LitPixels(ctx.canvas));
    EXPECT_EQ(round.xmax - round.xmin, 60);
    EXPECT_EQ(round.ymax - round.ymin, 60);

    ctx.canvas.Clear();
    SetFirstPoint(ctx, 160, 100);
    SetAspect(ctx, 2.0f);
    DrawCircle(ctx, 30.0f, 15);
    // Above 1 the aspect shrinks the horizontal axis instead of stretching the vertical one: the
    // factor is 256 / 2 = 128 and (128 * 30 + 128) / 256 = 15, so the columns run from 145 to 175
    // while the rows keep the full 30.
    EXPECT_EQ(LitPixels(ctx.canvas), Outline(kRadius30Steps, 160, 100, 128, true));
    const Bounds tall = BoundsOf(LitPixels(ctx.canvas));
    EXPECT_EQ(tall.xmin, 145);
    EXPECT_EQ(tall.xmax, 175);
    EXPECT_EQ(tall.ymin, 70);
    EXPECT_EQ(tall.ymax, 130);

    // The aspect applied to that one circle only.
    ctx.canvas.Clear();
    Circle(160, 100, 30.0f);
    EXPECT_EQ(LitPixels(ctx.canvas), Outline(kRadius30Steps, 160, 100, 213, false));
}

TEST_F(CircleTest, RadiusRoundingAndRange) {
    // Ties go to the even number, so 29.5 rounds up to 30 and 30.5 rounds down to it.
    Circle(160, 100, 29.5f);
    const PixelSet thirty = Outline(kRadius30Steps, 160, 100, 213, false);
    EXPECT_EQ(LitPixels(ctx.canvas), thirty);
    ctx.canvas.Clear();
    Circle(160, 100, 30.5f);
    EXPECT_EQ(LitPixels(ctx.canvas), thirty);

    // 32767.4 rounds to 32767, the largest 16-bit radius, while 32767.5 goes to 32768. The sign is
    // expected to count before the size: minus infinity is an illegal call, not an overflow, and
    // -0.0 is refused although 0.0 draws a point.
    EXPECT_EQ(CircleError(32767.4f), 0);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float radius;
        ErrorCode code;
    } cases[] = {
        {32767.5f, err::kOverflow},
        {1.0e10f, err::kOverflow},
        {inf, err::kOverflow},
        {nan, err::kOverflow},
        {-0.0f, err::kIllegalFunctionCall},
        {-1.0f, err::kIllegalFunctionCall},
        {-inf, err::kIllegalFunctionCall},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CircleError(c.radius), c.code) << c.radius;
    }
}

TEST_F(CircleTest, ColourArguments) {
    SetColour(ctx, std::array<OptionalArg, 1>{OptionalArg{9}});
    Circle(160, 100, 0.0f, -1);
    EXPECT_EQ(ctx.canvas.ReadPixel(160, 100), 9);
    // 20 is cut to the mode's highest colour, 15. The -2 below must raise an error, although
    // ReduceColour on its own would cap its low byte, 254, at 15 as well.
    Circle(160, 100, 0.0f, 20);
    EXPECT_EQ(ctx.canvas.ReadPixel(160, 100), 15);
    EXPECT_EQ(CircleError(0.0f, -2), err::kIllegalFunctionCall);
}

TEST_F(CircleTest, BadAspectsAndAnglesAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float aspect : {0.0f, -0.0f, -1.0f, -inf, inf, nan}) {
        try {
            SetAspect(ctx, aspect);
            ADD_FAILURE() << aspect;
        } catch (const RunError& e) {
            EXPECT_EQ(e.code, err::kIllegalFunctionCall) << aspect;
        }
    }
    // These angles pass the setter and are refused by DrawCircle, unlike the aspects above.
    // 6.2831860 is the next float above 6.2831855, the float nearest to 2 pi.
    for (float angle : {6.2831860f, -6.2831860f, inf, -inf, nan}) {
        SetFirstPoint(ctx, 160, 100);
        SetArcStart(ctx, angle);
        try {
            DrawCircle(ctx, 10.0f, 15);
            ADD_FAILURE() << angle;
        } catch (const RunError& e) {
            EXPECT_EQ(e.code, err::kIllegalFunctionCall) << angle;
        }
        // A refused angle must not carry over to the next circle, so the options have to be
        // cleared on the error path too.
        EXPECT_FALSE(ctx.drawing.circle_options.start_given);
    }
    // 2 pi itself is accepted.
    SetFirstPoint(ctx, 160, 100);
    SetArcEnd(ctx, 6.2831855f);
    EXPECT_NO_THROW(DrawCircle(ctx, 10.0f, 15));
}

TEST_F(CircleTest, FiguresOutsideTheCanvasWriteOnlyTheirVisiblePoints) {
    // Centre off the left edge: only the right part of the outline shows.
    Circle(-20, 100, 30.0f);
    PixelSet visible;
    // Outline works in int and lists negative columns as well; -20 + 30 = 10, so the visible
    // points lie in columns 0 to 10.
    for (auto p : Outline(kRadius30Steps, -20, 100, 213, false)) {
        if (ctx.canvas.Contains(p.first, p.second)) {
            visible.insert(p);
        }
    }
    EXPECT_FALSE(visible.empty());
    EXPECT_EQ(LitPixels(ctx.canvas), visible);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{-20, 100}));

    // The leftmost point lies at -65535, which a 16-bit sum would wrap to x = 1.
    ctx.canvas.Clear();
    SetFirstPoint(ctx, -32768, 100);
    SetAspect(ctx, 1.0f);
    DrawCircle(ctx, 32767.0f, 15);
    // A centre at the top of the range reaches x = 65534, which would wrap to -2.
    SetFirstPoint(ctx, 32767, -32768);
    // Negative angles ask for the radius lines, so these get the wrap check too. The canvas is not
    // cleared between the two figures, and the one check after them covers both.
    SetArcStart(ctx, -3.0f);
    SetArcEnd(ctx, -6.0f);
    DrawCircle(ctx, 32767.0f, 15);
    EXPECT_TRUE(LitPixels(ctx.canvas).empty());

    // A huge circle whose top passes through the canvas writes only points inside it.
    SetFirstPoint(ctx, 160, 32000);
    // The top of this outline lies at y = 32000 - 31900 = 100, in column 160.
    SetAspect(ctx, 1.0f);
    DrawCircle(ctx, 31900.0f, 15);
    EXPECT_FALSE(LitPixels(ctx.canvas).empty());
    for (auto [x, y] : LitPixels(ctx.canvas)) {
        EXPECT_TRUE(InsideClip(ctx.drawing.clip_rect, x, y));
    }
}

TEST_F(CircleTest, NothingIsWrittenOutsideASmallerClipRect) {
    ctx.drawing.clip_rect = ClipRect{100, 200, 50, 150};
    const std::pair<int, int> centres[] = {{-32768, -32768}, {32767, 32767}, {-32768, 32767},
                                           {150, 100},       {0, 0},         {300, 190}};
    const float radii[] = {0.0f, 5.0f, 60.0f, 200.0f, 32767.0f};
    const float aspects[] = {0.0f, 0.01f, 1.0f, 3.0f, 1.0e6f};  // 0: the mode's own
    int drawn = 0;
    for (auto [cx, cy] : centres) {
        for (float radius : radii) {
            for (float aspect : aspects) {
                SetFirstPoint(ctx, static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy));
                if (aspect > 0.0f) {
                    SetAspect(ctx, aspect);
                }
                if (radius == 60.0f) {
                    SetArcStart(ctx, -0.5f);
                    SetArcEnd(ctx, -5.5f);
                }
                DrawCircle(ctx, radius, 15);
                ++drawn;
            }
        }
    }
    // 6 centres, 5 radii and 5 aspects make 150 figures, drawn over one another without a clear.
    // Some pixel has to be lit, or the loop below would pass with nothing to check.
    EXPECT_EQ(drawn, 150);
    const PixelSet lit = LitPixels(ctx.canvas);
    EXPECT_FALSE(lit.empty());
    for (auto [x, y] : lit) {
        ASSERT_TRUE(x >= 100 && x <= 200 && y >= 50 && y <= 150) << x << "," << y;
    }
}

TEST_F(CircleTest, ArcsWithRadiusLines) {
    constexpr int cx = 100;
    constexpr int cy = 100;
    // Radius 10, round: L = 7. From the top (position 14) to the left (28), both ends with
    // a line from the centre: the upper left quarter and two radius lines.
    SetFirstPoint(ctx, cx, cy);
    SetAspect(ctx, 1.0f);
    // With 7 steps to an octant the full turn has 56 positions, so pi / 2 falls on 56 / 4 = 14 and
    // pi on 28.
    SetArcStart(ctx, -1.5707964f);
    SetArcEnd(ctx, -3.1415927f);
    DrawCircle(ctx, 10.0f, 15);
    PixelSet expected;
    for (auto [x, y] : kRadius10Steps) {
        expected.insert({cx - x, cy - y});
        expected.insert({cx - y, cy - x});
    }
    for (int i = 0; i <= 10; ++i) {
        expected.insert({cx, cy - i});
        expected.insert({cx - i, cy});
    }
    EXPECT_EQ(LitPixels(ctx.canvas), expected);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{cx, cy}));
    EXPECT_EQ(ctx.drawing.pending_end, (Point16{cx, cy}));
    EXPECT_FALSE(ctx.drawing.circle_options.start_given);
    EXPECT_FALSE(ctx.drawing.circle_options.aspect_given);

    // End before start wraps round: everything but that quarter's inner points, no lines.
    ctx.canvas.Clear();
    SetFirstPoint(ctx, cx, cy);
    SetAspect(ctx, 1.0f);
    SetArcStart(ctx, 3.1415927f);
    SetArcEnd(ctx, 1.5707964f);
    DrawCircle(ctx, 10.0f, 15);
    PixelSet rest = Outline(kRadius10Steps, cx, cy, 256, false);
    // Index 0 is skipped because its points, (100, 90) and (90, 100), are the two ends of the arc
    // and stay lit. At index 7 both erases name the diagonal point (93, 93), and the second finds
    // nothing.
    for (int i = 1; i < 8; ++i) {
        auto [x, y] = kRadius10Steps[static_cast<std::size_t>(i)];
        rest.erase({cx - x, cy - y});
        rest.erase({cx - y, cy - x});
    }
    EXPECT_EQ(LitPixels(ctx.canvas), rest);

    // Only an end angle: the arc starts at the rightmost point; a line joins its end.
    ctx.canvas.Clear();
    SetFirstPoint(ctx, cx, cy);
    SetAspect(ctx, 1.0f);
    SetArcEnd(ctx, -1.5707964f);
    DrawCircle(ctx, 10.0f, 15);
    expected.clear();
    for (auto [x, y] : kRadius10Steps) {
        expected.insert({cx + y, cy - x});
        expected.insert({cx + x, cy - y});
    }
    for (int i = 0; i <= 10; ++i) {
        expected.insert({cx, cy - i});
    }
    EXPECT_EQ(LitPixels(ctx.canvas), expected);
}

TEST_F(CircleTest, APointSetterClearsTheOptions) {
    // Set before the point, these options are dropped by SetFirstPoint, so a full outline with the
    // mode's factor 213 is expected.
    SetArcStart(ctx, 1.0f);
    SetAspect(ctx, 1.0f);
    SetFirstPoint(ctx, 160, 100);
    DrawCircle(ctx, 30.0f, 15);
    EXPECT_EQ(LitPixels(ctx.canvas), Outline(kRadius30Steps, 160, 100, 213, false));
}

}  // namespace
}  // namespace vornik
