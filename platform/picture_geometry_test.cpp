// Geometry of the 4:3 picture in a window, and the canvas pixel each display pixel shows.
#include "platform/picture_geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vornik {
namespace {

TEST(PictureRect, LargestCentredFourByThreeRectangle) {
    struct Case {
        int window_width;
        int window_height;
        DisplayRect expected;
    };
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},     // the window at start: no bars
        {1200, 720, {120, 0, 960, 720}},  // wider: bars left and right
        {960, 800, {0, 40, 960, 720}},    // taller: bars above and below
        {320, 240, {0, 0, 320, 240}},
        {321, 240, {0, 0, 320, 240}},  // one spare column goes to
                                       // the right
        {100, 100, {0, 12, 100, 75}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {0, 720, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureRect(c.window_width, c.window_height), c.expected)
            << c.window_width << " x " << c.window_height;
    }
}

// Display rows per canvas row when `display_rows` rows show the 200 canvas rows.
std::vector<int> RowsPerCanvasRow(int display_rows) {
    std::vector<int> count(200, 0);
    int previous = 0;
    for (int y = 0; y < display_rows; ++y) {
        const int row = SourceIndexAt(y, display_rows, 200);
        EXPECT_GE(row, previous);
        previous = row;
        ++count[static_cast<std::size_t>(row)];
    }
    return count;
}

TEST(SourceIndexAt, EachCanvasRowIsOnePointTwoDisplayRowsPerColumnWidth) {
    // 320 x 240: rows 0..4 get 1, 1, 2, 1, 1 display rows, and so on every five rows.
    const std::vector<int> small = RowsPerCanvasRow(240);
    for (int row = 0; row < 200; ++row) {
        EXPECT_EQ(small[static_cast<std::size_t>(row)], row % 5 == 2 ? 2 : 1) << row;
    }
    // 960 x 720: 3.6 rows each; every five canvas rows take exactly 18 display rows.
    const std::vector<int> large = RowsPerCanvasRow(720);
    for (int row = 0; row < 200; row += 5) {
        int sum = 0;
        for (int k = 0; k < 5; ++k) {
            const int n = large[static_cast<std::size_t>(row + k)];
            EXPECT_TRUE(n == 3 || n == 4) << row + k;
            sum += n;
        }
        EXPECT_EQ(sum, 18) << row;
    }
}

TEST(SourceIndexAt, HorizonRowsAtTheStartSize) {
    // Sampling at display-row centres: canvas row r covers display rows y with
    // r <= (2y + 1) * 200 / 1440 < r + 1.
    EXPECT_EQ(SourceIndexAt(640, 720, 200), 177);
    for (int y = 641; y <= 643; ++y) {
        EXPECT_EQ(SourceIndexAt(y, 720, 200), 178) << y;
    }
    for (int y = 644; y <= 647; ++y) {
        EXPECT_EQ(SourceIndexAt(y, 720, 200), 179) << y;
    }
    EXPECT_EQ(SourceIndexAt(648, 720, 200), 180);
    EXPECT_EQ(SourceIndexAt(719, 720, 200), 199);
}

TEST(SourceIndexAt, ColumnsAtThreeTimesAreThreeEach) {
    for (int x = 0; x < 960; ++x) {
        EXPECT_EQ(SourceIndexAt(x, 960, 320), x / 3) << x;
    }
}

// Three quarters of 1280 x 1024 is 960 x 768: scale 3 (960 x 720). Of 1920 x 1080 (less a
// panel, 1920 x 1050) it is 1440 x 787: scale 3 again, limited by the height; of a dense
// 3840 x 2160 it is 2880 x 1620: scale 6. Below 427 x 320 it is still 1.
TEST(WindowScale, TheFirstWindowFitsThreeQuartersOfTheUsableArea) {
    const struct {
        int width, height, scale;
    } cases[] = {
        {1280, 1024, 3}, {1920, 1050, 3}, {3840, 2160, 6}, {2560, 1600, 5},
        {1366, 768, 2},  {426, 319, 1},   {800, 600, 1},   {100, 100, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FittingWindowScale(c.width, c.height), c.scale) << c.width << "x" << c.height;
    }
}

// --scale beyond the screen: 16 on 1280 x 1024 is limited to 4 (1280 x 960), on 1920 x 1050
// to 4 (1280 x 960, the height allows 4.37); a scale that fits stays.
TEST(WindowScale, AScaleLargerThanTheScreenIsLimited) {
    EXPECT_EQ(LimitedWindowScale(16, 1280, 1024), 4);
    EXPECT_EQ(LimitedWindowScale(16, 1920, 1050), 4);
    EXPECT_EQ(LimitedWindowScale(2, 1920, 1050), 2);
    EXPECT_EQ(LimitedWindowScale(4, 1280, 960), 4);
    EXPECT_EQ(LimitedWindowScale(3, 300, 200), 1);
}

// A 4 x 3 canvas painted as letters ('a' + index), in displays with bars at the sides, above
// and below, and none; '#' is the border. Columns and rows worked out from the pixel centres:
// 8 picture columns of 4 canvas columns are 0 0 1 1 2 2 3 3; 6 rows of 3 are 0 0 1 1 2 2.
TEST(PictureScaler, PaintsTheCanvasLetterboxedAndNearest) {
    const std::uint8_t canvas[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x1F};  // 0x1F shows 15
    std::array<char, 16> letter{};
    for (std::size_t i = 0; i < letter.size(); ++i) {
        letter[i] = static_cast<char>('a' + i);
    }
    const struct {
        int width, height;
        std::vector<std::string> rows;
    } cases[] = {
        {10,
         6,
         {"#aabbccdd#", "#aabbccdd#", "#eeffgghh#", "#eeffgghh#", "#iijjkkpp#", "#iijjkkpp#"}},
        {8,
         8,
         {"########", "aabbccdd", "aabbccdd", "eeffgghh", "eeffgghh", "iijjkkpp", "iijjkkpp",
          "########"}},
        {4, 3, {"abcd", "efgh", "ijkp"}},
        // A 2 x 1 picture on the top row (the spare row goes below), sampling the centre canvas
        // row 1 and columns 1 and 3.
        {2, 2, {"fh", "##"}},
    };
    PictureScaler scaler;  // one scaler for every size, as a window that is resized
    for (const auto& c : cases) {
        std::vector<std::string> shown(static_cast<std::size_t>(c.height),
                                       std::string(static_cast<std::size_t>(c.width), '?'));
        scaler.Paint(std::span<const std::uint8_t>(canvas), 4, 3, letter, '#', c.width, c.height,
                     [&shown](int y) { return shown[static_cast<std::size_t>(y)].data(); });
        EXPECT_EQ(shown, c.rows) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace vornik
