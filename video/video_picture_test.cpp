#include "video/video_picture.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace vornik::video {
namespace {

std::uint32_t At(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

// A 320 x 200 canvas at 640 x 480: each canvas column covers two frame columns and each
// canvas row 2.4 frame rows, sampled at the centre of the frame pixel (frame row 2 shows
// canvas row 1, as 2.5 x 200 / 480 = 1.04).
TEST(VideoPictureTest, TheVisiblePageAt43NearestAndBlackWithoutADisplay) {
    Canvas canvas;
    Palette palette;
    canvas.WritePixel(0, 0, 4);       // red, AA0000
    canvas.WritePixel(319, 199, 14);  // yellow, FFFF55
    std::vector<std::uint8_t> rgb;
    PictureFrame(canvas, palette, true, 640, 480, rgb);
    ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
    EXPECT_EQ(At(rgb, 640, 0, 0), 0xAA0000u);
    EXPECT_EQ(At(rgb, 640, 1, 1), 0xAA0000u);
    EXPECT_EQ(At(rgb, 640, 2, 0), 0x000000u);
    EXPECT_EQ(At(rgb, 640, 0, 2), 0x000000u);
    EXPECT_EQ(At(rgb, 640, 639, 479), 0xFFFF55u);
    EXPECT_EQ(At(rgb, 640, 638, 478), 0xFFFF55u);
    EXPECT_EQ(At(rgb, 640, 638, 477), 0x000000u);
    EXPECT_EQ(At(rgb, 640, 637, 479), 0x000000u);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        lit += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0 ? 1 : 0;
    }
    // 2 x 2 frame pixels each: frame rows 0 and 1 sample canvas row 0 (at 0.21 and 0.63),
    // rows 478 and 479 row 199 (at 199.4 and 199.8; row 477 samples 198.96).
    EXPECT_EQ(lit, 4u + 4u);

    // A palette register changed shows its new colour; no display shows nothing.
    palette.registers[4] = 1;
    PictureFrame(canvas, palette, true, 640, 480, rgb);
    EXPECT_EQ(At(rgb, 640, 0, 0), 0x0000AAu);
    PictureFrame(canvas, palette, false, 640, 480, rgb);
    EXPECT_EQ(At(rgb, 640, 0, 0), 0u);
    EXPECT_EQ(At(rgb, 640, 639, 479), 0u);
}

}  // namespace
}  // namespace vornik::video
