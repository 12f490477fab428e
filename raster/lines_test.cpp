#include "raster/lines.hpp"

#include <gtest/gtest.h>

#include "raster_fixture.hpp"

namespace vornik {
namespace {

using testing::GraphicsTest;
using testing::PixelSet;
using testing::RaisedCode;

class LineTest : public GraphicsTest {
  protected:
    void Line(int x1, int y1, int x2, int y2, std::int16_t style = -1, std::int16_t form = 0) {
        SetFirstPoint(ctx(), static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
        SetSecondPoint(ctx(), static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2));
        DrawLine(ctx(), 15, style, form);
    }
    static PixelSet Row(int y, int x_first, int x_last) {
        PixelSet set;
        for (int x = x_first; x <= x_last; ++x) {
            set.insert({x, y});
        }
        return set;
    }
};

TEST_F(LineTest, SteppingRule) {
    struct Case {
        int x1, y1, x2, y2;
        PixelSet pixels;
    } cases[] = {
        {0, 0, 4, 1, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 1, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {0,
         0,
         10,
         3,
         {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 3}, {9, 3}, {10, 3}}},
        {5, 5, 5, 5, {{5, 5}}},
        {3, 3, 6, 6, {{3, 3}, {4, 4}, {5, 5}, {6, 6}}},
        {0, 4, 1, 0, {{0, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 0}}},  // y-major: x moves after a quarter
        // The third case going up: the same steps, mirrored.
        {0,
         3,
         10,
         0,
         {{0, 3}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 0}, {9, 0}, {10, 0}}},
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        ctx().canvas.Clear();
        Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Lit(), c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(ctx().drawing.last_point,
                  (Point16{static_cast<std::int16_t>(c.x2), static_cast<std::int16_t>(c.y2)}));
        EXPECT_EQ(ctx().drawing.line_style, 0xFFFF);
    }
}

TEST_F(LineTest, ClippingAtEveryEdge) {
    struct Case {
        int x1, y1, x2, y2;
        PixelSet pixels;
    } cases[] = {
        // The horizon line: clipped at the right edge.
        {1, 179, 320, 179, Row(179, 1, 319)},
        {-5, 0, 3, 0, Row(0, 0, 3)},
        {318, 199, 330, 199, Row(199, 318, 319)},
        // Onto x = 0 from (-10, 0): D 20, N 5, d 10, q 0, r 5, t 5, h 3: enters at (0, 3).
        {-10,
         0,
         10,
         5,
         {{0, 3}, {1, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 5}, {8, 5}, {9, 5}, {10, 5}}},
        // Onto y = 199 from below: leaves the canvas at the bottom edge.
        {100, 197, 100, 260, {{100, 197}, {100, 198}, {100, 199}}},
        {100, -3, 100, 1, {{100, 0}, {100, 1}}},
        // Wholly outside: nothing.
        {-10, -10, -1, 50, {}},
        {400, 0, 500, 100, {}},
    };
    for (const Case& c : cases) {
        ctx().canvas.Clear();
        Line(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(Lit(), c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        EXPECT_EQ(ctx().drawing.last_point,
                  (Point16{static_cast<std::int16_t>(c.x2), static_cast<std::int16_t>(c.y2)}));
    }
}

TEST_F(LineTest, ClipRectangleBeyondTheCanvasDrawsOnlyThePixelsOnThePage) {
    // Not clipped at all: the line runs from outside the page, across it and out again.
    ctx().drawing.clip_rect = ClipRect{-50, 400, -50, 300};
    Line(-20, -20, 219, 219);
    PixelSet diagonal;
    for (int i = 0; i < 200; ++i) {
        diagonal.insert({i, i});
    }
    EXPECT_EQ(Lit(), diagonal);
}

TEST_F(LineTest, FarApartEndsStayInsideOrOverflow) {
    // Ends more than 32767 apart are clipped in wide arithmetic: only inside pixels.
    Line(-32768, 100, 32767, 100);
    EXPECT_EQ(Lit(), Row(100, 0, 319));
    ctx().canvas.Clear();
    Line(-32768, -32768, 32767, 32767);
    for (const auto& [x, y] : Lit()) {
        EXPECT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 200);
    }
    // Onto x = 0 from (-32000, 0) towards (700, 30000): D 32700, d 32000, r 30000; the
    // quotient 2rd / D would not fit 16 bits.
    EXPECT_EQ(RaisedCode([&] { Line(-32000, 0, 700, 30000); }), err::kOverflow);
}

TEST_F(LineTest, StylesAndBoxes) {
    // 8080h on a 20-pixel row: pixels 0, 8 and 16 from the left end, from either end.
    Line(0, 10, 19, 10, static_cast<std::int16_t>(0x8080));
    EXPECT_EQ(Lit(), (PixelSet{{0, 10}, {8, 10}, {16, 10}}));
    ctx().canvas.Clear();
    Line(19, 10, 0, 10, static_cast<std::int16_t>(0x8080));
    EXPECT_EQ(Lit(), (PixelSet{{0, 10}, {8, 10}, {16, 10}}));
    EXPECT_EQ(ctx().drawing.line_style, 0xFFFF);

    // Box 0..5 x 0..3 with F0F0h: bottom edge 6 positions (on on on on off off), top edge
    // continues with off off on on on on, right edge (4 positions) off off off off, left
    // edge on on on on.
    ctx().canvas.Clear();
    Line(0, 0, 5, 3, static_cast<std::int16_t>(0xF0F0), 1);
    const PixelSet expected = {{0, 3}, {1, 3}, {2, 3}, {3, 3},  // bottom
                               {2, 0}, {3, 0}, {4, 0}, {5, 0},  // top
                               {0, 0}, {0, 1}, {0, 2}};         // left ({0, 3} again)
    EXPECT_EQ(Lit(), expected);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{5, 3}));
}

