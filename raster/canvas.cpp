#include <algorithm>
#include <array>
#include <utility>

#include "raster/raster_state.hpp"

namespace vornik {

namespace {

// What a page that was never selected shows: every pixel 0, for the largest page.
const std::array<std::uint8_t, std::size_t{kMaxCanvasWidth} * kMaxCanvasHeight> kBlankPage{};

}  // namespace

std::span<const std::uint8_t> Canvas::Page(int page) const {
    const std::size_t offset = static_cast<std::size_t>(page) * PagePixels();
    if (offset + PagePixels() <= memory_.size()) {
        return {&memory_[offset], PagePixels()};
    }
    return {kBlankPage.data(), PagePixels()};
}

void Canvas::Reshape(int width, int height, int page_count) {
    width_ = width;
    height_ = height;
    page_count_ = page_count;
    active_page_ = 0;
    visible_page_ = 0;
    active_offset_ = 0;
    // The pages of the old shape go; the new ones take memory as they are drawn on.
    memory_ = ZeroedBytes();
}

void Canvas::SelectPages(int active, int visible) {
    active_page_ = active;
    visible_page_ = visible;
    active_offset_ = static_cast<std::size_t>(active) * PagePixels();
}

void Canvas::HoldActivePage() {
    memory_.Resize(active_offset_ + PagePixels());
}

void Canvas::Clear() {
    memory_.Zero();
}

Canvas Canvas::TakePages() {
    Canvas taken = std::move(*this);
    memory_ = ZeroedBytes();
    return taken;
}

void Canvas::ClearRows(int first_row, int last_row) {
    // A page without memory is all 0 already. The rows lie one after another: one fill.
    if (ActivePageHeld()) {
        std::uint8_t* const start = ActiveRow(first_row);
        std::fill(start, start + static_cast<std::ptrdiff_t>(last_row - first_row + 1) * width_,
                  std::uint8_t{0});
    }
}

void Canvas::HorizontalRun(int x, int y, int n, std::uint8_t colour) {
    if (y < 0 || y >= height_ || n <= 0) {
        return;
    }
    const int first = std::max(x, 0);
    const int last = std::min(x + n - 1, width_ - 1);
    if (first > last || (colour == 0 && !ActivePageHeld())) {
        return;  // a 0 on a page without memory changes nothing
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
