// The 640-pixel modes and the display pages, through every operation that draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/turtle.hpp"
#include "raster/circle.hpp"
#include "raster/drawing.hpp"
#include "raster/fill.hpp"
#include "raster/lines.hpp"
#include "strings/strings.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

using testing::Args;
using testing::RaisedCode;
using testing::TestRun;

// Checks the graphics modes 7, 8 and 9 by setting a mode through the public operations, drawing,
// and then reading back pixels, palette registers, page numbers and the drawing state. The fixture
// keeps one run and one context, so calls within a test build on each other; tests that compare
// modes start a new run for each one instead. Refused calls are caught as error codes, and the
// state is read again afterwards to see that it was kept. In an argument list kAbsent stands for
// an argument not given, which leaves the setting it would change as it is.
constexpr int kAbsent = -1;

class ModesTest : public ::testing::Test {
  protected:
    void Mode(std::initializer_list<int> list) { SetMode(ctx, Args(list)); }
    // Gives back the code that setting the mode raises, so that a test can go on to inspect the
    // context after the refusal.
    ErrorCode ModeError(std::initializer_list<int> list) {
        return RaisedCode([&] { Mode(list); });
    }
    // Pixels of `colour` on a page.
    long Count(int page, std::uint8_t colour) const {
        // Reads the page by its number whichever page is active, so a hidden page can be counted
        // too. The number must be below the mode's page count.
        const auto pixels = ctx.canvas.Page(page);
        return std::count(pixels.begin(), pixels.end(), colour);
    }
    // Corners are inclusive, so a single pixel has xmin equal to xmax. The default, with each
    // maximum below its minimum, means that no pixel was found.
    struct Box {
        int xmin = 0, xmax = -1, ymin = 0, ymax = -1;
    };
    // The bounding box of the active page's pixels that are not 0.
    Box LitBox() const {
        Box box{ctx.canvas.Width(), -1, ctx.canvas.Height(), -1};
        for (int y = 0; y < ctx.canvas.Height(); ++y) {
            for (int x = 0; x < ctx.canvas.Width(); ++x) {
                if (ctx.canvas.ReadPixel(x, y) != 0) {
                    box.xmin = std::min(box.xmin, x);
                    box.xmax = std::max(box.xmax, x);
                    box.ymin = std::min(box.ymin, y);
                    box.ymax = std::max(box.ymax, y);
                }
            }
        }
        return box;
    }
    // Both points go into the point registers first, because DrawLine takes its ends from there.
    // Style -1 has all 16 bits set, which gives an unbroken line; form picks line, outline or
    // filled box. The ends must fit 16 bits but may lie off the canvas.
    void Line(int x1, int y1, int x2, int y2, std::int16_t colour, std::int16_t form) {
        SetFirstPoint(ctx, static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1));
        SetSecondPoint(ctx, static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2));
        DrawLine(ctx, colour, -1, form);
    }
    void Turtle(const std::string& text) { RunTurtle(ctx, *MakeLiteral(ctx, text)); }

    // Must stay declared before ctx: members are initialised in declaration order, and ctx refers
    // to the context that run holds.
    TestRun run;
    Context& ctx = *run.ctx;
};

