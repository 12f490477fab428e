#pragma once
// Run-time errors: every failure of an operation ends the run through RaiseError.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vornik {

// High byte: message class; low byte: number. Numbered errors are raised with class 0.
using ErrorCode = std::uint16_t;

namespace err {
constexpr ErrorCode kIllegalFunctionCall = 5;
constexpr ErrorCode kOverflow = 6;
constexpr ErrorCode kOutOfMemory = 7;
constexpr ErrorCode kDivisionByZero = 11;
constexpr ErrorCode kTypeMismatch = 13;
constexpr ErrorCode kOutOfStringSpace = 14;
constexpr ErrorCode kStringFormulaTooComplex = 16;
constexpr ErrorCode kStringSpaceCorrupt = 0x9000;
constexpr ErrorCode kOutOfStackSpace = 0x9007;
constexpr ErrorCode kRequiresDos = 0x9800;
constexpr ErrorCode kStartupOutOfMemory = 0x9802;
}  // namespace err

// Thrown by RaiseError and caught only by the lifecycle, which reports and shuts down.
struct RunError {
    ErrorCode code = 0;
    // Why, in a user's words ("colour 99 is above 15"); empty when there is nothing to add
    // to the message.
    std::string reason{};
};

// Thrown by EndProgram: the normal end of the script, from wherever it is called.
struct ProgramEnd {};

// Ends the current operation with a run-time error; the run never resumes.
[[noreturn]] inline void RaiseError(ErrorCode code, std::string reason = {}) {
    throw RunError{code, std::move(reason)};
}

// A real number of a reason, in its shortest decimal form ("30.5", "-0").
inline std::string RealText(float value) {
    char text[32] = {};
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The reason of every drawing operation refused in the text mode of the start.
constexpr std::string_view kTextModeReason = "the display is in text mode (start with SetMode 7)";

}  // namespace vornik
