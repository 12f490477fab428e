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

TEST(SceneTest, ResetPointsLeaveColourZeroAndTheirPoint) {
    testing::TestRun run;
    SceneScriptThrough(*run.ctx, 17);
    EXPECT_EQ(run.ctx->drawing.last_point, (Point16{0, 0}));
    EXPECT_EQ(run.ctx->drawing.plot_colour, 0);
}

}  // namespace
}  // namespace vornik