TEST_F(LineTest, FilledBoxesAreClampedToTheCanvas) {
    SetFirstPoint(ctx(), 1, 180);
    SetSecondPoint(ctx(), 320, 200);
    DrawLine(ctx(), 8, -1, 2);
    EXPECT_EQ(CountColour(8), 319 * 20);
    EXPECT_EQ(ctx().canvas.ReadPixel(0, 190), 0);
    EXPECT_EQ(ctx().canvas.ReadPixel(1, 180), 8);
    EXPECT_EQ(ctx().canvas.ReadPixel(319, 199), 8);
    EXPECT_EQ(ctx().canvas.ReadPixel(319, 179), 0);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{320, 200}));
    ctx().canvas.Clear();
    Line(-50, 10, -1, 60, -1, 2);
    Line(10, 300, 40, 200, -1, 2);
    EXPECT_TRUE(Lit().empty());
    Line(5, 5, 2, 3, 0x0F0F, 2);  // corners in any order; the style is not applied
    EXPECT_EQ(CountColour(15), 4 * 3);
}

TEST_F(LineTest, BadFormRaisesErrorFiveAfterTakingThePoints) {
    EXPECT_EQ(RaisedCode([&] {
                  SetFirstPoint(ctx(), 1, 1);
                  SetSecondPoint(ctx(), 9, 9);
                  DrawLine(ctx(), 4, -1, 3);
              }),
              err::kIllegalFunctionCall);
    EXPECT_EQ(ctx().drawing.last_point, (Point16{9, 9}));
    EXPECT_EQ(ctx().drawing.plot_colour, 4);
    EXPECT_EQ(ctx().drawing.line_style, 0xFFFF);
    EXPECT_TRUE(Lit().empty());
}

TEST_F(LineTest, EmptyRegistersDrawFromLastPoint) {
    ctx().drawing.last_point = Point16{3, 3};
    SetSecondPoint(ctx(), 6, 3);
    DrawLine(ctx(), -1, -1, 0);
    EXPECT_EQ(Lit(), Row(3, 3, 6));
}

}  // namespace
}  // namespace vornik
