// The baseline of the --png comparison: a C program that does nothing but write a 320 x 200
// indexed PNG with libpng, with the same calls (and so the same bytes) as vornik-render.
// Its input is the picture: the 16 palette colours as RGB triplets, then the 64000 colour
// indices row by row (bench/baseline_inputs writes it).
//
// Usage: baseline_png PICTURE OUT.png
#include <png.h>
#include <stdio.h>

enum { kWidth = 320, kHeight = 200, kColours = 16 };

int main(int argc, char** argv) {
    static unsigned char picture[kColours * 3 + kWidth * kHeight];
    if (argc != 3) {
        fprintf(stderr, "usage: baseline_png PICTURE OUT.png\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL || fread(picture, 1, sizeof picture, in) != sizeof picture) {
        perror(argv[1]);
        return 1;
    }
    fclose(in);
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        return 1;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, (png_colorp)picture, kColours);
    png_write_info(png, info);
    png_bytep rows[kHeight];
    for (int y = 0; y < kHeight; ++y) {
        rows[y] = picture + kColours * 3 + y * kWidth;
    }
    png_write_image(png, rows);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    return fclose(out) == 0 ? 0 : 1;
}
