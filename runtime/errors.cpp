/*
 * Turns an error code into the texts a failed run writes: the console report, the start-up layer's
 * report and the one-line notice for standard error. The wording comes from one constant table
 * through MessageText, joining pieces such as " in " included, so a report is put together from
 * several lookups. The building functions only return their text; the writing ones all go through
 * WriteConsole.
 */
#include "runtime/errors.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "strings/shown_text.hpp"

namespace vornik {
namespace {

struct MessageEntry {
    std::uint8_t message_class = 0;
    std::uint8_t number = 0;
    std::string_view text{};
};

// The entries that this program raises or writes; every other code reads as
// "Unprintable error".
constexpr std::array<MessageEntry, 30> kMessageTable{{
    {0x10, 5, "Illegal function call"},
    {0x10, 6, "Overflow"},
    {0x10, 7, "Out of memory"},
    {0x10, 11, "Division by zero"},
    {0x10, 13, "Type mismatch"},
    {0x10, 14, "Out of string space"},
    {0x10, 16, "String formula too complex"},
    {0x10, 255, "Unprintable error"},
    {0x80, 7, "Hit any key to return to system"},
    {0x80, 8, " in "},
    {0x80, 9, " of "},
    {0x80, 10, "line "},
    {0x80, 11, "module "},
    {0x80, 12, " at address "},
    {0x90, 0, "String space corrupt"},
    {0x90, 7, "Out of stack space"},
    {0x98, 0, "Requires DOS 2.10 or later"},
    {0x98, 2, "Out of memory"},
    {0x98, 3, "DOS memory-arena error"},
    {0x98, 4, "Far heap corrupt"},
    {0x9A, 0, "R6000\r\n- stack overflow\r\n"},
    {0x9A, 2, "R6002\r\n- floating point not loaded\r\n"},
    {0x9A, 3, "R6003\r\n- integer divide by 0\r\n"},
    {0x9A, 8, "R6008\r\n- not enough space for arguments\r\n"},
    {0x9A, 9, "R6009\r\n- not enough space for environment\r\n"},
    {0x9A, 12, "R6012\r\n- illegal near pointer use\r\n"},
    {0x9A, 13, "R6013\r\n- illegal far pointer use\r\n"},
    {0x9A, 14, "R6014\r\n- control-BREAK encountered\r\n"},
    {0x9A, 15, "R6015\r\n- unexpected interrupt\r\n"},
    {0x9A, 255, "\r\nrun-time error "},
}};

// These codes name table rows used as building blocks: 0x8008 splits into class 0x80 and number 8,
// the row " in ".
constexpr ErrorCode kInText = 0x8008;
constexpr ErrorCode kModuleText = 0x800B;
constexpr ErrorCode kAtAddressText = 0x800C;
constexpr ErrorCode kRunTimeErrorPrefix = 0x9AFF;
constexpr std::string_view kCrLf = "\r\n";

const MessageEntry* Find(std::uint8_t message_class, std::uint8_t number) {
    for (const MessageEntry& entry : kMessageTable) {
        if (entry.message_class == message_class && entry.number == number) {
            return &entry;
        }
    }
    return nullptr;
}

// Four digits and the closing zero fill the buffer exactly; 12 becomes 000C.
std::string Hex4(std::uint16_t value) {
    char text[5] = {};
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// Class 0 is read as class 0x10, so 5 and 0x1005 give the same text. The view points into the
// constant table and stays valid for the whole run.
std::string_view MessageText(ErrorCode code) {
    std::uint8_t message_class = static_cast<std::uint8_t>(code >> 8);
    if (message_class == 0) {
        message_class = 0x10;
    }
    const MessageEntry* entry = Find(message_class, static_cast<std::uint8_t>(code & 0xFF));
    if (entry == nullptr) {
        // This row has to stay in the table: the return below dereferences the result without a
        // check.
        entry = Find(0x10, 255);
    }
    return entry->text;
}

// The code's range decides how much of the place is named: 6 gets the whole phrase, 0x9400 loses
// the " in ", and 0x9800 has only the message between its line ends.
std::string ErrorReportBytes(ErrorCode code, Location location) {
    std::string out{kCrLf};
    out += MessageText(code);
    if (code < 0x9800) {
        if (code < 0x9400) {
            out += MessageText(kInText);
        }
        out += MessageText(kModuleText);
        out += kModuleName;
        out += MessageText(kAtAddressText);
        out += Hex4(location.segment);
        out += ':';
        out += Hex4(location.offset);
    }
    out += kCrLf;
    return out;
}

// No line end is added here, since the rows of class 0x9A carry their own.
std::string StartupLayerReportBytes(ErrorCode code) {
    std::string out{MessageText(kRunTimeErrorPrefix)};
    out += MessageText(code);
    return out;
}

void WriteConsole(Context& ctx, std::string_view bytes) {
    // This comes first so that a notice the platform has kept back can land on the text screen
    // ahead of these bytes.
    ctx.platform.ConsoleWriteBegins();
    ctx.text_screen.Write(bytes);
    ctx.platform.WriteStdout(bytes);
}

void WriteMessage(Context& ctx, ErrorCode code) {
    WriteConsole(ctx, MessageText(code));
}

void ErrorReport(Context& ctx, ErrorCode code, Location location) {
    WriteConsole(ctx, ErrorReportBytes(code, location));
}

std::string ErrorNoticeLine(const RunState& run, const ErrorNoticeSource& source) {
    std::string line = source.program + ": ";
    if (source.script.empty()) {
        line += "scene step " + std::to_string(run.location.segment);
    } else {
        const std::uint32_t script_line =
            (std::uint32_t{run.location.segment} << 16) | run.location.offset;
        line += ShownText(source.script) + ":" + std::to_string(script_line);
    }
    line += ": " + std::string(MessageText(run.error_code));
    if (!run.operation.empty() && !run.error_reason.empty()) {
        line += " (" + std::string(run.operation) + ": " + run.error_reason + ")";
    } else if (!run.operation.empty() || !run.error_reason.empty()) {
        // Exactly one of the two is non-empty here, so they are joined without a colon.
        line += " (" + std::string(run.operation) + run.error_reason + ")";
    }
    return line;
}

}  // namespace vornik
