#include "app/icon/scene_icon.hpp"

#include <gtest/gtest.h>

namespace vornik::icon {
namespace {

std::size_t At(int size, int x, int y) {
    return (static_cast<std::size_t>(y) * size + x) * 4;
}

// At 90 pixels a side each icon pixel is one canvas column wide and one display row tall,
// and a canvas row is 1.2 display rows: the second icon row sees 0.2 of canvas row 0.
TEST(IconTest, AveragesTheDisplayedAreaOfEachPixel) {
    Canvas canvas{};
    canvas.WritePixel(kFirstColumn, kFirstRow, 15);
    const std::vector<std::uint8_t> rgba = IconRgba(canvas, Palette{}, kColumns);
    ASSERT_EQ(rgba.size(), std::size_t{90 * 90 * 4});
    EXPECT_EQ(rgba[At(90, 0, 0)], 255);
    EXPECT_EQ(rgba[At(90, 0, 1)], 51);  // 0.2 x 255
    EXPECT_EQ(rgba[At(90, 0, 2)], 0);
    EXPECT_EQ(rgba[At(90, 1, 0)], 0);
    EXPECT_EQ(rgba[At(90, 0, 0) + 3], 255);  // opaque
    EXPECT_EQ(rgba[At(90, 5, 5) + 3], 255);
}

// The scene's icon shows the crescent: light cyan (55 FF FF) where the moon's lower right is.
TEST(IconTest, TheSceneIconShowsTheCrescent) {
    const ScenePicture scene = FinishedScene();
    // Canvas pixel (200, 55) lies in the crescent; in a 90-pixel icon it is column 62 and
    // display rows 54 to 55.2 from the square's top.
    ASSERT_EQ(scene.canvas.ReadPixel(200, 55), 11);
    const std::vector<std::uint8_t> rgba = IconRgba(scene.canvas, scene.palette, kColumns);
    EXPECT_EQ(rgba[At(90, 200 - kFirstColumn, 54)], 0x55);
    EXPECT_EQ(rgba[At(90, 200 - kFirstColumn, 54) + 1], 0xFF);
    EXPECT_EQ(rgba[At(90, 200 - kFirstColumn, 54) + 2], 0xFF);
}

}  // namespace
}  // namespace vornik::icon
