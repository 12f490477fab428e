/*
 * Builds PNG files with libpng out of pixel buffers. Each writer describes its pixels as an Image,
 * whose rows are only pointers, and EncodeTo turns that into a PNG on an open stream. The
 * overloads that take a path wrap the same work in WriteOutputFile. Because the rows do not own
 * their pixels, the buffer behind them must live until EncodeTo returns. A failure comes back as
 * false, with its reason in `why`.
 */
#include "app/render/png_writer.hpp"

#include <png.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "app/render/output_file.hpp"
#include "platform/picture_geometry.hpp"

namespace vornik::render {
namespace {

using Rgb = std::array<png_byte, 3>;
static_assert(sizeof(Rgb) == 3, "an RGB pixel is three bytes");

// The rows point into pixels that outlive the encoding: the canvas page itself, or `owned`.
// The encoder only reads them, so no row is copied for it.
struct Image {
    int width = 0;
    int height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB;
    std::vector<png_color> palette{};
    std::vector<png_bytep> rows{};
    // Filled by ScaledImage only. Moving an Image keeps this vector's heap block, so `rows` stays
    // valid; in a copy, `rows` would still point into the first image's pixels.
    std::vector<Rgb> owned{};
};

// Points the image's rows at `pixels`, row_bytes bytes a row.
void SetRows(Image& image, const png_byte* pixels, std::size_t row_bytes) {
    for (int y = 0; y < image.height; ++y) {
        image.rows.push_back(
            const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * row_bytes));
    }
}

void OnPngError(png_structp png, png_const_charp message) {
    // The error pointer is the `why` that EncodeTo gave to png_create_write_struct.
    auto* why = static_cast<std::string*>(png_get_error_ptr(png));
    *why = message;
    // libpng requires that an error handler does not return; this jumps back to the setjmp in
    // EncodeTo.
    png_longjmp(png, 1);
}

// Drops warnings. With a null handler libpng would print them to standard error.
void OnPngWarning(png_structp, png_const_charp) {}

bool EncodeTo(std::FILE* file, const Image& image, std::string& why) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, OnPngError, OnPngWarning);
    if (png == nullptr) {
        why = "cannot start the PNG encoder";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // png_write_image wants a non-const array of row pointers, and `image` is const. The copy is
    // made before setjmp, so that a longjmp cannot skip its destructor.
    std::vector<png_bytep> row_pointers = image.rows;
    // setjmp gives 0 at first and the encoding goes on below; an error in any later libpng call
    // arrives here again with a non-zero value. Neither `png` nor `info` changes in between, so
    // both still hold what must be freed.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // Keeps the handler's message; a null `info` can get here without one.
        if (why.empty()) {
            why = "PNG encoding failed";
        }
        return false;
    }
    png_init_io(png, file);
    // Eight bits a sample even for 16 colours, so an indexed row is one byte a pixel, as SetRows
    // lays it out.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, image.colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that precede the
    // pixels.
    if (image.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
    }
    png_write_info(png, info);
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool Write(const std::string& path, const Image& image, std::string& why) {
    return WriteOutputFile(path, why, [&](std::FILE* file, std::string& reason) {
        return EncodeTo(file, image, reason);
    });
}

png_color Shown(const Palette& palette, int index) {
    // The colour is 0xRRGGBB and each cast keeps the low byte: 0xAA5500 gives 0xAA, then 0xAA55
    // cut to 0x55, then 0x00.
    const std::uint32_t rgb =
        ShownColour(palette, palette.registers[static_cast<std::size_t>(index)]);
    return png_color{static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                     static_cast<png_byte>(rgb)};
}

// Indices `pixels` (width x height) as an indexed image through the palette's colours.
Image IndexedImage(std::span<const std::uint8_t> pixels, int width, int height,
                   const Palette& palette) {
    Image image{width, height, PNG_COLOR_TYPE_PALETTE, {}, {}, {}};
    // Entry i is the colour of index i, so the pixels must hold values from 0 to 15.
    for (int i = 0; i < 16; ++i) {
        image.palette.push_back(Shown(palette, i));
    }
    SetRows(image, pixels.data(), static_cast<std::size_t>(width));
    return image;
}

