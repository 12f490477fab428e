#pragma once
// The program's icon: the crescent moon and its stars, cut from the finished scene.
#include <cstdint>
#include <vector>

#include "raster/raster_state.hpp"

namespace vornik::icon {

// The square of the scene that the icon shows: canvas columns kFirstColumn to
// kFirstColumn + kColumns - 1, and as many rows from kFirstRow as make a square on the 4:3
// display (a canvas row is 1.2 display rows tall): the moon, two large stars and a dot.
constexpr int kFirstColumn = 138;
constexpr int kColumns = 90;
constexpr int kFirstRow = 10;

// `size` x `size` pixels, RGBA, row by row from the top: each pixel the average colour of
// the part of the square it covers, opaque. `canvas` and `palette` are a finished picture.
std::vector<std::uint8_t> IconRgba(const Canvas& canvas, const Palette& palette, int size);

// The step of the scene that finishes the picture: the fourteen blue dots.
constexpr std::uint16_t kLastPictureStep = 37;

// The finished picture of the built-in scene, run headless.
struct ScenePicture {
    Canvas canvas{};
    Palette palette{};
};
ScenePicture FinishedScene();

}  // namespace vornik::icon
