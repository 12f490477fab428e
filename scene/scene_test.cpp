#include <gtest/gtest.h>

#include <array>

#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

constexpr std::array<std::pair<int, int>, 14> kBlueDots = {{{67, 123},
                                                            {123, 67},
                                                            {48, 29},
                                                            {29, 167},
                                                            {67, 45},
                                                            {245, 145},
                                                            {200, 115},
                                                            {178, 100},
                                                            {143, 123},
                                                            {100, 89},
                                                            {79, 56},
                                                            {56, 79},
                                                            {27, 47},
                                                            {13, 78}}};

TEST(SceneTest, GroundAndHorizonAfterStepSixteen) {
    testing::TestRun run;
    SceneScriptThrough(*run.ctx, 16);
    const Canvas& canvas = run.ctx->canvas;
    for (int y = 178; y < 200; ++y) {
        const std::uint8_t expected = y == 178 ? 15 : y == 179 ? 7 : 8;
        EXPECT_EQ(canvas.ReadPixel(0, y), 0) << y;  // column 0 stays black
        for (int x = 1; x < 320; ++x) {
            ASSERT_EQ(canvas.ReadPixel(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(run.ctx->drawing.last_point, (Point16{320, 178}));
    EXPECT_EQ(run.ctx->drawing.foreground_colour, 15);
}

TEST(SceneTest, BlueDotsAndTheEndOfTheRun) {
    testing::TestRun run;
    EXPECT_EQ(StartProgram(*run.ctx, SceneScript), kExitNormal);
    const Canvas& canvas = run.platform->final_canvas;
    for (const auto& [x, y] : kBlueDots) {
        EXPECT_EQ(canvas.ReadPixel(x, y), 9) << x << "," << y;
    }
    int ninth = 0;
    for (std::uint8_t p : canvas.pixels) {
        ninth += p == 9 ? 1 : 0;
    }
    EXPECT_GE(ninth, 14);
    EXPECT_EQ(canvas.ReadPixel(0, 0), 0);
    EXPECT_TRUE(run.platform->stdout_bytes.empty());
    EXPECT_FALSE(run.platform->display_open);
}

struct GlyphCell {
    int dx;
    int dy;
    std::uint8_t colour;
};

// The glyph pictures as offsets from their placement point.
constexpr GlyphCell kLargeStar[] = {{0, -3, 1}, {0, -2, 9}, {-1, -1, 1}, {0, -1, 3}, {1, -1, 1},
                                    {2, -1, 0}, {3, -1, 0}, {-3, 0, 1},  {-2, 0, 9}, {-1, 0, 3},
                                    {0, 0, 11}, {1, 0, 3},  {2, 0, 9},   {3, 0, 1},  {-1, 1, 1},
                                    {0, 1, 3},  {1, 1, 1},  {0, 2, 9},   {0, 3, 1}};
constexpr GlyphCell kSmallStar[] = {{0, -1, 9}, {-1, 0, 9}, {0, 0, 11}, {1, 0, 9}, {0, 1, 9}};
constexpr std::pair<int, int> kLargePlaces[] = {{7, 4},    {157, 56}, {167, 14}, {267, 34},
                                                {192, 98}, {54, 26},  {110, 100}};
constexpr std::pair<int, int> kSmallPlaces[] = {
    {98, 176}, {26, 54}, {34, 67}, {56, 157}, {43, 80}, {31, 12}, {306, 45}, {250, 78}, {123, 49}};

TEST(SceneTest, SixteenGlyphsAtTheirPlacesAndTheOnePixelAPlacementLineCuts) {
    testing::TestRun before;
    SceneScriptThrough(*before.ctx, 32);
    EXPECT_EQ(before.ctx->canvas.ReadPixel(267, 31), 1);  // the top of the star of step 21
    testing::TestRun run;
    SceneScriptThrough(*run.ctx, 35);
    const Canvas& canvas = run.ctx->canvas;
    for (const auto& [x, y] : kLargePlaces) {
        for (const GlyphCell& cell : kLargeStar) {
            const int px = x + cell.dx;
            const int py = y + cell.dy;
            // The black line of step 33, from (180, 0) to (306, 45), crosses (267, 31).
            const std::uint8_t expected = (px == 267 && py == 31) ? 0 : cell.colour;
            EXPECT_EQ(canvas.ReadPixel(px, py), expected) << px << "," << py;
        }
    }
    for (const auto& [x, y] : kSmallPlaces) {
        for (const GlyphCell& cell : kSmallStar) {
            EXPECT_EQ(canvas.ReadPixel(x + cell.dx, y + cell.dy), cell.colour)
                << x + cell.dx << "," << y + cell.dy;
        }
    }
    EXPECT_EQ(run.ctx->drawing.plot_colour, 9);  // the small star ends in colour 9
    EXPECT_EQ(run.ctx->drawing.last_point, (Point16{124, 49}));
}

TEST(SceneTest, ResetPointsLeaveColourZeroAndTheirPoint) {
    testing::TestRun run;
    SceneScriptThrough(*run.ctx, 17);
    EXPECT_EQ(run.ctx->drawing.last_point, (Point16{0, 0}));
    EXPECT_EQ(run.ctx->drawing.plot_colour, 0);
}

}  // namespace
}  // namespace vornik
