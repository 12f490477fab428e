#include "raster/fill.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "commands/turtle.hpp"
#include "raster/circle.hpp"
#include "raster/drawing.hpp"
#include "runtime/error.hpp"
#include "strings/strings.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

constexpr std::uint8_t kBorder = 4;
constexpr std::uint8_t kPaint = 2;

class FillTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::SelectGraphicsMode(ctx); }

    void Fill(int x, int y, std::int16_t paint = kPaint, std::int16_t border = kBorder) {
        SetFirstPoint(ctx, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        FloodFill(ctx, paint, border);
    }
    ErrorCode FillError(int x, int y, std::int16_t paint = kPaint, std::int16_t border = kBorder) {
        return testing::RaisedCode([&] { Fill(x, y, paint, border); });
    }
    void Set(int x, int y, std::uint8_t colour) { ctx.canvas.WritePixel(x, y, colour); }
    std::uint8_t At(int x, int y) const { return ctx.canvas.ReadPixel(x, y); }
    // The outline of the square from (10, 10) to (20, 20) in the border colour.
    void Square() {
        for (int i = 10; i <= 20; ++i) {
            Set(i, 10, kBorder);
            Set(i, 20, kBorder);
            Set(10, i, kBorder);
            Set(20, i, kBorder);
        }
    }
    int Count(std::uint8_t colour) const {
        int n = 0;
        for (std::uint8_t c : ctx.canvas.ActivePage()) {
            n += c == colour ? 1 : 0;
        }
        return n;
    }
    // Every pixel of the square's inside is `inside_rows_colour(y)`; nothing outside changed.
    template <typename RowColour>
    void ExpectSquare(RowColour inside_rows_colour) const {
        for (int y = 0; y < kCanvasHeight; ++y) {
            for (int x = 0; x < kCanvasWidth; ++x) {
                const bool inside = x > 10 && x < 20 && y > 10 && y < 20;
                const bool edge = !inside && x >= 10 && x <= 20 && y >= 10 && y <= 20;
                const std::uint8_t want = inside ? inside_rows_colour(y) : edge ? kBorder : 0;
                ASSERT_EQ(At(x, y), want) << x << "," << y;
            }
        }
    }
    // A fresh arena whose free block is `free_bytes` (even, like every block) long after one
    // used 4-byte block.
    void NearlyFullStorage(std::uint16_t free_bytes) {
        constexpr std::uint16_t kStart = 0x1000;
        InitStringStorage(ctx, kStart, static_cast<std::uint16_t>(kStart + 4 + free_bytes));
        variable = *DeclareStringVariable(ctx);
        AssignString(ctx, *MakeLiteral(ctx, "ab"), variable);
        ASSERT_EQ(FreeBlockAtRoving(ctx).size_bytes, free_bytes);
    }

    void Turtle(std::string_view text) { RunTurtle(ctx, *MakeLiteral(ctx, text)); }
    ErrorCode TurtleError(std::string_view text) {
        return testing::RaisedCode([&] { Turtle(text); });
    }

    testing::TestRun run;
    Context& ctx = *run.ctx;
    VariableHandle variable = 0;
};

TEST_F(FillTest, FillsTheInsideOfASquare) {
    Square();
    Fill(15, 13);
    ExpectSquare([](int) { return kPaint; });
    EXPECT_EQ(ctx.drawing.plot_colour, kPaint);
    EXPECT_EQ(ctx.drawing.border_colour, kBorder);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{15, 13}));
}

TEST_F(FillTest, AFullRowInThePaintColourStopsTheFillAndOneGapLetsItThrough) {
    Square();
    for (int x = 11; x <= 19; ++x) {
        Set(x, 15, kPaint);
    }
    Fill(15, 12);
    ExpectSquare([](int y) { return y <= 15 ? kPaint : 0; });

    ctx.canvas.Clear();
    Square();
    for (int x = 11; x <= 19; ++x) {
        Set(x, 15, x == 17 ? 0 : kPaint);
    }
    Fill(15, 12);
    ExpectSquare([](int) { return kPaint; });

    // Started on that full row, the fill still spreads up and down.
    ctx.canvas.Clear();
    Square();
    for (int x = 11; x <= 19; ++x) {
        Set(x, 15, kPaint);
    }
    Fill(12, 15);
    ExpectSquare([](int) { return kPaint; });
}

