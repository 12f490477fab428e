// The display memory's blocks and the canvas's pages taken at the end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "raster/raster_state.hpp"
#include "raster/zeroed_bytes.hpp"

namespace vornik {
namespace {

// Both ways a block is taken: from calloc (small) and mapped (a display page, 64000 bytes).
TEST(ZeroedBytesTest, StartsAtZeroAndResizesKeepingWhatFits) {
    for (const std::size_t size : {std::size_t{100}, std::size_t{64000}}) {
        ZeroedBytes bytes(size);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[size - 1], 0);
        bytes[0] = 7;
        bytes[size - 1] = 9;
        // Growing across the mapped size keeps every old byte and adds zeros.
        bytes.Resize(size * 2);
        ASSERT_EQ(bytes.size(), size * 2);
        EXPECT_EQ(bytes[0], 7);
        EXPECT_EQ(bytes[size - 1], 9);
        EXPECT_EQ(bytes[size], 0);
        EXPECT_EQ(bytes[size * 2 - 1], 0);
        const ZeroedBytes copy = bytes;
        bytes.Zero();
        EXPECT_EQ(bytes.size(), size * 2);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[size - 1], 0);
        EXPECT_EQ(copy[0], 7);
        EXPECT_EQ(copy[size - 1], 9);
        bytes.Resize(1);
        EXPECT_EQ(bytes.size(), 1u);
        EXPECT_EQ(bytes[0], 0);
    }
}

// A canvas of mode 7's 320 x 200 with two pages, page 1 active: what it drew goes with the
// taken pages, and it stays of the same shape, blank.
TEST(CanvasTest, TakenPagesLeaveABlankCanvasOfTheSameShape) {
    Canvas canvas;
    canvas.SelectPages(1, 0);
    canvas.WritePixel(319, 199, 12);
    canvas.SelectPages(0, 1);
    canvas.WritePixel(0, 0, 5);
    const Canvas taken = canvas.TakePages();
    EXPECT_EQ(taken.Page(0)[0], 5);
    EXPECT_EQ(taken.Page(1)[199 * 320 + 319], 12);
    EXPECT_EQ(taken.VisiblePageNumber(), 1);
    EXPECT_EQ(canvas.Width(), 320);
    EXPECT_EQ(canvas.Height(), 200);
    EXPECT_EQ(canvas.ActivePageNumber(), 0);
    EXPECT_EQ(canvas.VisiblePageNumber(), 1);
    EXPECT_EQ(canvas.Page(0)[0], 0);
    EXPECT_EQ(canvas.Page(1)[199 * 320 + 319], 0);
    canvas.WritePixel(1, 1, 3);
    EXPECT_EQ(canvas.ReadPixel(1, 1), 3);
    EXPECT_EQ(taken.Page(0)[321], 0);
}

// How many pixels of a page show this colour.
std::ptrdiff_t CountOnPage(const Canvas& canvas, int page, std::uint8_t colour) {
    const auto pixels = canvas.Page(page);
    return std::count(pixels.begin(), pixels.end(), colour);
}

// Writing 0 on a page that has no memory yet changes nothing and takes none, whichever way it
// is written; the page reads as 320 x 200 = 64000 pixels of 0.
TEST(CanvasTest, ZerosOnAFreshPageTakeNoMemory) {
    const struct {
        const char* way;
        void (*write)(Canvas&);
    } cases[] = {
        {"pixel", [](Canvas& c) { c.WritePixel(10, 10, 0); }},
        {"run", [](Canvas& c) { c.HorizontalRun(0, 5, 320, 0); }},
        {"box", [](Canvas& c) { c.FillBox(0, 0, 319, 199, 0); }},
        {"clear", [](Canvas& c) { c.Clear(); }},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        c.write(canvas);
        EXPECT_FALSE(canvas.ActivePageHeld()) << c.way;
        EXPECT_EQ(CountOnPage(canvas, 0, 0), 64000) << c.way;
        EXPECT_EQ(canvas.ReadPixel(10, 10), 0) << c.way;
    }
}

