#include "scene/scene_script.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "runtime/lifecycle.hpp"
#include "script/op_script_runner.hpp"

namespace vornik {
namespace {

// examples/night-sky.vornik, embedded by the build.
constexpr char kSceneText[] =
#include "scene/night_sky.inc"
    ;

// The script's steps, each one or more of its operations in order: how many each step has.
// A glyph call (RunTurtle of a placement prefix and a reference) is one operation of three
// calls: MakeSubstringRef, Concatenate, RunTurtle.
// clang-format off
constexpr std::array<std::uint8_t, kLastStep> kOperationsPerStep = {
    1, 1, 1, 1, 1,              // 1-5: the mode, the clearing, the glyph texts, colour 11
    2, 2, 1, 2, 2,              // 6-10: the moon's two discs
    1, 3, 1, 3, 1, 3,           // 11-16: the ground box and the two horizon lines
    2, 1, 1, 1, 1, 2, 1, 2, 1,  // 17-25: the large stars
    1, 3, 3, 3, 3, 3, 3, 3, 3,  // 26-34: the last large star and the small stars
    3, 1, 28, 1, 1, 1,          // 35-40: the last small star, the dots, the tune, the wait, the end
};
// clang-format on

// The whole result, which the run then reads the script from: moving a parsed script out of
// it would allocate its sequences again.
render::ParseResult SceneScriptParsed() {
    render::ParseResult parsed = render::ParseScript(SceneScriptText());
    if (!parsed.script) {
        // The build embeds a script that its tests have parsed: this cannot happen.
        RaiseError(err::kIllegalFunctionCall,
                   "the built-in scene does not parse: " + std::to_string(parsed.error_line) +
                       ": " + parsed.error);
    }
    return parsed;
}

}  // namespace

std::string_view SceneScriptText() {
    return {kSceneText, sizeof kSceneText - 1};
}

void SceneScript(Context& ctx) {
    SceneScriptThrough(ctx, kLastStep);
}

void SceneScriptThrough(Context& ctx, std::uint16_t last_step) {
    const render::ParseResult parsed = SceneScriptParsed();
    render::RunSteppedScript(ctx, *parsed.script, kOperationsPerStep, last_step);
}

int StartScriptOrScene(Context& ctx, const std::optional<render::Script>& script,
                       const ErrorNoticeSource& notice) {
    if (script) {
        return StartProgram(
            ctx, [&script](Context& c) { render::RunScript(c, *script); }, notice);
    }
    return StartProgram(ctx, SceneScript, notice);
}

}  // namespace vornik