TEST_F(FillTest, SeedsOnABorderOrOutsideTheClipPaintNothing) {
    Square();
    ctx.drawing.plot_colour = 7;
    Fill(10, 15);
    ExpectSquare([](int) { return std::uint8_t{0}; });
    EXPECT_EQ(ctx.drawing.plot_colour, kPaint);

    ctx.drawing.plot_colour = 7;
    Fill(320, 15);
    Fill(-1, -1);
    EXPECT_EQ(Count(0), kCanvasWidth * kCanvasHeight - 40);
    EXPECT_EQ(ctx.drawing.plot_colour, 7);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{-1, -1}));
}

TEST_F(FillTest, OnlyEdgeNeighboursConnect) {
    // A seed boxed in by its four edge neighbours paints only itself.
    Set(99, 50, kBorder);
    Set(101, 50, kBorder);
    Set(100, 49, kBorder);
    Set(100, 51, kBorder);
    Fill(100, 50);
    EXPECT_EQ(At(100, 50), kPaint);
    EXPECT_EQ(Count(kPaint), 1);

    // A diamond of border pixels touching only at corners holds the fill in.
    ctx.canvas.Clear();
    for (int i = 0; i <= 5; ++i) {
        Set(50 + i, 40 + i, kBorder);
        Set(50 - i, 40 + i, kBorder);
        Set(50 + i, 50 - i, kBorder);
        Set(50 - i, 50 - i, kBorder);
    }
    Fill(50, 45);
    // Rows 41..49 of the diamond hold 1, 3, 5, 7, 9, 7, 5, 3, 1 inner pixels.
    EXPECT_EQ(Count(kPaint), 41);
    EXPECT_EQ(At(50, 39), 0);
    EXPECT_EQ(At(44, 45), 0);
}

TEST_F(FillTest, ColourArguments) {
    SetColour(ctx, std::array<OptionalArg, 1>{OptionalArg{6}});
    // -1 and -1: ForegroundColour up to ForegroundColour, the painted pixels acting as border.
    for (int x = 0; x < kCanvasWidth; ++x) {
        Set(x, 60, 6);
    }
    Fill(5, 5, -1, -1);
    EXPECT_EQ(Count(6), kCanvasWidth * 61);
    EXPECT_EQ(ctx.drawing.border_colour, 6);

    // Paint -2 draws in 15; border 300 (low 8 bits 44) stops at 15.
    ctx.canvas.Clear();
    Square();
    for (int i = 10; i <= 20; ++i) {
        Set(i, 10, 15);
        Set(i, 20, 15);
        Set(10, i, 15);
        Set(20, i, 15);
    }
    Fill(15, 15, -2, 300);
    EXPECT_EQ(Count(15), 40 + 81);
    EXPECT_EQ(ctx.drawing.plot_colour, 15);
    EXPECT_EQ(ctx.drawing.border_colour, 15);
}

TEST_F(FillTest, TheMoonBecomesADiscAndThenTheCrescent) {
    SetColour(ctx, std::array<OptionalArg, 1>{OptionalArg{11}});
    SetFirstPoint(ctx, 178, 48);
    DrawCircle(ctx, 30.0f, -1);
    Fill(178, 48, -1, -1);
    EXPECT_EQ(Count(11), 2419);

    SetColour(ctx, std::array<OptionalArg, 1>{OptionalArg{0}});
    SetFirstPoint(ctx, 170, 40);
    DrawCircle(ctx, 30.0f, -1);
    Fill(170, 40, -1, -1);
    EXPECT_EQ(Count(11), 626);
    int xmin = kCanvasWidth, xmax = 0, ymin = kCanvasHeight, ymax = 0;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            if (At(x, y) == 11) {
                xmin = std::min(xmin, x);
                xmax = std::max(xmax, x);
                ymin = std::min(ymin, y);
                ymax = std::max(ymax, y);
            }
        }
    }
    EXPECT_EQ(xmin, 151);
    EXPECT_EQ(xmax, 208);
    EXPECT_EQ(ymin, 30);
    EXPECT_EQ(ymax, 73);
}

TEST_F(FillTest, RunsAndRowsStayInsideTheClipRect) {
    ctx.drawing.clip_rect = ClipRect{100, 200, 50, 150};
    Fill(150, 100, 5, 5);
    EXPECT_EQ(Count(5), 101 * 101);
    EXPECT_EQ(At(100, 50), 5);
    EXPECT_EQ(At(200, 150), 5);
    EXPECT_EQ(At(99, 100), 0);
    EXPECT_EQ(At(150, 151), 0);
}

