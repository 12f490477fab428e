#pragma once
// A video frame: the visible page as the 4:3 display shows it, at the frame's size, RGB.
#include <cstdint>
#include <vector>

#include "raster/raster_state.hpp"

namespace vornik::video {

// The visible page of `canvas` through `palette`, width x height RGB bytes row by row
// (nearest sampling, as the scaled PNG); all black while no graphics display is shown.
void PictureFrame(const Canvas& canvas, const Palette& palette, bool display_open, int width,
                  int height, std::vector<std::uint8_t>& rgb);

}  // namespace vornik::video