TEST_F(ModesTest, DescriptorsOfTheGraphicsModes) {
    struct Expected {
        int mode, hardware, width, height, columns, rows, cell_height, highest_colour,
            highest_palette_value, page_kib, pages, aspect_first, aspect_second;
    };
    // Aspect: (4/3) / (width / height) in 1/256, and its inverse, rounded to the nearest:
    // 320 x 200: 213.3 and 307.2; 640 x 200: 106.7 and 614.4; 640 x 350: 186.7 and 351.1.
    const Expected table[] = {
        {7, 0x0D, 320, 200, 40, 25, 8, 15, 15, 32, 8, 213, 307},
        {8, 0x0E, 640, 200, 80, 25, 8, 15, 15, 64, 4, 107, 614},
        {9, 0x10, 640, 350, 80, 25, 14, 15, 63, 128, 2, 187, 351},
    };
    for (const Expected& e : table) {
        const ModeDescriptor* mode = FindMode(static_cast<std::uint8_t>(e.mode));
        // An assertion that ends the test, since the lines below dereference the pointer.
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->hardware_mode, e.hardware) << e.mode;
        EXPECT_EQ(mode->width, e.width) << e.mode;
        EXPECT_EQ(mode->height, e.height) << e.mode;
        EXPECT_EQ(mode->text_columns, e.columns) << e.mode;
        EXPECT_EQ(mode->text_rows, e.rows) << e.mode;
        EXPECT_EQ(mode->text_cell_height, e.cell_height) << e.mode;
        EXPECT_EQ(mode->highest_colour, e.highest_colour) << e.mode;
        EXPECT_EQ(mode->highest_palette_value, e.highest_palette_value) << e.mode;
        EXPECT_EQ(mode->page_memory_kib, e.page_kib) << e.mode;
        EXPECT_EQ(mode->aspect_first, e.aspect_first) << e.mode;
        EXPECT_EQ(mode->aspect_second, e.aspect_second) << e.mode;

        // A new run for each mode, so the values checked below come from this one mode change and
        // not from the mode of the previous row.
        TestRun fresh;
        Context& c = *fresh.ctx;
        SetMode(c, Args({e.mode}));
        // The page count follows from the page size in 256 KiB of display memory: 256 / 32 = 8,
        // 256 / 64 = 4 and 256 / 128 = 2.
        EXPECT_EQ(c.display.pages, e.pages) << e.mode;
        EXPECT_EQ(c.canvas.Width(), e.width) << e.mode;
        EXPECT_EQ(c.canvas.Height(), e.height) << e.mode;
        const ClipRect& clip = c.drawing.clip_rect;
        // The clip rectangle includes its far edges, so a width of 640 gives an xmax of 639.
        EXPECT_EQ(clip.xmin, 0);
        EXPECT_EQ(clip.ymin, 0);
        EXPECT_EQ(clip.xmax, e.width - 1) << e.mode;
        EXPECT_EQ(clip.ymax, e.height - 1) << e.mode;
        // The centre of the canvas, with fractions of one half.
        EXPECT_EQ(c.drawing.last_point, (Point16{static_cast<std::int16_t>(e.width / 2),
                                                 static_cast<std::int16_t>(e.height / 2)}))
            << e.mode;
        EXPECT_EQ(c.drawing.last_point_fraction_x, 128);
        EXPECT_FLOAT_EQ(c.drawing.turtle.aspect, static_cast<float>(e.aspect_first) / 256.0f);
        EXPECT_EQ(c.drawing.foreground_colour, 15);
        EXPECT_EQ(c.drawing.plot_colour, 15);
        EXPECT_EQ(c.palette.border, 0);
    }
}

