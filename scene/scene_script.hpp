#pragma once
// The program's main routine: one fixed sequence of drawing operations with constant
// arguments that paints the night sky, starts the tune and waits for a key. It is the
// operation script examples/night-sky.vornik, built into the programs and run by the script
// runner; the error report names its numbered steps.
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/context.hpp"
#include "runtime/runtime_state.hpp"
#include "script/op_script.hpp"

namespace vornik {

// The turtle strings of the two star glyphs, which the script keeps in string variables and
// calls through sub-string references, and the melody string of its tune: the script's own
// literals, which tests, benchmarks and fuzzers use on their own.
constexpr std::string_view kLargeStarGlyph =
    "c11u3c1d1c9d1c3l1c1g1l1r1c9r1c3d1c1f1d1u1c9u1c3r1c1e1r1l1c9l1c3u1c1r1c0r1";
constexpr std::string_view kSmallStarGlyph = "c11u1c9g1f1e1";
constexpr std::string_view kSceneTune = "mbo0l8cdefgag4gfedc3";

// The text of the script, as built in.
std::string_view SceneScriptText();

void SceneScript(Context& ctx);

// The number of the script's last step, EndProgram.
constexpr std::uint16_t kLastStep = 40;
// Runs the script's calls up to and including step `last_step` (for inspecting the picture
// as it is being built).
void SceneScriptThrough(Context& ctx, std::uint16_t last_step);

// The whole run of a program: the script when there is one, else the built-in scene, inside
// the lifecycle (StartProgram); returns the program's exit status.
int StartScriptOrScene(Context& ctx, const std::optional<render::Script>& script,
                       const ErrorNoticeSource& notice);

}  // namespace vornik
