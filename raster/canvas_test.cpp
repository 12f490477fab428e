// The display memory's blocks and the canvas's pages taken at the end of a run.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vornik
