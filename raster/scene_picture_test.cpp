// The finished scene, compared with a picture derived region by region (the moon's
// crescent, the ground, the horizon, the glyphs, the dots) and stored as an indexed PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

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

TEST(ScenePictureTest, GoldenPictureHoldsTheSceneColourCounts) {
    const std::vector<std::uint8_t> golden =
        ReadIndexedPng(VORNIK_RASTER_TESTDATA "/scene_golden.png");
    ASSERT_EQ(golden.size(), static_cast<std::size_t>(kCanvasWidth * kCanvasHeight));
    std::map<int, int> counts;
    for (std::uint8_t c : golden) {
        ++counts[c];
    }
    const std::map<int, int> expected{{0, 56179}, {1, 55}, {3, 28},   {7, 319},
                                      {8, 6380},  {9, 78}, {11, 642}, {15, 319}};
    EXPECT_EQ(counts, expected);
}

TEST(ScenePictureTest, TheFinishedSceneMatchesTheGoldenPicturePixelByPixel) {
    const std::vector<std::uint8_t> golden =
        ReadIndexedPng(VORNIK_RASTER_TESTDATA "/scene_golden.png");
    ASSERT_EQ(golden.size(), static_cast<std::size_t>(kCanvasWidth * kCanvasHeight));
    testing::TestRun run;
    ASSERT_EQ(StartProgram(*run.ctx, SceneScript), kExitNormal);
    const Canvas& canvas = run.platform->final_canvas;
    std::map<int, int> counts;
    for (std::uint8_t c : canvas.pixels) {
        ++counts[c];
    }
    const std::map<int, int> expected{{0, 56179}, {1, 55}, {3, 28},   {7, 319},
                                      {8, 6380},  {9, 78}, {11, 642}, {15, 319}};
    EXPECT_EQ(counts, expected);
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

}  // namespace
}  // namespace vornik
