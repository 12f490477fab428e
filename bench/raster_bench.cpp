// Speed of the raster operations that can take long: a fill of the whole canvas, a huge
// clipped circle, and the complete scene on the headless platform.
#include <benchmark/benchmark.h>

#include <array>

#include "raster/circle.hpp"
#include "raster/drawing.hpp"
#include "raster/fill.hpp"
#include "scene/scene_script.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

// The last step of the scene that draws; the melody and the key wait follow it.
constexpr std::uint16_t kLastDrawingStep = 37;

using testing::SelectGraphicsMode;

void BM_FillWholeCanvas(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    SelectGraphicsMode(ctx);
    std::int16_t paint = 1;
    for (auto _ : state) {
        // Each round repaints every pixel in a colour the canvas does not hold yet.
        paint = static_cast<std::int16_t>(paint % 15 + 1);
        SetFirstPoint(ctx, 160, 100);
        FloodFill(ctx, paint, paint);
        benchmark::DoNotOptimize(ctx.canvas.memory.data());
    }
    state.SetItemsProcessed(state.iterations() * kCanvasWidth * kCanvasHeight);
}
BENCHMARK(BM_FillWholeCanvas);

void BM_ClippedCircleRadius10000(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    SelectGraphicsMode(ctx);
    for (auto _ : state) {
        // The outline passes through the canvas; almost all of its points are clipped.
        SetFirstPoint(ctx, 160, 10100);
        DrawCircle(ctx, 10000.0f, 15);
        benchmark::DoNotOptimize(ctx.canvas.memory.data());
    }
}
BENCHMARK(BM_ClippedCircleRadius10000);

void BM_CompleteScene(benchmark::State& state) {
    for (auto _ : state) {
        testing::TestRun run;
        SceneScriptThrough(*run.ctx, kLastDrawingStep);
        benchmark::DoNotOptimize(run.ctx->canvas.memory.data());
    }
}
BENCHMARK(BM_CompleteScene)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornik
