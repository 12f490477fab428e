#pragma once
// What the browser build's C++ library (libc++ 13) lacks of the C++20 library that the core
// uses, added with the standard's own names so that the core's code stays as it is. The web
// build includes this before every file; the native build never sees it.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>
#include <version>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

// Decimal text to float, nearest value, as from_chars does it: no leading blanks or '+', and
// a value beyond the type's range (or one that underflows to zero) is out of range and leaves
// `value` as it was.
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format /*format*/ = chars_format::general) {
    if (first == last || *first == '+' || *first == ' ' || *first == '\t') {
        return {first, errc::invalid_argument};
    }
    const string text(first, last);
    char* end = nullptr;
    errno = 0;
    const float parsed = strtof(text.c_str(), &end);
    if (end == text.c_str()) {
        return {first, errc::invalid_argument};
    }
    const char* const stop = first + (end - text.c_str());
    if (errno == ERANGE && (parsed == 0.0f || isinf(parsed))) {
        return {stop, errc::result_out_of_range};
    }
    value = parsed;
    return {stop, errc{}};
}

// Float to its shortest decimal text that reads back as the same float, in the fixed or the
// scientific form, whichever is shorter (fixed on a tie), as to_chars does it.
inline to_chars_result to_chars(char* first, char* last, float value) {
    string text;
    if (isnan(value)) {
        text = signbit(value) ? "-nan" : "nan";
    } else if (isinf(value)) {
        text = value < 0 ? "-inf" : "inf";
    } else if (value == 0.0f) {
        text = signbit(value) ? "-0" : "0";
    } else {
        // The fewest significant digits that give the value back.
        char scientific[32] = {};
        for (int precision = 0; precision < 9; ++precision) {
            snprintf(scientific, sizeof scientific, "%.*e", precision, static_cast<double>(value));
            if (strtof(scientific, nullptr) == value) {
                break;
            }
        }
        // "-d.ddde+XX": the digits and the exponent.
        const string form(scientific);
        const size_t e = form.find('e');
        const bool negative = form[0] == '-';
        string digits;
        for (size_t i = negative ? 1 : 0; i < e; ++i) {
            if (form[i] != '.') {
                digits += form[i];
            }
        }
        const int exponent = atoi(form.c_str() + e + 1);
        const int count = static_cast<int>(digits.size());
        string fixed = negative ? "-" : "";
        if (exponent >= count - 1) {
            // A whole number: the fixed form has all its digits, exactly.
            char whole[64] = {};
            snprintf(whole, sizeof whole, "%.0f", static_cast<double>(value));
            fixed = whole;
        } else if (exponent >= 0) {
            fixed += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                     digits.substr(static_cast<size_t>(exponent + 1));
        } else {
            fixed += "0." + string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
        text = fixed.size() <= form.size() ? fixed : form;
    }
    if (static_cast<size_t>(last - first) < text.size()) {
        return {last, errc::value_too_large};
    }
    for (const char c : text) {
        *first++ = c;
    }
    return {first, errc{}};
}

}  // namespace std
