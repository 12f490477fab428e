// Lines across the canvas and the raster-only opening of the scene.
#include <benchmark/benchmark.h>

#include <memory>

#include "raster/drawing.hpp"
#include "raster/lines.hpp"
#include "scene/scene_script.hpp"
#include "testing.hpp"

namespace vornik {
namespace {

void DrawAcross(benchmark::State& state, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                std::int16_t y2, std::int16_t style) {
    testing::TestRun run;
    testing::SelectGraphicsMode(*run.ctx);
    for (auto _ : state) {
        SetFirstPoint(*run.ctx, x1, y1);
        SetSecondPoint(*run.ctx, x2, y2);
        DrawLine(*run.ctx, 15, style, 0);
        benchmark::DoNotOptimize(run.ctx->canvas.ActivePage().data());
    }
}

void BM_DrawLineDiagonal(benchmark::State& state) {
    DrawAcross(state, 0, 0, 319, 199, -1);
}
void BM_DrawLineHorizontal(benchmark::State& state) {
    DrawAcross(state, 0, 100, 319, 100, -1);
}
void BM_DrawLineClippedFarEnds(benchmark::State& state) {
    DrawAcross(state, -20000, -12000, 20000, 12000, -1);
}
void BM_DrawLineDashed(benchmark::State& state) {
    DrawAcross(state, 0, 100, 319, 100, static_cast<std::int16_t>(0xF0F0));
}
BENCHMARK(BM_DrawLineDiagonal);
BENCHMARK(BM_DrawLineHorizontal);
BENCHMARK(BM_DrawLineClippedFarEnds);
BENCHMARK(BM_DrawLineDashed);

// Steps 1 to 17: mode, clear, glyph texts, moon, ground and horizon, each round on a fresh
// context. The context is built and destroyed outside the timed part: a run builds it once,
// while here each round's new pages of the heap would cost the kernel's page faults and the
// heap's growing and shrinking, most of the round's time. BM_FreshContext times that part.
void BM_SceneThroughHorizon(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<testing::TestRun>();
        state.ResumeTiming();
        SceneScriptThrough(*run->ctx, 17);
        benchmark::DoNotOptimize(run->ctx->canvas.ActivePage().data());
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SceneThroughHorizon)->Unit(benchmark::kMicrosecond);

// The building and destroying of a run context on the headless platform, which the scene
// benchmarks leave out of their time.
void BM_FreshContext(benchmark::State& state) {
    for (auto _ : state) {
        testing::TestRun run;
        benchmark::DoNotOptimize(run.ctx->canvas.ActivePage().data());
    }
}
BENCHMARK(BM_FreshContext)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornik
