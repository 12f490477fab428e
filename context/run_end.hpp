#pragma once
// The check the core makes at its natural points: when the platform says the run must end
// (its window was closed while a tune played or a turtle drew), the run ends there as at
// EndProgram, through the lifecycle's normal end.
#include "context/context.hpp"
#include "runtime/error.hpp"

namespace vornik {

inline void EndRunIfRequested(Context& ctx) {
    // The lifecycle's own end (the key prompt) is never cut short.
    if (!ctx.run.ending && ctx.platform.RunEndRequested()) {
        ctx.run.error_code = 0;
        throw ProgramEnd{};
    }
}

}  // namespace vornik
