// The operation-script parser: 9000 assignments over a number of distinct variables, up to
// the 1920 that fit (a variable is found by name, so the time per assignment should not grow
// with the count), and the built-in scene.
#include <benchmark/benchmark.h>

#include <string>

#include "scene/scene_script.hpp"
#include "script/op_script.hpp"

namespace vornik {
namespace {

constexpr int kAssignments = 9000;

void BM_ParseAssignments(benchmark::State& state) {
    const int variables = static_cast<int>(state.range(0));
    std::string text;
    for (int i = 0; i < kAssignments; ++i) {
        text += "AssignInt Var" + std::to_string(i % variables) + " 1\n";
    }
    for (auto _ : state) {
        render::ParseResult parsed = render::ParseScript(text);
        benchmark::DoNotOptimize(parsed.script);
    }
    state.SetItemsProcessed(state.iterations() * kAssignments);
    state.SetLabel(std::to_string(variables) + " variables");
}
BENCHMARK(BM_ParseAssignments)->Arg(16)->Arg(900)->Arg(1920)->Unit(benchmark::kMicrosecond);

// The built-in scene's script, which every run of the scene parses before its first step.
void BM_ParseScene(benchmark::State& state) {
    for (auto _ : state) {
        render::ParseResult parsed = render::ParseScript(SceneScriptText());
        benchmark::DoNotOptimize(parsed.script);
    }
}
BENCHMARK(BM_ParseScene)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornik
