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

Canvas::PageWriter Canvas::ActivePageWriter() {
    return PageWriter{ActivePixels(), width_, height_};
}

std::uint8_t* Canvas::HoldActivePage() {
    memory_.Resize(active_offset_ + PagePixels());
    return &memory_[active_offset_];
}

void Canvas::Clear() {
    memory_.Zero();
}

Canvas Canvas::TakePages() {
    Canvas taken = std::move(*this);
    memory_ = ZeroedBytes();
    return taken;
}

void Canvas::FillBox(int left, int top, int right, int bottom, std::uint8_t colour) {
    const int first_x = std::max(left, 0);
    const int last_x = std::min(right, width_ - 1);
    const int first_y = std::max(top, 0);
    const int last_y = std::min(bottom, height_ - 1);
    if (first_x > last_x || first_y > last_y || (colour == 0 && !ActivePageHeld())) {
        return;  // a 0 on a page without memory changes nothing
    }
    std::uint8_t* const pixels = ActivePixels();
    const auto at = [this, pixels](int x, int y) {
        return pixels + static_cast<std::ptrdiff_t>(y) * width_ + x;
    };
    if (first_x == 0 && last_x == width_ - 1) {
        // Whole rows lie one after another: one fill.
        std::fill(at(0, first_y), at(0, last_y + 1), colour);
        return;
    }
    for (int y = first_y; y <= last_y; ++y) {
        std::fill(at(first_x, y), at(last_x + 1, y), colour);
    }
}

void Canvas::HorizontalRun(int x, int y, int n, std::uint8_t colour) {
    if (n > 0) {
        FillBox(x, y, x + n - 1, y, colour);
    }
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
