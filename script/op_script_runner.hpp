#pragma once
// Runs a parsed operation script in a run's context.
#include <cstdint>
#include <optional>

#include "context/context.hpp"
#include "runtime/lifecycle.hpp"
#include "script/op_script.hpp"

namespace vornik::render {

// Runs the script's operations in the context; the lifecycle (StartProgram) wraps it.
void RunScript(Context& ctx, const Script& script);

// The whole run of a program: the script when there is one, else the built-in scene, inside
// the lifecycle (StartProgram); returns the program's exit status.
int StartScriptOrScene(Context& ctx, const std::optional<Script>& script,
                       const ErrorNoticeSource& notice);

// The location of an operation on a script line, as the error report shows it.
Location LineLocation(std::uint32_t line);

}  // namespace vornik::render
