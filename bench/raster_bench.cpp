// Speed of the raster operations that can take long: a fill of the whole canvas, a huge
// clipped circle, and the complete scene on the headless platform.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "raster/circle.hpp"
#include "raster/drawing.hpp"
#include "raster/fill.hpp"
#include "raster/viewport.hpp"
#include "scene/scene_script.hpp"
#include "strings/strings.hpp"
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
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
    state.SetItemsProcessed(state.iterations() * kCanvasWidth * kCanvasHeight);
}
BENCHMARK(BM_FillWholeCanvas);

// A clear of the whole screen in a graphics mode: the text window, the graphics area and
// the bottom row, on a canvas whose pages are already in memory.
void BM_ClearScreen(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    SelectGraphicsMode(ctx);
    // A page that was never drawn on has no memory to clear: one pixel gives it its memory.
    ctx.canvas.WritePixel(0, 0, 1);
    ClearScreen(ctx, 0);
    for (auto _ : state) {
        ClearScreen(ctx, 0);
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
    state.SetItemsProcessed(state.iterations() * kCanvasWidth * kCanvasHeight);
}
BENCHMARK(BM_ClearScreen);

// The same in mode 9: 640 x 350, rows twice as wide and 3.5 times as many pixels.
void BM_FillWholeWideCanvas(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    const OptionalArg mode9[] = {std::uint16_t{9}};
    SetMode(ctx, mode9);
    std::int16_t paint = 1;
    for (auto _ : state) {
        paint = static_cast<std::int16_t>(paint % 15 + 1);
        SetFirstPoint(ctx, 320, 175);
        FloodFill(ctx, paint, paint);
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 350);
}
BENCHMARK(BM_FillWholeWideCanvas);

// A two-row tile over the whole mode 9 canvas, its black row passed by the background tile;
// the tile alternates between two pairs of colours so that every round changes each row.
void BM_TiledFillWholeWideCanvas(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    const OptionalArg mode9[] = {std::uint16_t{9}};
    SetMode(ctx, mode9);
    const StringValue tiles[] = {*MakeLiteral(ctx, std::string("\xAA\x55\x00\x00\0\0\0\0", 8)),
                                 *MakeLiteral(ctx, std::string("\x55\xAA\x00\x00\0\0\0\0", 8))};
    const StringValue background = *MakeLiteral(ctx, std::string(4, '\0'));
    int round = 0;
    for (auto _ : state) {
        SetFirstPoint(ctx, 320, 174);
        FloodFillTiled(ctx, tiles[round++ % 2], 15, background);
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 350);
}
BENCHMARK(BM_TiledFillWholeWideCanvas);

void BM_ClippedCircleRadius10000(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    SelectGraphicsMode(ctx);
    for (auto _ : state) {
        // The outline passes through the canvas; almost all of its points are clipped.
        SetFirstPoint(ctx, 160, 10100);
        DrawCircle(ctx, 10000.0f, 15);
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
}
BENCHMARK(BM_ClippedCircleRadius10000);

// Every pixel of the canvas as a point of its own, through the point register and
// ResolvePoint: in physical coordinates (argument 0), and through a logical window on a
// viewport (argument 1), whose conversion is the work the first must not pay for.
void BM_PlotEveryPixel(benchmark::State& state) {
    testing::TestRun run;
    Context& ctx = *run.ctx;
    SelectGraphicsMode(ctx);
    if (state.range(0) == 1) {
        SetViewport(ctx, Point16{0, 0}, Point16{319, 199}, std::nullopt, std::nullopt, false);
        SetWindow(ctx, 0.0f, 0.0f, 319.0f, 199.0f, true);
    }
    for (auto _ : state) {
        for (std::int16_t y = 0; y < kCanvasHeight; ++y) {
            for (std::int16_t x = 0; x < kCanvasWidth; ++x) {
                SetFirstPoint(ctx, x, y);
                PlotPoint(ctx);
            }
        }
        benchmark::DoNotOptimize(ctx.canvas.ActivePage().data());
    }
    state.SetItemsProcessed(state.iterations() * kCanvasWidth * kCanvasHeight);
}
BENCHMARK(BM_PlotEveryPixel)->Arg(0)->Arg(1);

// Each round on a fresh context, built and destroyed outside the timed part (see
// BM_SceneThroughHorizon in lines_bench.cpp, and BM_FreshContext there for that part).
void BM_CompleteScene(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<testing::TestRun>();
        state.ResumeTiming();
        SceneScriptThrough(*run->ctx, kLastDrawingStep);
        benchmark::DoNotOptimize(run->ctx->canvas.ActivePage().data());
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CompleteScene)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vornik
