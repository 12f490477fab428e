// The scene step by step (the ground and horizon, the glyphs, the reset points), and the
// finished picture against its golden picture, an indexed PNG derived region by region (the
// moon's crescent, the ground, the horizon, the glyphs, the dots).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"
#include "scene_fixture.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

using testing::GlyphCell;

// Reads the header and, if it is of an 8-bit indexed 320 x 200 picture, its rows. libpng
// reports failures by a long jump back here, so this frame holds nothing that it could spoil.
bool ReadIndexedRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    if (png_get_image_width(png, info) != kCanvasWidth ||
        png_get_image_height(png, info) != kCanvasHeight ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8) {
        return false;
    }
    png_read_image(png, rows);
    return true;
}

// The colour indices of an 8-bit indexed 320 x 200 PNG, row by row; empty when the file is
// missing or of another form.
std::vector<std::uint8_t> ReadIndexedPng(const std::string& path) {
    std::vector<std::uint8_t> indices(kCanvasWidth * kCanvasHeight, 0);
    std::vector<png_bytep> rows(kCanvasHeight);
    for (int y = 0; y < kCanvasHeight; ++y) {
        rows[static_cast<std::size_t>(y)] = &indices[static_cast<std::size_t>(y * kCanvasWidth)];
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return {};
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    const bool ok = ReadIndexedRows(png, info, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!ok) {
        indices.clear();
    }
    return indices;
}

template <typename Pixels>
std::map<int, int> ColourCounts(const Pixels& pixels) {
    std::map<int, int> counts;
    for (std::uint8_t c : pixels) {
        ++counts[c];
    }
    return counts;
}

std::vector<std::uint8_t> GoldenPicture() {
    return ReadIndexedPng(VORNIK_SCENE_TESTDATA "/scene_golden.png");
}

TEST(ScenePicture, GoldenPictureHoldsTheSceneColourCounts) {
    const std::vector<std::uint8_t> golden = GoldenPicture();
    ASSERT_EQ(golden.size(), static_cast<std::size_t>(kCanvasWidth * kCanvasHeight));
    EXPECT_EQ(ColourCounts(golden), testing::SceneColourCounts());
}

TEST(ScenePicture, TheFinishedRunShowsTheGoldenPicturePixelByPixel) {
    const std::vector<std::uint8_t> golden = GoldenPicture();
    ASSERT_EQ(golden.size(), static_cast<std::size_t>(kCanvasWidth * kCanvasHeight));
    testing::TestRun run;
    ASSERT_EQ(StartProgram(*run.ctx, SceneScript), kExitNormal);
    // The run ended normally: no report, and the display given back.
    EXPECT_TRUE(run.platform->stdout_bytes.empty());
    EXPECT_FALSE(run.platform->display_open);
    const Canvas& canvas = run.platform->final_canvas;
    EXPECT_EQ(ColourCounts(canvas.VisiblePage()), testing::SceneColourCounts());
    for (const auto& [x, y] : testing::kDotStars) {
        EXPECT_EQ(canvas.ReadPixel(x, y), 9) << x << "," << y;
    }
    int differing = 0;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x) {
            const std::uint8_t want = golden[static_cast<std::size_t>(y * kCanvasWidth + x)];
            if (canvas.ReadPixel(x, y) != want && ++differing <= 10) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int{canvas.ReadPixel(x, y)}
                              << ", expected " << int{want};
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST(SceneSteps, GroundAndHorizonAfterStepSixteen) {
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

TEST(SceneSteps, ResetPointsLeaveColourZeroAndTheirPoint) {
    testing::TestRun run;
    SceneScriptThrough(*run.ctx, 17);
    EXPECT_EQ(run.ctx->drawing.last_point, (Point16{0, 0}));
    EXPECT_EQ(run.ctx->drawing.plot_colour, 0);
}

TEST(SceneSteps, SixteenGlyphsAtTheirPlacesAndTheOnePixelAPlacementLineCuts) {
    testing::TestRun before;
    SceneScriptThrough(*before.ctx, 32);
    EXPECT_EQ(before.ctx->canvas.ReadPixel(267, 31), 1);  // the top of the star of step 21
    testing::TestRun run;
    SceneScriptThrough(*run.ctx, 35);
    const Canvas& canvas = run.ctx->canvas;
    for (const auto& [x, y] : testing::kLargeStarPlaces) {
        for (const GlyphCell& cell : testing::kLargeStarCells) {
            const int px = x + cell.dx;
            const int py = y + cell.dy;
            // The black line of step 33, from (180, 0) to (306, 45), crosses (267, 31).
            const std::uint8_t expected = (px == 267 && py == 31) ? 0 : cell.colour;
            EXPECT_EQ(canvas.ReadPixel(px, py), expected) << px << "," << py;
        }
    }
    for (const auto& [x, y] : testing::kSmallStarPlaces) {
        for (const GlyphCell& cell : testing::kSmallStarCells) {
            EXPECT_EQ(canvas.ReadPixel(x + cell.dx, y + cell.dy), cell.colour)
                << x + cell.dx << "," << y + cell.dy;
        }
    }
    EXPECT_EQ(run.ctx->drawing.plot_colour, 9);  // the small star ends in colour 9
    EXPECT_EQ(run.ctx->drawing.last_point, (Point16{124, 49}));
}

// The scene is examples/night-sky.vornik as built in, and its glyph texts and tune are the
// ones tests and fuzzers use on their own.
TEST(SceneText, IsTheExampleScriptWithTheGlyphsAndTheTune) {
    std::FILE* file = std::fopen(VORNIK_SCENE_EXAMPLE, "rb");
    ASSERT_NE(file, nullptr);
    std::string example;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        example.append(buffer, n);
    }
    std::fclose(file);
    EXPECT_EQ(SceneScriptText(), example);
    for (const std::string_view literal : {kLargeStarGlyph, kSmallStarGlyph, kSceneTune}) {
        EXPECT_NE(example.find("\"" + std::string(literal) + "\""), std::string::npos) << literal;
    }
}

// The place the error report would name after each step: the step and its last call, as the
// step table counts them (a glyph call is MakeSubstringRef, Concatenate and RunTurtle).
TEST(SceneSteps, EachStepEndsOnItsLastCall) {
    const struct {
        std::uint16_t step;
        std::uint16_t last_call;
        std::string_view operation;
    } cases[] = {
        {1, 1, "SetMode"},     {3, 1, "AssignString"}, {6, 2, "DrawCircle"}, {12, 3, "DrawLine"},
        {17, 2, "ResetPoint"}, {18, 3, "RunTurtle"},   {27, 5, "RunTurtle"}, {36, 1, "SetColour"},
        {37, 28, "PlotPoint"}, {38, 1, "PlayMelody"},
    };
    for (const auto& c : cases) {
        testing::TestRun run;
        SceneScriptThrough(*run.ctx, c.step);
        EXPECT_EQ(run.ctx->run.location.segment, c.step);
        EXPECT_EQ(run.ctx->run.location.offset, c.last_call) << c.step;
        EXPECT_EQ(run.ctx->run.operation, c.operation) << c.step;
    }
    // The whole run ends on step 40's one call: the table has every operation of the script.
    testing::TestRun whole;
    ASSERT_EQ(StartProgram(*whole.ctx, SceneScript), kExitNormal);
    EXPECT_EQ(whole.ctx->run.location.segment, kLastStep);
    EXPECT_EQ(whole.ctx->run.location.offset, 1);
    EXPECT_EQ(whole.ctx->run.operation, "EndProgram");
}

}  // namespace
}  // namespace vornik
