#include "scene/scene_script.hpp"

#include <array>
#include <cstdint>

#include "raster/drawing.hpp"
#include "raster/lines.hpp"
#include "runtime/lifecycle.hpp"

namespace vornik {
namespace {

enum class Op : std::uint8_t {
    SetMode,
    ClearScreen,
    SetColour,
    SetFirstPoint,
    SetSecondPoint,
    DrawLine,
    ResetPoint,
    PlotPoint,
    WaitForKey,
    EndProgram,
};

// One call of the script. `step` is the script's step number; the error report names the
// step and the number of the call within it.
struct Call {
    std::uint16_t step = 0;
    Op op = Op::EndProgram;
    std::int16_t a = 0;
    std::int16_t b = 0;
    std::int16_t c = 0;
};

constexpr Call Point(std::uint16_t step, std::int16_t x, std::int16_t y) {
    return {step, Op::SetFirstPoint, x, y, 0};
}

constexpr auto kScene = std::to_array<Call>({
    {1, Op::SetMode, 7},
    {2, Op::ClearScreen, -1},
    {5, Op::SetColour, 11},
    {8, Op::SetColour, 0},
    {11, Op::SetColour, 8},
    Point(12, 1, 180),
    {12, Op::SetSecondPoint, 320, 200},
    {12, Op::DrawLine, -1, -1, 2},
    {13, Op::SetColour, 7},
    Point(14, 1, 179),
    {14, Op::SetSecondPoint, 320, 179},
    {14, Op::DrawLine, -1, -1, 0},
    {15, Op::SetColour, 15},
    Point(16, 1, 178),
    {16, Op::SetSecondPoint, 320, 178},
    {16, Op::DrawLine, -1, -1, 0},
    Point(17, 0, 0),
    {17, Op::ResetPoint},
    Point(22, 300, 100),
    {22, Op::ResetPoint},
    Point(24, 150, 100),
    {24, Op::ResetPoint},
    Point(27, 150, 100),
    {27, Op::ResetPoint},
    Point(28, 150, 100),
    {28, Op::ResetPoint},
    Point(29, 150, 100),
    {29, Op::ResetPoint},
    Point(30, 100, 100),
    {30, Op::ResetPoint},
    Point(31, 100, 100),
    {31, Op::ResetPoint},
    Point(32, 50, 80),
    {32, Op::ResetPoint},
    Point(33, 180, 0),
    {33, Op::ResetPoint},
    Point(34, 320, 20),
    {34, Op::ResetPoint},
    Point(35, 150, 100),
    {35, Op::ResetPoint},
    {36, Op::SetColour, 9},
    Point(37, 67, 123),
    {37, Op::PlotPoint},
    Point(37, 123, 67),
    {37, Op::PlotPoint},
    Point(37, 48, 29),
    {37, Op::PlotPoint},
    Point(37, 29, 167),
    {37, Op::PlotPoint},
    Point(37, 67, 45),
    {37, Op::PlotPoint},
    Point(37, 245, 145),
    {37, Op::PlotPoint},
    Point(37, 200, 115),
    {37, Op::PlotPoint},
    Point(37, 178, 100),
    {37, Op::PlotPoint},
    Point(37, 143, 123),
    {37, Op::PlotPoint},
    Point(37, 100, 89),
    {37, Op::PlotPoint},
    Point(37, 79, 56),
    {37, Op::PlotPoint},
    Point(37, 56, 79),
    {37, Op::PlotPoint},
    Point(37, 27, 47),
    {37, Op::PlotPoint},
    Point(37, 13, 78),
    {37, Op::PlotPoint},
    {39, Op::WaitForKey, 0},
    {40, Op::EndProgram},
});

void Perform(Context& ctx, const Call& call) {
    switch (call.op) {
        case Op::SetMode: {
            const OptionalArg args[] = {static_cast<std::uint16_t>(call.a)};
            SetMode(ctx, args);
            break;
        }
        case Op::ClearScreen:
            ClearScreen(ctx, call.a);
            break;
        case Op::SetColour: {
            const OptionalArg args[] = {static_cast<std::uint16_t>(call.a)};
            SetColour(ctx, args);
            break;
        }
        case Op::SetFirstPoint:
            SetFirstPoint(ctx, call.a, call.b);
            break;
        case Op::SetSecondPoint:
            SetSecondPoint(ctx, call.a, call.b);
            break;
        case Op::DrawLine:
            DrawLine(ctx, call.a, call.b, call.c);
            break;
        case Op::ResetPoint:
            ResetPoint(ctx);
            break;
        case Op::PlotPoint:
            PlotPoint(ctx);
            break;
        case Op::WaitForKey:
            WaitForKey(ctx, call.a);
            break;
        case Op::EndProgram:
            EndProgram(ctx);
    }
}

}  // namespace

void SceneScript(Context& ctx) {
    SceneScriptThrough(ctx, kLastStep);
}

void SceneScriptThrough(Context& ctx, std::uint16_t last_step) {
    std::uint16_t step = 0;
    std::uint16_t call_in_step = 0;
    for (const Call& call : kScene) {
        if (call.step > last_step) {
            return;
        }
        call_in_step = call.step == step ? static_cast<std::uint16_t>(call_in_step + 1) : 1;
        step = call.step;
        SetLocation(ctx, step, call_in_step);
        Perform(ctx, call);
    }
}

}  // namespace vornik
