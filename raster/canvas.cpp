#include <algorithm>

#include "raster/raster_state.hpp"

namespace vornik {

void Canvas::HorizontalRun(int x, int y, int n, std::uint8_t colour) {
    if (y < 0 || y >= kCanvasHeight || n <= 0) {
        return;
    }
    const int first = std::max(x, 0);
    const int last = std::min(x + n - 1, kCanvasWidth - 1);
    if (first > last) {
        return;
    }
    auto row = pixels.begin() + y * kCanvasWidth;
    std::fill(row + first, row + last + 1, colour);
}

std::uint32_t RgbiColour(std::uint8_t value) {
    // Each of red, green and blue is 00 or AA; the intensity bit adds 55 to all three.
    const std::uint32_t bright = (value & 8) ? 0x55 : 0x00;
    const std::uint32_t red = ((value & 4) ? 0xAA : 0x00) + bright;
    std::uint32_t green = ((value & 2) ? 0xAA : 0x00) + bright;
    const std::uint32_t blue = ((value & 1) ? 0xAA : 0x00) + bright;
    if ((value & 15) == 6) {
        green = 0x55;  // the display shows dark yellow as brown
    }
    return (red << 16) | (green << 8) | blue;
}

}  // namespace vornik
