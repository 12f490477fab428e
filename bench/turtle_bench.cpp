// Speed of the turtle interpreter: the scene's glyph call and a long string of strokes.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "commands/turtle.hpp"
#include "raster/drawing.hpp"
#include "scene/scene_script.hpp"
#include "strings/strings.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

constexpr int kLongStrokes = 10000;

using testing::SelectGraphicsMode;

// The scene's glyph call: join the placement prefix with a reference and run it.
void BM_LargeStarGlyphCall(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    SelectGraphicsMode(ctx);
    const VariableHandle glyph_a = *DeclareStringVariable(ctx);
    AssignString(ctx, *MakeLiteral(ctx, kLargeStarGlyph), glyph_a);
    const StringValue prefix = *MakeLiteral(ctx, "m157,56 X");
    for (auto _ : state) {
        const StringValue ref = MakeSubstringRef(ctx, glyph_a, 3);
        RunTurtle(ctx, Concatenate(ctx, prefix, ref));
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
    state.SetItemsProcessed(state.iterations() * 22);  // strokes per call
}
BENCHMARK(BM_LargeStarGlyphCall);

// A variable holding `strokes` moves of 9 pixels around a square, after `prefix`.
StringValue LongStrokeString(Context& ctx, const std::string& prefix, int strokes) {
    std::string text = prefix;
    for (int i = 0; i < strokes / 4; ++i) {
        text += "R9D9L9U9";
    }
    const StringValue temporary = AllocateTemporary(ctx, static_cast<std::uint16_t>(text.size()));
    const std::uint16_t address = ReadDescriptor(ctx, temporary).address;
    for (std::size_t i = 0; i < text.size(); ++i) {
        ctx.data.Write8(static_cast<std::uint16_t>(address + i),
                        static_cast<std::uint8_t>(text[i]));
    }
    const VariableHandle v = *DeclareStringVariable(ctx);
    AssignString(ctx, temporary, v);
    return VariableValue(v);
}

void LongStrokes(benchmark::State& state, const std::string& prefix) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    SelectGraphicsMode(ctx);
    const StringValue strokes = LongStrokeString(ctx, prefix, kLongStrokes);
    for (auto _ : state) {
        RunTurtle(ctx, strokes);
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
    state.SetItemsProcessed(state.iterations() * kLongStrokes);
}

void BM_TenThousandStrokes(benchmark::State& state) {
    LongStrokes(state, "BM100,100C5");
}
BENCHMARK(BM_TenThousandStrokes);

void BM_TenThousandRotatedStrokes(benchmark::State& state) {
    LongStrokes(state, "BM100,100C5TA33S6");
}
BENCHMARK(BM_TenThousandRotatedStrokes);

}  // namespace
}  // namespace vornik
