// Writes the text screen that shows BYTES written to the console, as the renderer's
// --text-png at SCALE draws it: the picture a window's console must show after those bytes.
// Usage: e2e_text_screen_probe BYTES SCALE OUT.png
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/render/png_writer.hpp"
#include "platform/text_screen.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: e2e_text_screen_probe BYTES SCALE OUT.png\n", stderr);
        return 2;
    }
    vornik::TextScreen screen;
    screen.Write(argv[1]);
    std::FILE* out = std::fopen(argv[3], "wb");
    std::string why;
    if (out == nullptr ||
        !vornik::render::WriteTextScreenPng(out, screen, std::atoi(argv[2]), why) ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "e2e_text_screen_probe: cannot write %s: %s\n", argv[3], why.c_str());
        return 3;
    }
    return 0;
}
