// Writes what the baseline writers of bench/compare.sh are given: the scene's final picture
// (the 16 palette colours as RGB triplets, then the 320 x 200 colour indices) for
// baseline_png. (baseline_wav takes the samples of vornik-render's own WAV file.)
//
// Usage: baseline_inputs PICTURE
#include <cstdio>
#include <memory>

#include "platform/headless_platform.hpp"
#include "runtime/lifecycle.hpp"
#include "scene/scene_script.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: baseline_inputs PICTURE\n");
        return 2;
    }
    vornik::HeadlessPlatform platform;
    auto ctx = std::make_unique<vornik::Context>(platform);
    vornik::StartProgram(*ctx, vornik::SceneScript);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    for (const std::uint8_t value : platform.final_palette.registers) {
        const std::uint32_t rgb = vornik::RgbiColour(value);
        const unsigned char triplet[3] = {static_cast<unsigned char>(rgb >> 16),
                                          static_cast<unsigned char>(rgb >> 8),
                                          static_cast<unsigned char>(rgb)};
        std::fwrite(triplet, 1, 3, out);
    }
    const auto pixels = platform.final_canvas.VisiblePage();
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