TEST_F(ModesTest, DefaultPalettesShowTheSixteenStandardColours) {
    // Modes 7 and 8 hold the RGBI values themselves, mode 9 the 64-colour values that show
    // the same colours: brown is 14h, dark grey to white 38h to 3Fh.
    const std::uint8_t enhanced[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    for (int mode : {7, 8, 9}) {
        TestRun fresh;
        Context& c = *fresh.ctx;
        SetMode(c, Args({mode}));
        for (std::uint8_t i = 0; i < 16; ++i) {
            EXPECT_EQ(c.palette.registers[i], mode == 9 ? enhanced[i] : i) << mode;
            // Registers that differ between modes must still show the same colour. Colour 6 is
            // held as 6 in modes 7 and 8 but as 14h in mode 9, where bit 2 gives red AA and bit 4
            // gives green 55: AA5500, brown.
            EXPECT_EQ(ShownColour(c.palette, c.palette.registers[i]), RgbiColour(i)) << mode;
        }
    }
    // Bits 2, 1, 0 add AA to red, green, blue; bits 5, 4, 3 add 55.
    EXPECT_EQ(EnhancedColour(0x01), 0x0000AAu);
    EXPECT_EQ(EnhancedColour(0x08), 0x000055u);
    EXPECT_EQ(EnhancedColour(0x10), 0x005500u);
    EXPECT_EQ(EnhancedColour(0x20), 0x550000u);
    EXPECT_EQ(EnhancedColour(0x14), 0xAA5500u);
    // 2Ah is 101010 in binary: bit 5 gives red 55, bit 3 gives blue 55 and bit 1 gives green AA.
    EXPECT_EQ(EnhancedColour(0x2A), 0x55AA55u);
    EXPECT_EQ(EnhancedColour(0x3F), 0xFFFFFFu);
}

TEST_F(ModesTest, SetColourTakesTheModesRangeOfPaletteValues) {
    Mode({9});
    // The second argument lands in palette register 0, so its limit is the mode's highest palette
    // value and not its highest colour.
    SetColour(ctx, Args({kAbsent, 63}));
    EXPECT_EQ(ctx.palette.registers[0], 63);
    EXPECT_EQ(RaisedCode([&] { SetColour(ctx, Args({kAbsent, 64})); }), err::kIllegalFunctionCall);
    // The first argument is a colour index, and stops at 15 even in mode 9, where palette values
    // go up to 63.
    EXPECT_EQ(RaisedCode([&] { SetColour(ctx, Args({16})); }), err::kIllegalFunctionCall);
    Mode({8});
    // 16 is a valid palette value in mode 9 but one too many here, so the limit has to come from
    // the mode in force.
    EXPECT_EQ(RaisedCode([&] { SetColour(ctx, Args({kAbsent, 16})); }), err::kIllegalFunctionCall);
    SetColour(ctx, Args({kAbsent, 15}));
    EXPECT_EQ(ctx.palette.registers[0], 15);
}

TEST_F(ModesTest, MonochromeModeTenIsRefusedAndChangesNothing) {
    Mode({9});
    // The point, the colours and register 0 get values that a mode change would replace, so a
    // refusal that came after part of the change would show below.
    SetFirstPoint(ctx, 600, 300);
    PlotPoint(ctx);
    SetColour(ctx, Args({4, 20}));
    EXPECT_EQ(ModeError({10}), err::kIllegalFunctionCall);
    EXPECT_EQ(ctx.display.mode_number, 9);
    EXPECT_EQ(ctx.canvas.Width(), 640);
    EXPECT_EQ(ctx.canvas.Height(), 350);
    // The point was plotted before SetColour chose 4, so it still has the default colour 15.
    EXPECT_EQ(ctx.canvas.ReadPixel(600, 300), 15);
    EXPECT_EQ(ctx.drawing.foreground_colour, 4);
    // A mode change that had gone through would have put this at the centre, (320, 175).
    EXPECT_EQ(ctx.drawing.last_point, (Point16{600, 300}));
    EXPECT_EQ(ctx.palette.registers[0], 20);
    EXPECT_TRUE(run.platform->display_open);
}

// With the aspects 213, 107 and 187 the sums are 21428, 10828 and 18828; dividing by 256 and
// dropping the fraction gives the three y radii.
TEST_F(ModesTest, ARadiusHundredCircleIsRoundOnAFourByThreeScreen) {
    // y radius = (aspect x 100 + 128) div 256: 83, 42 and 73.
    const struct { int mode, y_radius; } cases[] = {{7, 83}, {8, 42}, {9, 73}};
    for (const auto& c : cases) {
        TestRun fresh;
        Context& cx = *fresh.ctx;
        SetMode(cx, Args({c.mode}));
        const int w = cx.canvas.Width();
        const int h = cx.canvas.Height();
        SetFirstPoint(cx, static_cast<std::int16_t>(w / 2), static_cast<std::int16_t>(h / 2));
        DrawCircle(cx, 100.0f, 15);
        // Starts inside out, the minima past the canvas and the maxima at -1, so the first lit
        // pixel sets all four sides.
        Box box{w, -1, h, -1};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (cx.canvas.ReadPixel(x, y) != 0) {
                    box = Box{std::min(box.xmin, x), std::max(box.xmax, x), std::min(box.ymin, y),
                              std::max(box.ymax, y)};
                }
            }
        }
        // A distance between the outermost pixels, not a count: radius 100 covers 201 columns but
        // gives 200, twice the radius.
        const int across = box.xmax - box.xmin;
        const int down = box.ymax - box.ymin;
        EXPECT_EQ(across, 200) << c.mode;
        EXPECT_EQ(down, 2 * c.y_radius) << c.mode;
        // On a 4:3 screen a pixel is (4 / w) wide and (3 / h) high: the width in rows is
        // across x 4h / 3w.
        const double across_in_rows = across * 4.0 * h / (3.0 * w);
        // The y radius is a whole number, so the match is not exact: mode 9 has 146 rows against
        // 200 x 1400 / 1920 = 145.8, and mode 8 has 84 against 83.3. One row of difference is
        // allowed.
        EXPECT_NEAR(down, across_in_rows, 1.0) << c.mode;
    }
}

