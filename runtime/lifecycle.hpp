#pragma once
// Start-up, the key wait and the one termination sequence of a run.
#include <cstdint>
#include <functional>

#include "context/context.hpp"

namespace vornik {

// Process exit statuses.
constexpr int kExitNormal = 0;
constexpr int kExitAfterReport = 1;
constexpr int kExitStartupLayer = 255;

using ScriptBody = std::function<void(Context&)>;

// Sets up the run, runs `script` once and ends in Shutdown. Returns the exit status.
// With a program name in `notice`, a run-time error also writes one line to standard error
// that says where and why.
int StartProgram(Context& ctx, const ScriptBody& script, const ErrorNoticeSource& notice = {});

// Waits until a key-down, or for the converted number of ticks when `seconds` is a limit.
void WaitForKey(Context& ctx, std::int32_t seconds);
// Seconds of a timed key wait converted to system timer ticks: 18 s + s/5 rounded.
std::uint32_t SecondsToSystemTicks(std::uint32_t seconds);

[[noreturn]] void EndProgram(Context& ctx);

// Sets the location that an error report names: the step of the script and the call in it.
// `operation` is the name that the line on standard error gives the operation.
inline void SetLocation(Context& ctx, std::uint16_t segment, std::uint16_t offset,
                        std::string_view operation = {}) {
    ctx.run.location = Location{segment, offset};
    ctx.run.operation = operation;
}

}  // namespace vornik