TEST_F(FillTest, AWholeCanvasFillNeedsTwoSlotsAndLeavesTheStorageIntact) {
    // (30 - 11) div 9 = 2 slots: enough for a convex region.
    NearlyFullStorage(30);
    Fill(160, 100, 5, 5);
    EXPECT_EQ(Count(5), kCanvasWidth * kCanvasHeight);
    EXPECT_EQ(FreeBlockAtRoving(ctx).size_bytes, 30);
    EXPECT_EQ(StringText(ctx, VariableValue(variable)), "ab");
    // The storage still works after lending its free block.
    AssignString(ctx, *MakeLiteral(ctx, "cdef"), variable);
    EXPECT_EQ(StringText(ctx, VariableValue(variable)), "cdef");
}

TEST_F(FillTest, RunsOutOfQueueWithTheStorageNearlyFull) {
    // (28 - 11) div 9 = 1 slot: the row above the seed queues a second run while the first waits.
    NearlyFullStorage(28);
    EXPECT_EQ(FillError(160, 100, 5, 5), err::kOutOfMemory);
    // What was painted before stays: the seed's row and the row above it.
    EXPECT_EQ(Count(5), 2 * kCanvasWidth);
    for (int x = 0; x < kCanvasWidth; ++x) {
        ASSERT_EQ(At(x, 99), 5);
        ASSERT_EQ(At(x, 100), 5);
    }
    EXPECT_EQ(StringText(ctx, VariableValue(variable)), "ab");

    // Below 27 bytes there is no queue at all, even for a seed outside the canvas.
    ctx.canvas.Clear();
    NearlyFullStorage(26);
    EXPECT_EQ(FillError(-5, 100), err::kOutOfMemory);
    EXPECT_EQ(FillError(160, 100), err::kOutOfMemory);
    EXPECT_EQ(Count(0), kCanvasWidth * kCanvasHeight);
    NearlyFullStorage(28);
    EXPECT_EQ(FillError(-5, 100), 0);
}

TEST_F(FillTest, TheTurtlesPaintCommandFillsFromThePen) {
    Square();
    Turtle("bm15,13 p2,4");
    ExpectSquare([](int) { return kPaint; });
    EXPECT_EQ(ctx.drawing.plot_colour, kPaint);
    EXPECT_EQ(ctx.drawing.border_colour, kBorder);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{15, 13}));
    // The colours are reduced like C's: no -1 rule, values above 15 taken as 15.
    Turtle("P-1,300");
    EXPECT_EQ(ctx.drawing.plot_colour, 15);
    EXPECT_EQ(ctx.drawing.border_colour, 15);
    EXPECT_EQ(TurtleError("P2"), err::kIllegalFunctionCall);
    EXPECT_EQ(TurtleError("P2;4"), err::kIllegalFunctionCall);
}

TEST_F(FillTest, ThePaintCommandOutsideTheClipOnlySetsItsColours) {
    Turtle("bm0,50 bl3 p6,7");
    EXPECT_EQ(Count(0), kCanvasWidth * kCanvasHeight);
    EXPECT_EQ(ctx.drawing.plot_colour, 6);
    EXPECT_EQ(ctx.drawing.border_colour, 7);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{-3, 50}));
}

TEST_F(FillTest, ThePaintCommandNeedsAQueueEvenOutsideTheClip) {
    NearlyFullStorage(26);
    EXPECT_EQ(TurtleError("bm0,50 bl3 p6,7"), err::kOutOfMemory);
    NearlyFullStorage(28);
    EXPECT_EQ(TurtleError("bm160,100 p6,6"), err::kOutOfMemory);
    EXPECT_EQ(Count(6), 2 * kCanvasWidth);
}

// Tile rows of four bytes, planes 0 to 3: colour 2 is plane 1, colour 1 plane 0.
const std::string kGreenRow("\x00\xFF\x00\x00", 4);
const std::string kBlueRow("\xFF\x00\x00\x00", 4);
const std::string kBlackRow(4, '\0');
const std::string kBorderRow("\x00\x00\xFF\x00", 4);  // colour 4

