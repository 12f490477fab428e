#pragma once
// Where strings and variables lie in the data area, and what each takes: pure arithmetic,
// without a context, so that a script's variables and literals can be checked to fit before
// any run.
//
// Layout of the data area used here (fixed, so that every run lays strings out the same):
//   0004h         the shared empty value (length 0, a fixed non-zero address)
//   0010h..0087h  the temporary pool: 20 entries of length, address, level
//   0100h..0FFFh  the variables, in order of declaration (string descriptors and numbers)
//   1000h..EFFFh  the string storage arena; its end marker FFFFh sits at F000h
// The literals are constant data outside the data area, in the literal store: each its
// 16-bit length followed by its text, never moved.
#include <cstddef>
#include <cstdint>

namespace vornik {

// Where a text byte lies: an address of the data area (below 10000h) or of the literal store
// (from 10000h on).
using TextAddress = std::uint32_t;

namespace string_layout {
constexpr std::uint16_t kEmptyValue = 0x0004;
constexpr std::uint16_t kPoolBase = 0x0010;
constexpr std::uint16_t kPoolEntryBytes = 6;  // length, address, level
constexpr std::uint16_t kPoolEntries = 20;
constexpr std::uint16_t kVariablesStart = 0x0100;
constexpr std::uint16_t kVariablesEnd = 0x1000;
constexpr std::uint16_t kArenaStart = 0x1000;
constexpr std::uint16_t kArenaEnd = 0xF000;
// The literal store's first text address: just above the 64 KiB data area.
constexpr TextAddress kLiteralStoreBase = 0x10000;
// The literal store ends where text addresses run out.
constexpr std::uint64_t kLiteralStoreEnd = std::uint64_t{1} << 32;
// A literal's descriptor in the literal store: its length, low byte first.
constexpr std::uint16_t kLiteralLengthBytes = 2;
constexpr std::uint16_t kMaxLength = 32767;
constexpr std::uint16_t kEndMarker = 0xFFFF;
}  // namespace string_layout

// Variable type codes, as a SubstringRef carries them.
namespace var_type {
constexpr std::uint8_t kInteger = 2;
constexpr std::uint8_t kString = 3;
constexpr std::uint8_t kSingle = 4;
constexpr std::uint8_t kDouble = 8;
}  // namespace var_type

namespace string_layout {
// A descriptor: the length and the address of the text.
constexpr std::uint16_t kDescriptorBytes = 4;

// Texts take whole words.
constexpr std::uint16_t PaddedLength(std::uint16_t length) {
    return static_cast<std::uint16_t>((length + 1u) & ~1u);
}

// The data-area bytes of a variable of this type: a string's descriptor, or the number.
constexpr std::uint16_t VariableBytes(std::uint8_t type) {
    switch (type) {
        case var_type::kInteger:
            return 2;
        case var_type::kSingle:
            return 4;
        case var_type::kDouble:
            return 8;
        default:
            return kDescriptorBytes;
    }
}

// Whether a variable of this type fits when it would start at `next_variable`.
constexpr bool VariableFits(std::uint32_t next_variable, std::uint8_t type) {
    return next_variable + VariableBytes(type) <= kVariablesEnd;
}

// The bytes of one literal in the literal store: its length followed by its text.
constexpr std::uint64_t LiteralRecordBytes(std::size_t length) {
    return kLiteralLengthBytes + std::uint64_t{length};
}

// Whether a new literal of `length` bytes fits when `store_bytes` of the literal store are
// in use: no text is longer than 32767 bytes, and the store's addresses must not run out.
constexpr bool LiteralFits(std::uint64_t store_bytes, std::size_t length) {
    return length <= kMaxLength &&
           kLiteralStoreBase + store_bytes + LiteralRecordBytes(length) <= kLiteralStoreEnd;
}
}  // namespace string_layout

}  // namespace vornik
