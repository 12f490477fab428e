#pragma once
// Text from a script or a command line as a message shows it: printable UTF-8 as it is, and
// every other byte (control bytes, invalid or overlong sequences, characters that reorder
// or hide text on a terminal) as \xHH, so that a message says what is there and a hostile
// name cannot retitle, recolour or reprogram the terminal. A backslash is shown as \x5C, so
// that every \x in a shown text is an escape.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vornik {

namespace shown_text_detail {

// The length of the well-formed UTF-8 sequence at the start of `text` (2 to 4), or 0.
inline std::size_t SequenceLength(std::string_view text, std::uint32_t& code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The lowest and highest second byte that the lead allows: no overlong forms, no
    // surrogates, nothing above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) {
            return 0;
        }
        code_point = (code_point << 6) | (byte(i) & 0x3Fu);
    }
    return length;
}

// Whether a terminal shows the character as a character: not a C1 control, not one of the
// marks that reorder text or break lines, not a byte-order mark or a noncharacter.
inline bool Printable(std::uint32_t code_point) {
    const bool c1_control = code_point >= 0x80 && code_point <= 0x9F;
    const bool direction_mark = code_point == 0x061C || code_point == 0x200E ||
                                code_point == 0x200F ||
                                (code_point >= 0x202A && code_point <= 0x202E) ||
                                (code_point >= 0x2066 && code_point <= 0x2069);
    const bool separator = code_point == 0x2028 || code_point == 0x2029;
    const bool noncharacter =
        (code_point & 0xFFFEu) == 0xFFFEu || (code_point >= 0xFDD0 && code_point <= 0xFDEF);
    return !c1_control && !direction_mark && !separator && code_point != 0xFEFF && !noncharacter;
}

inline void AppendEscaped(std::string& shown, unsigned char byte) {
    constexpr char kHex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown.push_back(kHex[byte >> 4]);
    shown.push_back(kHex[byte & 15]);
}

}  // namespace shown_text_detail

inline std::string ShownText(std::string_view text) {
    using namespace shown_text_detail;
    std::string shown;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown.push_back(text[i]);
            ++i;
            continue;
        }
        std::uint32_t code_point = 0;
        const std::size_t length = byte >= 0x80 ? SequenceLength(text.substr(i), code_point) : 0;
        if (length > 0 && Printable(code_point)) {
            shown.append(text.substr(i, length));
        } else {
            // An unprintable character is shown byte by byte; a byte that starts no
            // well-formed sequence alone, and what follows it is looked at afresh.
            for (std::size_t j = 0; j < (length > 0 ? length : 1); ++j) {
                AppendEscaped(shown, static_cast<unsigned char>(text[i + j]));
            }
        }
        i += length > 0 ? length : 1;
    }
    return shown;
}

}  // namespace vornik
