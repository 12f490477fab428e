// The window as the PC's screen in text mode: the text screen's 640 x 400 pixels shown at 4:3
// like every mode's picture, in the standard colours, with a black border.
#include <span>

#include "platform/sdl_window.hpp"

namespace vornik {

void SdlWindow::ShowText(const TextScreen& screen) {
    shown_width_ = kTextScreenWidth;
    shown_height_ = kTextScreenHeight;
    shown_pixels_.resize(static_cast<std::size_t>(kTextScreenWidth * kTextScreenHeight));
    screen.Render(shown_pixels_);
    shown_palette_ = Palette{};
    picture_dirty_ = true;
    Flush();
}

void SdlWindow::ShowBlankCanvas() {
    shown_width_ = kCanvasWidth;
    shown_height_ = kCanvasHeight;
    shown_pixels_.assign(static_cast<std::size_t>(kCanvasWidth * kCanvasHeight), 0);
    shown_palette_ = Palette{};
    picture_dirty_ = true;
    Flush();
}

}  // namespace vornik