// The same pixels as the 4:3 display shows them, `width` picture columns wide, RGB.
Image ScaledImage(std::span<const std::uint8_t> pixels, int source_width, int source_height,
                  const Palette& palette, int width) {
    const int height = PictureHeight(width);
    std::array<Rgb, 16> colour_of_index{};
    // The palette is looked up once for each index here, not once for each pixel.
    for (std::size_t i = 0; i < colour_of_index.size(); ++i) {
        const png_color colour = Shown(palette, static_cast<int>(i));
        colour_of_index[i] = {colour.red, colour.green, colour.blue};
    }
    // The PNG is exactly 4:3, so no border shows.
    std::vector<Rgb> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // The scaler asks the callback for the address of output row y, so it paints straight into
    // `rgb`.
    PictureScaler().Paint(
        pixels, source_width, source_height, colour_of_index, Rgb{}, width, height,
        [&rgb, width](int y) {
            return &rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        });
    Image image{width, height, PNG_COLOR_TYPE_RGB, {}, {}, {}};
    // The rows are set after the move, from `owned`, because `rgb` no longer holds the pixels.
    image.owned = std::move(rgb);
    SetRows(image, reinterpret_cast<const png_byte*>(image.owned.data()),
            static_cast<std::size_t>(width) * sizeof(Rgb));
    return image;
}

}  // namespace

bool WriteTextScreenPng(std::FILE* file, const TextScreen& screen, int scale, std::string& why) {
    std::vector<std::uint8_t> pixels(
        static_cast<std::size_t>(kTextScreenWidth * kTextScreenHeight));
    screen.Render(pixels);
    const Palette colours{};
    // Scale 0 keeps the screen's own size and indices; any other scale multiplies the window's
    // unit width. `pixels` is local, but it outlives the encoding below.
    const Image image = scale == 0
                            ? IndexedImage(pixels, kTextScreenWidth, kTextScreenHeight, colours)
                            : ScaledImage(pixels, kTextScreenWidth, kTextScreenHeight, colours,
                                          kWindowUnitWidth * scale);
    return EncodeTo(file, image, why);
}

bool WriteIndexedPng(std::FILE* file, const Canvas& canvas, int page_number, const Palette& palette,
                     std::string& why) {
    return EncodeTo(
        file, IndexedImage(canvas.Page(page_number), canvas.Width(), canvas.Height(), palette),
        why);
}

bool WriteScaledPng(std::FILE* file, const Canvas& canvas, int page_number, const Palette& palette,
                    int scale, std::string& why) {
    // The scale counts from the canvas's own width: a 320-column canvas at scale 3 is 960 wide, a
    // 640-column one 1920.
    return EncodeTo(file,
                    ScaledImage(canvas.Page(page_number), canvas.Width(), canvas.Height(), palette,
                                canvas.Width() * scale),
                    why);
}

bool WriteIndexedPng(const std::string& path, const Canvas& canvas, int page,
                     const Palette& palette, std::string& why) {
    return WriteOutputFile(path, why, [&](std::FILE* file, std::string& reason) {
        // `file` is a stream, so this picks the overload above and does not call itself.
        return WriteIndexedPng(file, canvas, page, palette, reason);
    });
}

bool WriteScaledPng(const std::string& path, const Canvas& canvas, int page, const Palette& palette,
                    int scale, std::string& why) {
    return WriteOutputFile(path, why, [&](std::FILE* file, std::string& reason) {
        return WriteScaledPng(file, canvas, page, palette, scale, reason);
    });
}

bool WriteRgbaPng(const std::string& path, int width, int height,
                  const std::vector<std::uint8_t>& rgba, std::string& why) {
    Image image{width, height, PNG_COLOR_TYPE_RGBA, {}, {}, {}};
    // Four bytes a pixel, read straight from `rgba`, which must hold at least width x height x 4
    // bytes.
    SetRows(image, rgba.data(), static_cast<std::size_t>(width) * 4);
    return Write(path, image, why);
}

}  // namespace vornik::render
