// vornik-icon: writes the program's icon, cut from the finished scene, as a PNG file of
// SIZE x SIZE pixels. The build runs it for each size that desktops look for.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/icon/scene_icon.hpp"
#include "app/render/png_writer.hpp"

namespace {

// Icons are at least this small and at most this large, in pixels a side.
constexpr int kSmallestIcon = 8;
constexpr int kLargestIcon = 1024;

}  // namespace

int main(int argc, char** argv) {
    int size = 0;
    const std::string_view size_text = argc == 3 ? argv[1] : "";
    const auto [end, ec] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (argc != 3 || ec != std::errc{} || end != size_text.data() + size_text.size() ||
        size < kSmallestIcon || size > kLargestIcon) {
        std::fprintf(stderr, "usage: vornik-icon SIZE FILE  (SIZE %d to %d)\n", kSmallestIcon,
                     kLargestIcon);
        return 2;
    }
    const vornik::icon::ScenePicture scene = vornik::icon::FinishedScene();
    std::string why;
    if (!vornik::render::WriteRgbaPng(
            argv[2], size, size, vornik::icon::IconRgba(scene.canvas, scene.palette, size), why)) {
        std::fprintf(stderr, "vornik-icon: cannot write %s: %s\n", argv[2], why.c_str());
        return 3;
    }
    return 0;
}
