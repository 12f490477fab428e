/*
 * Shrinks or enlarges a square of the canvas to an icon by area averaging: each icon pixel is laid
 * over the canvas cells it touches, and their colours count by the area shared. The geometry is in
 * display units, where a canvas column is 1 wide and a row 1.2 tall. FinishedScene runs the
 * built-in scene headless and returns the canvas and palette that IconRgba takes.
 */
#include "app/icon/scene_icon.hpp"

#include <algorithm>
#include <memory>

#include "platform/headless_platform.hpp"
#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"

namespace vornik::icon {
namespace {

// Display rows per canvas row on the 4:3 display: 240 / 200.
constexpr double kRowHeight = 1.2;
constexpr int kComponents = 4;

// How much of the span [low, high) lies inside [cell, cell + extent).
double Overlap(double low, double high, double cell, double extent) {
    // Spans that do not meet give a negative difference, which becomes 0. Icon span [1, 2) against
    // canvas row 0, [0, 1.2), gives 0.2.
    return std::max(0.0, std::min(high, cell + extent) - std::max(low, cell));
}

}  // namespace

std::vector<std::uint8_t> IconRgba(const Canvas& canvas, const Palette& palette, int size) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * kComponents, 0);
    // The square in display units: kColumns wide and tall, from (kFirstColumn, kFirstRow).
    const double step = static_cast<double>(kColumns) / size;
    for (int j = 0; j < size; ++j) {
        const double top = j * step;
        const double bottom = top + step;
        for (int i = 0; i < size; ++i) {
            const double left = i * step;
            const double right = left + step;
            double sums[3] = {0.0, 0.0, 0.0};
            double weight = 0.0;
            const int first_row = static_cast<int>(top / kRowHeight);
            // This row may only touch the lower edge: at size 90, icon row 5 ends at 6, where
            // canvas row 5 begins, so its overlap is 0 and it is skipped.
            const int last_row = static_cast<int>(bottom / kRowHeight);
            for (int r = first_row; r <= last_row; ++r) {
                const double h = Overlap(top, bottom, r * kRowHeight, kRowHeight);
                if (h <= 0.0) {
                    continue;
                }
                for (int c = static_cast<int>(left); c <= static_cast<int>(right); ++c) {
                    const double w = Overlap(left, right, c, 1.0) * h;
                    // The last icon pixel ends at column 90, one past the square; the test on c
                    // keeps that column out even if rounding leaves a sliver of overlap.
                    if (w <= 0.0 || c >= kColumns) {
                        continue;
                    }
                    const std::uint8_t index = canvas.VisiblePage()[static_cast<std::size_t>(
                        (kFirstRow + r) * canvas.Width() + kFirstColumn + c)];
                    // The canvas holds palette indexes, so the colour is looked up before
                    // averaging; averaging the indexes would give unrelated colours.
                    const std::uint32_t rgb = RgbiColour(palette.registers[index]);
                    sums[0] += w * ((rgb >> 16) & 0xFF);
                    sums[1] += w * ((rgb >> 8) & 0xFF);
                    sums[2] += w * (rgb & 0xFF);
                    weight += w;
                }
            }
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(j) * size + i) * kComponents];
            for (int k = 0; k < 3; ++k) {
                // Dividing by the summed weight makes the result independent of the pixel's area.
                // Adding 0.5 makes the cast round to nearest, and a full 255 becomes 255.5, which
                // still truncates to 255.
                out[k] = static_cast<std::uint8_t>(weight > 0.0 ? sums[k] / weight + 0.5 : 0.0);
            }
            out[3] = 0xFF;
        }
    }
    return rgba;
}

ScenePicture FinishedScene() {
    // Declared before the context that is built on it, so it is destroyed after it.
    HeadlessPlatform platform;
    auto ctx = std::make_unique<Context>(platform);
    // The picture is finished after the blue dots; the tune and the key wait add nothing.
    StartProgram(*ctx, [](Context& run) { SceneScriptThrough(run, kLastPictureStep); });
    return ScenePicture{platform.final_canvas, platform.final_palette};
}

}  // namespace vornik::icon
