/*
 * Integer arithmetic that fits a 4:3 picture into a window, chooses window scales and maps display
 * pixels back to canvas pixels. A paint takes its rectangle from PictureRect, then PrepareColumns
 * tabulates SourceIndexAt for that width, while rows are mapped as they are painted. Only the
 * column table outlives a call.
 */
#include "platform/picture_geometry.hpp"

#include <algorithm>

namespace vornik {

DisplayRect PictureRect(int window_width, int window_height) {
    if (window_width <= 0 || window_height <= 0) {
        return {};
    }
    DisplayRect rect;
    // Cross-multiplying compares the two shapes without fractions: 1200 x 720 gives 3600 against
    // 2880, so the height limits and the width becomes 2880 / 3 = 960.
    const long wide = static_cast<long>(window_width) * kAspectHeight;
    const long tall = static_cast<long>(window_height) * kAspectWidth;
    if (wide <= tall) {
        // Limited by the width: bars above and below.
        rect.width = window_width;
        rect.height = static_cast<int>(wide / kAspectWidth);
    } else {
        // Limited by the height: bars left and right.
        rect.height = window_height;
        rect.width = static_cast<int>(tall / kAspectHeight);
    }
    rect.x = (window_width - rect.width) / 2;
    rect.y = (window_height - rect.height) / 2;
    return rect;
}

namespace {

// The largest N, at least 1, with 320N <= width and 240N <= height.
int LargestScaleWithin(long width, long height) {
    const long scale = std::min(width / kWindowUnitWidth, height / kWindowUnitHeight);
    return static_cast<int>(std::max(scale, 1L));
}

}  // namespace

int FittingWindowScale(int usable_width, int usable_height) {
    // Multiplying before dividing keeps the precision: 1366 x 768 allows 1024 x 576, hence min(3,
    // 2) = 2.
    return LargestScaleWithin(3L * usable_width / 4, 3L * usable_height / 4);
}

int LimitedWindowScale(int requested, int usable_width, int usable_height) {
    return std::min(requested, LargestScaleWithin(usable_width, usable_height));
}

int SourceIndexAt(int dest_offset, int dest_extent, int source_extent) {
    // Doubling keeps the half-pixel centre an integer: offset 2 of 240 over 200 gives 5 * 200 /
    // 480 = 2. dest_extent must not be zero.
    const long long numerator = (2LL * dest_offset + 1) * static_cast<long long>(source_extent);
    const long long index = numerator / (2LL * dest_extent);
    return static_cast<int>(index < source_extent ? index : source_extent - 1);
}

void PictureScaler::PrepareColumns(int picture_width, int canvas_width) {
    // Both widths key the table, since either one changes the mapping.
    if (static_cast<int>(source_column_.size()) == picture_width &&
        columns_of_canvas_width_ == canvas_width) {
        return;
    }
    source_column_.resize(static_cast<std::size_t>(picture_width));
    for (int x = 0; x < picture_width; ++x) {
        source_column_[static_cast<std::size_t>(x)] = SourceIndexAt(x, picture_width, canvas_width);
    }
    columns_of_canvas_width_ = canvas_width;
}

}  // namespace vornik
