#pragma once
// What the browser build's C++ library (libc++ 13) lacks of the C++20 library that the core
// uses, added with the standard's own names so that the core's code stays as it is. The web
// build includes this before every file; the native build never sees it.
#include <version>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
             is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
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

}  // namespace std
