/*
 * Renders one video frame by resolving the sixteen palette registers to RGB once, letting
 * PictureScaler paint the visible page through that table into a buffer of three-byte pixels, and
 * copying that buffer into the caller's byte vector.
 */
#include "video/video_picture.hpp"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/picture_geometry.hpp"

namespace vornik::video {

void PictureFrame(const Canvas& canvas, const Palette& palette, bool display_open, int width,
                  int height, std::vector<std::uint8_t>& rgb) {
    // Zeroing comes before the early return, so a closed display still yields a full-size black
    // frame and a reused vector keeps nothing of its earlier picture.
    rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    if (!display_open) {
        return;
    }
    using Rgb = std::array<std::uint8_t, 3>;
    std::array<Rgb, 16> colour_of_index{};
    for (std::size_t i = 0; i < colour_of_index.size(); ++i) {
        // Packed as 0xRRGGBB: 0xAA0000 becomes {170, 0, 0}.
        const std::uint32_t colour = ShownColour(palette, palette.registers[i]);
        colour_of_index[i] = {static_cast<std::uint8_t>(colour >> 16),
                              static_cast<std::uint8_t>(colour >> 8),
                              static_cast<std::uint8_t>(colour)};
    }
    // The frame is exactly 4:3, so no border shows.
    std::vector<Rgb> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    PictureScaler().Paint(
        canvas.Page(canvas.VisiblePageNumber()), canvas.Width(), canvas.Height(), colour_of_index,
        Rgb{}, width, height, [&pixels, width](int y) {
            return &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        });
    static_assert(sizeof(Rgb) == 3, "an RGB pixel is three bytes");
    std::memcpy(rgb.data(), pixels.data(), rgb.size());
}

}  // namespace vornik::video
