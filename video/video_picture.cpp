#include "video/video_picture.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "platform/picture_geometry.hpp"

namespace vornik::video {

void PictureFrame(const Canvas& canvas, const Palette& palette, bool display_open, int width,
                  int height, std::vector<std::uint8_t>& rgb) {
    rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    if (!display_open) {
        return;
    }
    std::uint32_t shown[16] = {};
    for (std::size_t i = 0; i < 16; ++i) {
        shown[i] = ShownColour(palette, palette.registers[i]);
    }
    const std::span<const std::uint8_t> page = canvas.Page(canvas.VisiblePageNumber());
    std::vector<int> source_column(static_cast<std::size_t>(width));
    for (int c = 0; c < width; ++c) {
        source_column[static_cast<std::size_t>(c)] = SourceIndexAt(c, width, canvas.Width());
    }
    std::uint8_t* out = rgb.data();
    for (int r = 0; r < height; ++r) {
        const int y = SourceIndexAt(r, height, canvas.Height());
        const std::uint8_t* row = page.data() + static_cast<std::size_t>(y * canvas.Width());
        for (int c = 0; c < width; ++c) {
            const std::uint32_t colour =
                shown[row[source_column[static_cast<std::size_t>(c)]] & 15];
            *out++ = static_cast<std::uint8_t>(colour >> 16);
            *out++ = static_cast<std::uint8_t>(colour >> 8);
            *out++ = static_cast<std::uint8_t>(colour);
        }
    }
}

}  // namespace vornik::video