class TiledFillTest : public FillTest {
  protected:
    void Tiled(int x, int y, const std::string& tile,
               std::optional<std::string> background = std::nullopt,
               std::int16_t border = kBorder) {
        SetFirstPoint(ctx, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        const std::optional<StringValue> background_value =
            background ? std::optional<StringValue>(*MakeLiteral(ctx, *background)) : std::nullopt;
        FloodFillTiled(ctx, *MakeLiteral(ctx, tile), border, background_value);
    }
    ErrorCode TiledError(const std::string& tile, std::optional<std::string> background, int x = 15,
                         int y = 13) {
        return testing::RaisedCode([&] { Tiled(x, y, tile, background); });
    }
};

TEST_F(TiledFillTest, AStripeTileInASquare) {
    Square();
    ctx.drawing.plot_colour = 7;
    Tiled(15, 13, kGreenRow + kBlueRow);
    // The pattern is aligned to the canvas: even rows show tile row 0.
    ExpectSquare([](int y) { return static_cast<std::uint8_t>(y % 2 == 0 ? 2 : 1); });
    EXPECT_EQ(ctx.drawing.plot_colour, 7);  // a tile has no one colour
    EXPECT_EQ(ctx.drawing.border_colour, kBorder);
    EXPECT_EQ(ctx.drawing.last_point, (Point16{15, 13}));
    // The first queued run is the seed's row, 11 to 19 on row 13, to be examined below, in tile
    // row 1: x, y, the unused word, the length, then 40h with the tile row.
    const std::uint16_t slot = static_cast<std::uint16_t>(FreeBlockAtRoving(ctx).address + 2);
    EXPECT_EQ(ctx.data.Read16(slot), 11);
    EXPECT_EQ(ctx.data.Read16(static_cast<std::uint16_t>(slot + 2)), 13);
    EXPECT_EQ(ctx.data.Read16(static_cast<std::uint16_t>(slot + 6)), 9);
    EXPECT_EQ(ctx.data.Read8(static_cast<std::uint16_t>(slot + 8)), 0x41);
}

TEST_F(TiledFillTest, BitSevenIsTheLeftmostOfEightColumnsAcross) {
    Square();
    Tiled(15, 13, "\xF0");  // one row, plane 0 only: colour 1 in columns 0 to 3 of each 8
    for (int y = 11; y <= 19; ++y) {
        for (int x = 11; x <= 19; ++x) {
            ASSERT_EQ(At(x, y), (x % 8) < 4 ? 1 : 0) << x << "," << y;
        }
    }
    EXPECT_EQ(Count(1), 5 * 9);
}

TEST_F(TiledFillTest, ATileInTheBorderColourFillsLikeThePlainFill) {
    Square();
    Tiled(15, 13, kBorderRow);
    ExpectSquare([](int) { return kBorder; });
    // Painted, the region is all border now: a second fill finds nothing to do.
    Tiled(12, 12, kGreenRow);
    ExpectSquare([](int) { return kBorder; });
}

TEST_F(TiledFillTest, ABackgroundTileLetsTheFillPassRowsThatLookPainted) {
    // Tile row 1 is black like the canvas: without a background tile those rows change
    // nothing and the fill stops at them, leaving only the seed's row.
    Square();
    Tiled(15, 14, kGreenRow + kBlackRow);
    ExpectSquare([](int y) { return static_cast<std::uint8_t>(y == 14 ? 2 : 0); });

    ctx.canvas.Clear();
    Square();
    Tiled(15, 14, kGreenRow + kBlackRow, std::string(1, '\0'));  // padded to a row of zeros
    ExpectSquare([](int y) { return static_cast<std::uint8_t>(y % 2 == 0 ? 2 : 0); });
    EXPECT_EQ(Count(2), 4 * 9);
}

// Two background rows next to each other (rows 3 and 0 of the repeat) in a small region
// with many borders: without the rule that a background run counts as changed only until
// each of its pixels has been reached, the fill went back and forth between such rows for
// ever. It ends, with the region connected to the seed painted.
TEST_F(TiledFillTest, AdjacentBackgroundRowsEnd) {
    // '#' border (4), 'b' blue (1), '.' black.
    const char* const before[] = {"###.b#.b", "...b#...", ".#..b.bb",
                                  "#b.##bb#", "..bb..#.", "b#....##"};
    const char* const after[] = {"###..#..", "bbbb#bbb", "b#bbbbbb",
                                 "#..##..#", "......#.", "b#bbbb##"};
    const auto colour = [](char c) {
        return static_cast<std::uint8_t>(c == '#' ? kBorder : c == 'b' ? 1 : 0);
    };
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            Set(x, y, colour(before[y][x]));
        }
    }
    ctx.drawing.clip_rect = ClipRect{0, 7, 0, 5};
    Tiled(0, 2, kBlackRow + kBlueRow + kBlueRow + kBlackRow, kBlackRow);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(At(x, y), colour(after[y][x])) << x << "," << y;
        }
    }
}

