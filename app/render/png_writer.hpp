#pragma once
// The canvas as PNG files: indexed as it stands, or as the 4:3 picture of the display.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text_screen.hpp"
#include "raster/raster_state.hpp"

namespace vornik::render {

// Page `page` (below canvas.PageCount()) at the canvas's size (320 x 200, 640 x 200 or 640 x 350),
// 8-bit indices = colour indices, PLTE = the colours the palette shows, written to `file`.
// Returns false with the reason when the file cannot be written.
[[nodiscard]] bool WriteIndexedPng(std::FILE* file, const Canvas& canvas, int page,
                                   const Palette& palette, std::string& why);

// Page `page` as the 4:3 display shows it, (canvas width x N) wide, RGB: each canvas
// column covers N picture columns, each row (picture height / canvas height), nearest sampling.
[[nodiscard]] bool WriteScaledPng(std::FILE* file, const Canvas& canvas, int page,
                                  const Palette& palette, int scale, std::string& why);

// The same, to the file at `path` (see WriteOutputFile).
[[nodiscard]] bool WriteIndexedPng(const std::string& path, const Canvas& canvas, int page,
                                   const Palette& palette, std::string& why);
[[nodiscard]] bool WriteScaledPng(const std::string& path, const Canvas& canvas, int page,
                                  const Palette& palette, int scale, std::string& why);

// The text screen: as its 640 x 400 colour indices (scale 0), or as the 4:3 display shows it,
// 320N x 240N RGB (scale N), in the standard colours.
[[nodiscard]] bool WriteTextScreenPng(std::FILE* file, const TextScreen& screen, int scale,
                                      std::string& why);

// A picture of width x height RGBA pixels, row by row from the top.
[[nodiscard]] bool WriteRgbaPng(const std::string& path, int width, int height,
                                const std::vector<std::uint8_t>& rgba, std::string& why);

}  // namespace vornik::render