TEST_F(ModesTest, LinesBoxesAndFillsReachTheEdgesOfTheWideCanvas) {
    Mode({9});
    Line(-10, 349, 700, 349, 1, 0);  // clipped to x 0..639 on the last row
    EXPECT_EQ(Count(0, 1), 640);
    EXPECT_EQ(ctx.canvas.ReadPixel(639, 349), 1);
    // The last point keeps the end as it was given, not the place where the line was clipped.
    EXPECT_EQ(ctx.drawing.last_point, (Point16{700, 349}));
    Line(639, -5, 639, 400, 2, 0);  // the last column, whole
    EXPECT_EQ(Count(0, 2), 350);
    Line(600, 300, 700, 400, 3, 2);  // a box clamped at the bottom right corner
    // Clamped to x 600..639 and y 300..349, which is 40 columns by 50 rows.
    EXPECT_EQ(Count(0, 3), 40 * 50);
    // This corner has been drawn in 1, then 2, then 3; the latest operation wins.
    EXPECT_EQ(ctx.canvas.ReadPixel(639, 349), 3);

    ClearScreen(ctx, 1);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{320, 175}));
    SetFirstPoint(ctx, 0, 0);
    // Fill and border colour are both 5. The cleared page has no pixel of that colour, so only the
    // canvas edges can stop the fill.
    FloodFill(ctx, 5, 5);
    EXPECT_EQ(Count(0, 5), 640 * 350);

    // Mode 8: a fill of the whole 640 x 200 canvas from its bottom right corner.
    Mode({8});
    SetFirstPoint(ctx, 639, 199);
    FloodFill(ctx, 6, -1);
    EXPECT_EQ(Count(0, 6), 640 * 200);
}

TEST_F(ModesTest, TheTurtleDrawsAndFillsOnTheWideCanvas) {
    Mode({9});
    // A frame one pixel inside the edges, then a fill of its inside.
    Turtle("c7 bm1,1 r637 d347 l637 u347 bm320,175 p4,7");
    // The frame spans x 1 to 638 and y 1 to 348; its inside is 636 x 346 pixels.
    EXPECT_EQ(Count(0, 7), 2 * 638 + 2 * 348 - 4);
    EXPECT_EQ(Count(0, 4), 636 * 346);
    // The ring outside the frame has 1976 pixels. With 1968 on the frame and 220056 inside, that
    // makes the 224000 of the canvas, so the fill neither leaked through the frame nor left a gap.
    EXPECT_EQ(Count(0, 0), 640 * 350 - 638 * 348);
    EXPECT_EQ(ctx.canvas.ReadPixel(2, 2), 4);
    EXPECT_EQ(ctx.canvas.ReadPixel(637, 347), 4);
    EXPECT_EQ(ctx.canvas.ReadPixel(638, 348), 7);
    // The paint command leaves the last point at its starting pixel.
    EXPECT_EQ(ctx.drawing.last_point, (Point16{320, 175}));
    // Turns use the mode's aspect: after TA90 a step right of 100 goes up 100 x 187/256.
    Turtle("bm100,300 ta90 br100");
    // 100 x 187 / 256 is 73.05, so y goes from 300 to 227, while x stays at 100 after a quarter
    // turn.
    EXPECT_EQ(ctx.drawing.last_point, (Point16{100, 227}));
}