TEST_F(TiledFillTest, TileAndBackgroundErrors) {
    const std::string zeros(255, '\0');
    const struct {
        std::string tile;
        std::optional<std::string> background;
        ErrorCode code;
    } cases[] = {
        {"", std::nullopt, err::kIllegalFunctionCall},
        {std::string(256, '\x01'), std::nullopt, err::kIllegalFunctionCall},
        {std::string(255, '\x01'), std::nullopt, 0},
        {kGreenRow, std::string(), err::kIllegalFunctionCall},
        {kGreenRow, std::string(256, '\0'), err::kIllegalFunctionCall},
        {kGreenRow, zeros, 0},
        // Three background rows in a row, counted around the repeat of the pattern.
        {kBlackRow + kBlackRow + kBlackRow, std::string(1, '\0'), err::kIllegalFunctionCall},
        {kBlackRow + kBlackRow, std::string(1, '\0'), err::kIllegalFunctionCall},
        {kBlackRow, std::string(1, '\0'), err::kIllegalFunctionCall},
        {kBlackRow + kBlackRow + kGreenRow + kBlackRow, kBlackRow, err::kIllegalFunctionCall},
        {kBlackRow + kBlackRow + kGreenRow, kBlackRow, 0},
        {kBlackRow + kGreenRow + kBlackRow, kBlackRow, 0},
        // Only the background's first row counts.
        {kBlackRow + kGreenRow, kBlackRow + kGreenRow + kGreenRow, 0},
        {kBlackRow, kGreenRow + kBlackRow, 0},
    };
    for (const auto& c : cases) {
        ctx.canvas.Clear();
        EXPECT_EQ(TiledError(c.tile, c.background), c.code)
            << c.tile.size() << " " << (c.background ? c.background->size() : 0);
    }
    // The strings are checked for a seed outside the canvas too.
    EXPECT_EQ(TiledError("", std::nullopt, -1, 13), err::kIllegalFunctionCall);
    SetMode(ctx, std::array<OptionalArg, 1>{OptionalArg{0}});
    EXPECT_EQ(TiledError(kGreenRow, std::nullopt), err::kIllegalFunctionCall);
}

TEST_F(TiledFillTest, BorderMinusOneIsTheForegroundAndTemporariesAreReleased) {
    SetColour(ctx, std::array<OptionalArg, 1>{OptionalArg{4}});
    Square();
    SetFirstPoint(ctx, 15, 13);
    const StringValue tile = Concatenate(ctx, *MakeLiteral(ctx, kGreenRow), EmptyString());
    const StringValue background = Concatenate(ctx, *MakeLiteral(ctx, "\x05"), EmptyString());
    ASSERT_EQ(TemporariesInUse(ctx), 2);
    FloodFillTiled(ctx, tile, -1, background);
    EXPECT_EQ(TemporariesInUse(ctx), 0);
    EXPECT_EQ(ctx.drawing.border_colour, 4);
    ExpectSquare([](int) { return kPaint; });
}

TEST_F(TiledFillTest, ATwoRowTileOverTheWholeWideCanvas) {
    SetMode(ctx, std::array<OptionalArg, 1>{OptionalArg{9}});
    // Even rows: colour 1 in column 0 of each 8; odd rows: in column 7.
    Tiled(320, 175, std::string("\x80\0\0\0\x01", 5));
    EXPECT_EQ(Count(1), 80 * 350);
    EXPECT_EQ(At(0, 0), 1);
    EXPECT_EQ(At(7, 1), 1);
    EXPECT_EQ(At(639, 349), 1);
    EXPECT_EQ(At(0, 349), 0);
    EXPECT_EQ(At(632, 348), 1);
}

TEST_F(FillTest, QueueSlotsOfALentBlock) {
    const struct {
        std::uint16_t bytes;
        std::uint16_t slots;
    } cases[] = {{26, 1}, {27, 1}, {35, 2}, {36, 2}, {37, 2}, {38, 3}, {0xE000, 6370}};
    for (const auto& c : cases) {
        EXPECT_EQ(FillQueueSlots(c.bytes), c.slots) << c.bytes;
    }
}

}  // namespace
}  // namespace vornik
