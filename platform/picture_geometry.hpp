#pragma once
// The 4:3 picture of the display: where it lies in a window, which canvas pixel each of its
// pixels shows, and the scaler that paints it. Pure arithmetic, shared by the window, the
// renderer's scaled PNG and the page.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vornik {

// The picture is shown at 4:3 whatever the window's shape.
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;
// Display rows of the 4:3 picture `width` display pixels wide.
constexpr int PictureHeight(int width) {
    return width * kAspectHeight / kAspectWidth;
}

// Where the 4:3 picture lies inside a window: the largest 4:3 rectangle, centred.
struct DisplayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};
DisplayRect PictureRect(int window_width, int window_height);

// Window sizes are whole multiples of the 320 x 240 picture, and no window is smaller.
constexpr int kWindowUnitWidth = 320;
constexpr int kWindowUnitHeight = 240;

// The scale of the first window on a display whose usable area is usable_width x
// usable_height: the largest N, at least 1, whose 320N x 240N window fits in three
// quarters of that width and of that height.
int FittingWindowScale(int usable_width, int usable_height);
// A scale asked for, limited to the largest N (at least 1) whose window fits the whole
// usable area.
int LimitedWindowScale(int requested, int usable_width, int usable_height);

// Nearest-neighbour: the source index shown at `dest_offset` of a `dest_extent` long span
// that shows `source_extent` source pixels, sampled at the centre of the display pixel.
int SourceIndexAt(int dest_offset, int dest_extent, int source_extent);

// Paints a canvas into a display of device pixels: the picture at 4:3, letterboxed in the
// border colour, nearest-neighbour. It keeps the canvas column of each picture column
// between paints, so that a window redrawn at one size does not work them out again.
class PictureScaler {
  public:
    // `pixels`: the canvas's colour indices, row by row (only the low four bits count);
    // `colour_of_index`: the device pixel of each index; `row_at(y)`: the first device pixel
    // of display row y, for y from 0 to display_height - 1.
    template <typename Pixel, typename RowAt>
    void Paint(std::span<const std::uint8_t> pixels, int canvas_width, int canvas_height,
               const std::array<Pixel, 16>& colour_of_index, Pixel border, int display_width,
               int display_height, RowAt row_at) {
        const DisplayRect rect = PictureRect(display_width, display_height);
        PrepareColumns(rect.width, canvas_width);
        for (int y = 0; y < display_height; ++y) {
            Pixel* row = row_at(y);
            if (y < rect.y || y >= rect.y + rect.height) {
                std::fill(row, row + display_width, border);
                continue;
            }
            const int canvas_y = SourceIndexAt(y - rect.y, rect.height, canvas_height);
            const std::uint8_t* source =
                pixels.data() + static_cast<std::ptrdiff_t>(canvas_y) * canvas_width;
            std::fill(row, row + rect.x, border);
            Pixel* out = row + rect.x;
            for (int x = 0; x < rect.width; ++x) {
                out[x] =
                    colour_of_index[source[source_column_[static_cast<std::size_t>(x)]] & 0x0F];
            }
            std::fill(row + rect.x + rect.width, row + display_width, border);
        }
    }

  private:
    // Makes source_column_ hold the canvas column of each of `picture_width` columns.
    void PrepareColumns(int picture_width, int canvas_width);

    std::vector<int> source_column_{};
    int columns_of_canvas_width_ = 0;  // the canvas width source_column_ was made for
};

}  // namespace vornik
