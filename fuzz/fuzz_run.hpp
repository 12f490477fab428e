#pragma once
// One run of the headless core for a fuzzer input: a fresh context, the lifecycle around
// the body, and the checks that every run must pass however it ended.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "context/context.hpp"
#include "platform/headless_platform.hpp"
#include "runtime/error.hpp"
#include "runtime/lifecycle.hpp"
#include "strings/strings.hpp"

namespace vornik::fuzz {

// Larger inputs only repeat what smaller ones reach; this is room enough for a literal
// longer than the 4 KiB above the arena, which the literal store holds as well.
constexpr std::size_t kMaxInputBytes = 4608;

inline void Check(bool condition) {
    if (!condition) {
        std::abort();  // libFuzzer reports the input as a crash
    }
}

// Runs `body` once through StartProgram on a fresh headless context.
inline void RunOnce(const ScriptBody& body, HeadlessOptions options = {}) {
    HeadlessPlatform platform(options);
    auto ctx = std::make_unique<Context>(platform);
    int status = 0;
    try {
        status = StartProgram(*ctx, body);
    } catch (const ClockHorizonPassed&) {
        return;  // virtual time at its horizon: the run stops where it stands
    }
    // Normal end, or the error report; the start-up layer never fails on the headless core.
    Check(status == kExitNormal || status == kExitAfterReport);
    // A report is written exactly when the run ends in an error.
    Check((status == kExitAfterReport) == platform.stdout_bytes.starts_with("\r\n"));
    // No input can damage the string storage: that error means the arena lost its shape.
    Check(ctx->run.error_code != err::kStringSpaceCorrupt);
    Check(platform.run_ended);
    // Every temporary belongs to the operation that receives it; none may outlive the run.
    Check(TemporariesInUse(*ctx) == 0);
    // The run always gives the display back.
    Check(!platform.display_open);
}

// The input as a string of bytes.
inline std::string_view InputText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vornik::fuzz
