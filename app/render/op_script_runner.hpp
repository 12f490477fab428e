#pragma once
// Runs a parsed operation script in a run's context.
#include <cstdint>

#include "app/render/op_script.hpp"
#include "runtime/context.hpp"

namespace vornik::render {

// Runs the script's operations in the context; the lifecycle (StartProgram) wraps it.
void RunScript(Context& ctx, const Script& script);

// The location of an operation on a script line, as the error report shows it.
Location LineLocation(std::uint32_t line);

}  // namespace vornik::render
