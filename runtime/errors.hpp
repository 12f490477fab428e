#pragma once
// The message table and the run-time error report.
#include <string>
#include <string_view>

#include "context/context.hpp"
#include "runtime/error.hpp"

namespace vornik {

// The module name of the report: eight characters, padded with spaces.
constexpr std::string_view kModuleName = "VORNIK  ";

// The text of the table entry for `code` (class 0 is looked up as class 10h), or the
// text of "Unprintable error" when the table has no such entry.
std::string_view MessageText(ErrorCode code);

// The bytes of the report for `code` raised at `location`, CR LF included.
std::string ErrorReportBytes(ErrorCode code, Location location);
// The bytes written for a fatal error of the start-up layer (class 9Ah).
std::string StartupLayerReportBytes(ErrorCode code);

// The line on standard error for the error of `run` (without its line feed):
// "vornik-render: FILE:LINE: Illegal function call (SetColour: colour 99 is above 15)",
// the line in decimal; for the built-in scene "vornik: scene step 6: ...".
std::string ErrorNoticeLine(const RunState& run, const ErrorNoticeSource& source);

// Writes to the console: onto the text screen and to standard output.
void WriteConsole(Context& ctx, std::string_view bytes);
void WriteMessage(Context& ctx, ErrorCode code);
void ErrorReport(Context& ctx, ErrorCode code, Location location);

}  // namespace vornik
