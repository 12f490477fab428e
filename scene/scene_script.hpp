#pragma once
// The program's main routine: one fixed sequence of drawing operations with constant
// arguments that paints the night sky, starts the tune and waits for a key.
#include <cstdint>

#include "runtime/context.hpp"

namespace vornik {

void SceneScript(Context& ctx);

// The number of the script's last step, EndProgram.
constexpr std::uint16_t kLastStep = 40;
// Runs the script's calls up to and including step `last_step` (for inspecting the picture
// as it is being built).
void SceneScriptThrough(Context& ctx, std::uint16_t last_step);

}  // namespace vornik
