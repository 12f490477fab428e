// Prints the shortest decimal text of a fixed table of singles, one "BITS TEXT" line each:
// every power of two (the rounding interval is lopsided there), the edges of the range, and
// pseudo-random bit patterns. Built natively and for the browser; the two outputs must be
// the same bytes.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

void Print(std::uint32_t bits) {
    const float value = std::bit_cast<float>(bits);
    char text[64] = {};
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    std::printf("%08x %s\n", static_cast<unsigned>(bits), text);
}

}  // namespace

int main() {
    for (int exponent = -149; exponent <= 127; ++exponent) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(std::ldexp(1.0f, exponent));
        Print(bits);
        Print(bits | 0x80000000u);
    }
    for (const std::uint32_t bits :
         {0x00000000u, 0x80000000u, 0x00000001u, 0x007fffffu, 0x00800000u, 0x7f7fffffu, 0x3f800001u,
          0x3f7fffffu, 0x4b800000u, 0x4b7fffffu, 0x4cbebc20u, 0x7f800000u, 0xff800000u}) {
        Print(bits);
    }
    // xorshift32 from a fixed seed; NaNs are skipped (their text says nothing of the digits).
    std::uint32_t state = 2463534242u;
    for (int count = 0; count < 200000;) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if ((state & 0x7f800000u) != 0x7f800000u) {
            Print(state);
            ++count;
        }
    }
    // Whole numbers and short decimals, where the fixed form competes with the scientific.
    for (std::uint32_t whole = 1; whole < 20000000u; whole = whole * 3 + 1) {
        Print(std::bit_cast<std::uint32_t>(static_cast<float>(whole)));
        Print(std::bit_cast<std::uint32_t>(static_cast<float>(whole) / 1000.0f));
    }
    return 0;
}
