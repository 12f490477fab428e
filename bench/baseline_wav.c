// The baseline of the --wav comparison: a C program that does nothing but write a WAV file
// (48000 Hz, mono, 16-bit PCM) of samples it is given as raw little-endian bytes, as
// vornik-render writes the speaker's sound.
//
// Usage: baseline_wav SAMPLES.raw OUT.wav
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static void Put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = (unsigned char)(value >> (8 * i));
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: baseline_wav SAMPLES.raw OUT.wav\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    struct stat info;
    if (in == NULL || fstat(fileno(in), &info) != 0) {
        perror(argv[1]);
        return 1;
    }
    const size_t data_bytes = (size_t)info.st_size;
    unsigned char* file = malloc(44 + data_bytes);
    if (file == NULL || fread(file + 44, 1, data_bytes, in) != data_bytes) {
        perror(argv[1]);
        return 1;
    }
    fclose(in);
    memcpy(file, "RIFF\0\0\0\0WAVEfmt \20\0\0\0\1\0\1\0\0\0\0\0\0\0\0\0\2\0\20\0data", 40);
    Put32(file + 4, (uint32_t)(36 + data_bytes));
    Put32(file + 24, 48000);
    Put32(file + 28, 48000 * 2);
    Put32(file + 40, (uint32_t)data_bytes);
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL || fwrite(file, 1, 44 + data_bytes, out) != 44 + data_bytes) {
        perror(argv[2]);
        return 1;
    }
    free(file);
    return fclose(out) == 0 ? 0 : 1;
}
