#pragma once
// What the browser build's C++ library (libc++ 13) lacks of the C++20 library that the core
// uses, added with the standard's own names so that the core's code stays as it is. The web
// build includes this before every file; the native build never sees it.
#include <double-conversion/double-to-string.h>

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

// Float to its shortest decimal text that reads back as the same float (the digits from
// Google's double-conversion, nearest of the shortest), in the fixed or the scientific form,
// whichever is shorter (fixed on a tie), as to_chars does it. A whole number in the fixed
// form has its exact digits.
inline to_chars_result to_chars(char* first, char* last, float value) {
    using double_conversion::DoubleToStringConverter;
    string text;
    if (isnan(value)) {
        text = signbit(value) ? "-nan" : "nan";
    } else if (isinf(value)) {
        text = value < 0 ? "-inf" : "inf";
    } else {
        // The float's exact whole part has at most 39 digits.
        char digits[64] = {};
        bool negative = false;
        int count = 0;
        int point = 0;
        DoubleToStringConverter::DoubleToAscii(value, DoubleToStringConverter::SHORTEST_SINGLE, 0,
                                               digits, sizeof digits, &negative, &count, &point);
        const string shortest(digits, static_cast<size_t>(count));
        const string sign = negative ? "-" : "";
        // d.ddde+XX: at least two digits of exponent.
        const int exponent = value == 0.0f ? 0 : point - 1;
        const int magnitude = exponent < 0 ? -exponent : exponent;
        string scientific = sign + shortest.substr(0, 1);
        if (count > 1) {
            scientific += "." + shortest.substr(1);
        }
        scientific += exponent < 0 ? "e-" : "e+";
        scientific += (magnitude < 10 ? "0" : "") + to_string(magnitude);
        string fixed;
        if (point >= count) {
            int whole_count = 0;
            int whole_point = 0;
            DoubleToStringConverter::DoubleToAscii(value, DoubleToStringConverter::FIXED, 0, digits,
                                                   sizeof digits, &negative, &whole_count,
                                                   &whole_point);
            fixed = sign + string(digits, static_cast<size_t>(whole_count)) +
                    string(static_cast<size_t>(whole_point - whole_count), '0');
        } else if (point > 0) {
            fixed = sign + shortest.substr(0, static_cast<size_t>(point)) + "." +
                    shortest.substr(static_cast<size_t>(point));
        } else {
            fixed = sign + "0." + string(static_cast<size_t>(-point), '0') + shortest;
        }
        text = fixed.size() <= scientific.size() ? fixed : scientific;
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
