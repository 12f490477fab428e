#pragma once
// Runs a parsed operation script in a run's context.
#include <cstdint>
#include <span>

#include "context/context.hpp"
#include "runtime/lifecycle.hpp"
#include "script/op_script.hpp"

namespace vornik::render {

// Runs the script's operations in the context; the lifecycle (StartProgram) wraps it. The
// error report names the script line of the operation. Returns at the end of the script or
// at an EndProgram operation, which StartProgram then ends as a normal end.
void RunScript(Context& ctx, const Script& script);

// Runs a script whose operations make numbered steps, as the built-in scene's do: step k + 1
// is the next operations_per_step[k] operations. Runs steps 1 to `last_step`. The error
// report names the step and the call within it, each string operation of an expression
// (MakeSubstringRef, Concatenate) counting as a call before the operation's own.
void RunSteppedScript(Context& ctx, const Script& script,
                      std::span<const std::uint8_t> operations_per_step, std::uint16_t last_step);

// The location of an operation on a script line, as the error report shows it.
Location LineLocation(std::uint32_t line);

}  // namespace vornik::render