TEST_F(ModesTest, ClearScreenClearsTheTextRowsOfTheMode) {
    Mode({9});
    // Fills the whole page with colour 5, so any pixel that reads 0 afterwards was cleared. It
    // runs again before the second clear because the first leaves only the bottom rows painted.
    const auto paint = [&] {
        SetFirstPoint(ctx, 0, 0);
        SetSecondPoint(ctx, 639, 349);
        DrawLine(ctx, 5, -1, 2);
    };
    paint();
    ClearScreen(ctx, 2);  // the text window: 24 rows of 14 pixels
    EXPECT_EQ(Count(0, 0), 640 * 336);
    // Row 336 is the first pixel row of the 25th text row, which lies below the text window.
    EXPECT_EQ(ctx.canvas.ReadPixel(0, 336), 5);
    paint();
    ClearScreen(ctx, 0);
    EXPECT_EQ(Count(0, 0), 640 * 350);
}

TEST_F(ModesTest, ClearScreenInTextModeClearsTheTextScreenByItsTable) {
    // Text on every row, the cursor on the bottom row: -1 and 0 clear it all, 2 the 24 rows
    // of the text window, 1 nothing; each clear puts the cursor home.
    struct Case {
        std::int16_t option;
        bool top_cleared;
        bool bottom_cleared;
    };
    for (const Case& c :
         {Case{-1, true, true}, Case{0, true, true}, Case{1, false, false}, Case{2, true, false}}) {
        TestRun text;
        for (int row = 0; row < 25; ++row) {
            // The line break comes before each row but the first. One after the last row would
            // scroll the screen and lose the top row.
            text.ctx->text_screen.Write(row == 0 ? "x" : "\r\nx");
        }
        ClearScreen(*text.ctx, c.option);
        const TextScreen& screen = text.ctx->text_screen;
        EXPECT_EQ(screen.Cell(0, 0).character == ' ', c.top_cleared) << c.option;
        // Row 23 is the last row of the text window, so it goes with the top row; row 24 is
        // cleared only by the options that take the whole screen.
        EXPECT_EQ(screen.Cell(23, 0).character == ' ', c.top_cleared) << c.option;
        EXPECT_EQ(screen.Cell(24, 0).character == ' ', c.bottom_cleared) << c.option;
        EXPECT_EQ(screen.CursorRow(), c.option == 1 ? 24 : 0) << c.option;
        // The renderer's text picture took the cleared screen.
        EXPECT_EQ(text.platform->shown_text, c.option == 1 ? TextScreen{} : screen) << c.option;
    }
}

TEST_F(ModesTest, ReturningToTextModeClearsTheTextScreenAndGraphicsKeepIt) {
    ctx.text_screen.Write("kept");
    Mode({7});
    EXPECT_EQ(ctx.text_screen.Cell(0, 0).character, 'k');
    Mode({0});
    EXPECT_EQ(ctx.text_screen, TextScreen{});
}

TEST_F(ModesTest, PagesPerModeAndErrorFiveBeyondTheLast) {
    const struct { int mode, pages; } cases[] = {{7, 8}, {8, 4}, {9, 2}};
    for (const auto& c : cases) {
        TestRun fresh;
        Context& cx = *fresh.ctx;
        // The third argument is the active page and the fourth the visible one. Pages are numbered
        // from 0, so pages - 1 is the highest that is accepted.
        SetMode(cx, Args({c.mode, kAbsent, c.pages - 1}));
        EXPECT_EQ(cx.canvas.ActivePageNumber(), c.pages - 1) << c.mode;
        EXPECT_EQ(cx.canvas.VisiblePageNumber(), c.pages - 1) << c.mode;  // follows the active page
        // Only the visible page is given, so the mode and the active page stay as they were.
        SetMode(cx, Args({kAbsent, kAbsent, kAbsent, 0}));
        EXPECT_EQ(cx.canvas.ActivePageNumber(), c.pages - 1) << c.mode;
        EXPECT_EQ(cx.canvas.VisiblePageNumber(), 0) << c.mode;
        EXPECT_EQ(RaisedCode([&] {
                      SetMode(cx, Args({kAbsent, kAbsent, c.pages}));
                  }),
                  err::kIllegalFunctionCall)
            << c.mode;
        // The active page 0 is valid here and only the visible page is out of range; the checks
        // below show that the active page was not moved to 0 before the refusal.
        EXPECT_EQ(RaisedCode([&] {
                      SetMode(cx, Args({kAbsent, kAbsent, 0, c.pages}));
                  }),
                  err::kIllegalFunctionCall)
            << c.mode;
        EXPECT_EQ(cx.canvas.ActivePageNumber(), c.pages - 1) << c.mode;
        EXPECT_EQ(cx.canvas.VisiblePageNumber(), 0) << c.mode;
    }
}

