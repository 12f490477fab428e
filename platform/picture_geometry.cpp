#include "platform/picture_geometry.hpp"

namespace vornik {

DisplayRect PictureRect(int window_width, int window_height) {
    if (window_width <= 0 || window_height <= 0) {
        return {};
    }
    DisplayRect rect;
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

int SourceIndexAt(int dest_offset, int dest_extent, int source_extent) {
    const long long numerator = (2LL * dest_offset + 1) * static_cast<long long>(source_extent);
    const long long index = numerator / (2LL * dest_extent);
    return static_cast<int>(index < source_extent ? index : source_extent - 1);
}

}  // namespace vornik
