#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "raster/raster_state.hpp"

namespace vornik {

// calloc: a block this large comes as fresh pages, zero without being written.
DisplayMemory::DisplayMemory()
    : bytes_(static_cast<std::uint8_t*>(std::calloc(kDisplayMemoryPixels, 1))) {
    if (!bytes_) {
        throw std::bad_alloc();
    }
}

DisplayMemory::DisplayMemory(const DisplayMemory& other) : DisplayMemory() {
    std::memcpy(bytes_.get(), other.bytes_.get(), other.written_end_);
    written_end_ = other.written_end_;
}

DisplayMemory& DisplayMemory::operator=(const DisplayMemory& other) {
    if (this != &other) {
        if (written_end_ > other.written_end_) {
            std::memset(bytes_.get() + other.written_end_, 0, written_end_ - other.written_end_);
        }
        std::memcpy(bytes_.get(), other.bytes_.get(), other.written_end_);
        written_end_ = other.written_end_;
    }
    return *this;
}

void DisplayMemory::fill(std::uint8_t value) {
    std::memset(bytes_.get(), value, kDisplayMemoryPixels);
    written_end_ = value == 0 ? 0 : kDisplayMemoryPixels;
}

void DisplayMemory::Zero() {
    std::memset(bytes_.get(), 0, written_end_);
    written_end_ = 0;
}

void DisplayMemory::Free::operator()(std::uint8_t* bytes) const {
    std::free(bytes);
}

void Canvas::HorizontalRun(int x, int y, int n, std::uint8_t colour) {
    if (y < 0 || y >= height || n <= 0) {
        return;
    }
    const int first = std::max(x, 0);
    const int last = std::min(x + n - 1, width - 1);
    if (first > last) {
        return;
    }
    std::uint8_t* row = ActiveRow(y);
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

std::uint32_t EnhancedColour(std::uint8_t value) {
    // Bits 2, 1, 0 are the primary red, green and blue (AA each), bits 5, 4, 3 the secondary
    // ones (55 each): every channel has four levels.
    const auto channel = [value](int primary_bit, int secondary_bit) {
        return (((value >> primary_bit) & 1U) ? 0xAAU : 0U) +
               (((value >> secondary_bit) & 1U) ? 0x55U : 0U);
    };
    return (channel(2, 5) << 16) | (channel(1, 4) << 8) | channel(0, 3);
}

std::uint32_t ShownColour(const Palette& palette, std::uint8_t value) {
    return palette.values == ColourValues::Enhanced64 ? EnhancedColour(value & 63)
                                                      : RgbiColour(value & 15);
}

}  // namespace vornik