TEST_F(ModesTest, APageBeyondTheNewModesLastKeepsThePreviousMode) {
    // The active and visible pages differ, so the checks below would notice if they were swapped
    // or reset.
    Mode({7, kAbsent, 5, 3});
    SetFirstPoint(ctx, 300, 190);
    PlotPoint(ctx);
    SetColour(ctx, Args({9}));
    EXPECT_EQ(ModeError({9, kAbsent, 5}), err::kIllegalFunctionCall);  // mode 9 has two pages
    EXPECT_EQ(ctx.display.mode_number, 7);
    EXPECT_EQ(ctx.display.pages, 8);
    EXPECT_EQ(ctx.canvas.Width(), 320);
    EXPECT_EQ(ctx.canvas.ActivePageNumber(), 5);
    EXPECT_EQ(ctx.canvas.VisiblePageNumber(), 3);
    // ReadPixel reads the active page, so this also shows that page 5 kept its pixels.
    EXPECT_EQ(ctx.canvas.ReadPixel(300, 190), 15);
    EXPECT_EQ(ctx.drawing.foreground_colour, 9);
}

TEST_F(ModesTest, DrawingOnOnePageWhileShowingAnother) {
    Mode({7, kAbsent, 1, 0});
    // Covers all of page 1 with a colour other than 0. The circle and the turtle draw in 2 and 3,
    // so no 0 may be left on that page.
    Line(0, 0, 319, 199, 14, 2);
    SetFirstPoint(ctx, 100, 100);
    DrawCircle(ctx, 20.0f, 2);
    Turtle("bm10,10 c3 r5");
    // Everything went to page 1; page 0, which is shown, is untouched.
    EXPECT_EQ(Count(0, 0), 320 * 200);
    const auto visible = ctx.canvas.VisiblePage();
    EXPECT_TRUE(std::all_of(visible.begin(), visible.end(), [](std::uint8_t p) { return p == 0; }));
    EXPECT_EQ(Count(1, 0), 0);
    // Pixel (12, 10), in the middle of the turtle's stroke from x 10 to 15. Pages are stored row
    // after row, so its index is y x width + x.
    EXPECT_EQ(ctx.canvas.Page(1)[10 * 320 + 12], 3);
    // Showing page 1 changes no pixel and does not clear.
    Mode({kAbsent, kAbsent, kAbsent, 1});
    EXPECT_EQ(ctx.canvas.VisiblePageNumber(), 1);
    EXPECT_EQ(ctx.canvas.VisiblePage()[10 * 320 + 12], 3);
    // Drawing on page 0 again; ClearScreen clears the active page only.
    Mode({kAbsent, kAbsent, 0, 1});
    SetFirstPoint(ctx, 5, 5);
    PlotPoint(ctx);
    EXPECT_EQ(ctx.canvas.Page(0)[5 * 320 + 5], 15);
    // Page 0 is active while page 1 is shown, so this tells clearing the active page apart from
    // clearing the visible one.
    ClearScreen(ctx, 0);
    EXPECT_EQ(Count(0, 0), 320 * 200);
    EXPECT_EQ(ctx.canvas.Page(1)[10 * 320 + 12], 3);
}

TEST_F(ModesTest, AModeChangeClearsEveryPage) {
    // Pages 6 and 2 are painted so that the clearing is tested on pages other than page 0, which
    // becomes active after the change.
    Mode({7, kAbsent, 6});
    Line(0, 0, 319, 199, 4, 2);
    Mode({7, kAbsent, 2});
    Line(0, 0, 319, 199, 4, 2);
    Mode({8});
    EXPECT_EQ(ctx.canvas.ActivePageNumber(), 0);
    EXPECT_EQ(ctx.canvas.VisiblePageNumber(), 0);
    // Back to mode 7 because mode 8 has only four pages, and the loop below reads all eight.
    Mode({7});
    for (int page = 0; page < 8; ++page) {
        EXPECT_EQ(Count(page, 0), 320 * 200) << page;
    }
}

}  // namespace
}  // namespace vornik