// Every way of writing a colour gives the page memory and shows the pixels written.
TEST(CanvasTest, EachWayOfWritingAColourShowsItsPixels) {
    const struct {
        const char* way;
        void (*write)(Canvas&);
        int x;
        int y;
        std::ptrdiff_t count;
    } cases[] = {
        {"pixel", [](Canvas& c) { c.WritePixel(319, 199, 9); }, 319, 199, 1},
        // From x = -5, ten pixels: the five from 0 to 4 are on the canvas.
        {"run", [](Canvas& c) { c.HorizontalRun(-5, 3, 10, 9); }, 4, 3, 5},
        {"page writer", [](Canvas& c) { c.ActivePageWriter().Write(7, 8, 9); }, 7, 8, 1},
        {"row", [](Canvas& c) { c.ActiveRow(150)[20] = 9; }, 20, 150, 1},
        // Columns -3 to 2 and rows 198 to 250: columns 0 to 2 of rows 198 and 199.
        {"box", [](Canvas& c) { c.FillBox(-3, 198, 2, 250, 9); }, 2, 199, 6},
    };
    for (const auto& c : cases) {
        Canvas canvas;
        c.write(canvas);
        EXPECT_TRUE(canvas.ActivePageHeld()) << c.way;
        EXPECT_EQ(canvas.ReadPixel(c.x, c.y), 9) << c.way;
        EXPECT_EQ(CountOnPage(canvas, 0, 9), c.count) << c.way;
        EXPECT_EQ(CountOnPage(canvas, 0, 0), 64000 - c.count) << c.way;
    }
}

// Page 3 drawn after page 0: page 0 keeps its pixel, pages 1 and 2 (never drawn) and 4
// read as 0. Clearing rows clears those rows only; a clear and a mode change clear all.
TEST(CanvasTest, PagesKeepTheirPixelsUntilAClearOrAModeChange) {
    Canvas canvas;
    canvas.WritePixel(1, 1, 5);
    canvas.SelectPages(3, 0);
    EXPECT_FALSE(canvas.ActivePageHeld());
    EXPECT_EQ(canvas.ReadPixel(1, 1), 0);
    canvas.FillBox(0, 10, 319, 12, 4);
    EXPECT_EQ(canvas.Page(0)[321], 5);
    EXPECT_EQ(CountOnPage(canvas, 3, 4), 960);
    for (const int page : {1, 2, 4}) {
        EXPECT_EQ(CountOnPage(canvas, page, 0), 64000) << page;
    }
    // Row 11 goes; rows 10 and 12 stay: 640 pixels.
    canvas.FillBox(0, 11, 319, 11, 0);
    EXPECT_EQ(CountOnPage(canvas, 3, 4), 640);
    EXPECT_EQ(canvas.ReadPixel(0, 11), 0);
    EXPECT_EQ(canvas.ReadPixel(319, 12), 4);
    canvas.Clear();
    EXPECT_EQ(CountOnPage(canvas, 0, 0), 64000);
    EXPECT_EQ(CountOnPage(canvas, 3, 0), 64000);

    canvas.SelectPages(1, 1);
    canvas.WritePixel(0, 0, 2);
    canvas.Reshape(640, 350, 2);
    EXPECT_FALSE(canvas.ActivePageHeld());
    EXPECT_EQ(canvas.Page(0).size(), 640u * 350u);
    EXPECT_EQ(CountOnPage(canvas, 0, 0), 640 * 350);
    EXPECT_EQ(CountOnPage(canvas, 1, 0), 640 * 350);
    canvas.SelectPages(1, 0);
    canvas.WritePixel(639, 349, 15);
    EXPECT_EQ(canvas.Page(1)[640 * 350 - 1], 15);
    EXPECT_EQ(CountOnPage(canvas, 0, 0), 640 * 350);
}

}  // namespace
}  // namespace vornik
