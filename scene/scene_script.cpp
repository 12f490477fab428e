#include "scene/scene_script.hpp"

#include <array>
#include <cstdint>

#include "commands/turtle.hpp"
#include "melody/melody.hpp"
#include "raster/circle.hpp"
#include "raster/drawing.hpp"
#include "raster/fill.hpp"
#include "raster/lines.hpp"
#include "runtime/lifecycle.hpp"
#include "strings/strings.hpp"

namespace vornik {
namespace {

enum class Op : std::uint8_t {
    SetMode,
    ClearScreen,
    AssignString,
    SetColour,
    DrawCircle,
    FloodFill,
    SetFirstPoint,
    SetSecondPoint,
    DrawLine,
    ResetPoint,
    GlyphCall,
    PlayMelody,
    PlotPoint,
    WaitForKey,
    EndProgram,
};

enum class Glyph : std::uint8_t { A, B };

// One call of the script. `step` is the script's step number; the error report names the
// step and the number of the call within it. Each operation reads only its own arguments.
struct Call {
    std::uint16_t step = 0;
    Op op = Op::EndProgram;
    std::int16_t mode = 0;          // SetMode
    std::int16_t clear_option = 0;  // ClearScreen
    // DrawCircle's and DrawLine's colour, SetColour's foreground, FloodFill's paint colour.
    std::int16_t colour = 0;
    std::int16_t border_colour = 0;  // FloodFill
    std::int16_t x = 0;              // SetFirstPoint, SetSecondPoint
    std::int16_t y = 0;
    std::int16_t line_style = 0;  // DrawLine
    std::int16_t line_form = 0;   // DrawLine: 0 line, 1 box outline, 2 filled box
    std::int32_t seconds = 0;     // WaitForKey
    // AssignString's and PlayMelody's text, a glyph call's placement prefix.
    std::string_view text{};
    Glyph glyph = Glyph::A;  // AssignString, GlyphCall
};

// The moon's radius: single-precision 30.0 (bytes 00 00 F0 41).
constexpr float kMoonRadius = 30.0f;

// The string variables of the script, in order of first use.
struct SceneVariables {
    VariableHandle glyph_a = 0;
    VariableHandle glyph_b = 0;
};

// The name of an operation in the line on standard error after a run-time error; a glyph
// call begins with its reference.
constexpr std::string_view OperationName(Op op) {
    switch (op) {
        case Op::SetMode:
            return "SetMode";
        case Op::ClearScreen:
            return "ClearScreen";
        case Op::AssignString:
            return "AssignString";
        case Op::SetColour:
            return "SetColour";
        case Op::DrawCircle:
            return "DrawCircle";
        case Op::FloodFill:
            return "FloodFill";
        case Op::SetFirstPoint:
            return "SetFirstPoint";
        case Op::SetSecondPoint:
            return "SetSecondPoint";
        case Op::DrawLine:
            return "DrawLine";
        case Op::ResetPoint:
            return "ResetPoint";
        case Op::GlyphCall:
            return "MakeSubstringRef";
        case Op::PlayMelody:
            return "PlayMelody";
        case Op::PlotPoint:
            return "PlotPoint";
        case Op::WaitForKey:
            return "WaitForKey";
        case Op::EndProgram:
            break;
    }
    return "EndProgram";
}

constexpr Call Mode(std::uint16_t step, std::int16_t mode) {
    return {.step = step, .op = Op::SetMode, .mode = mode};
}
constexpr Call Clear(std::uint16_t step, std::int16_t option) {
    return {.step = step, .op = Op::ClearScreen, .clear_option = option};
}
constexpr Call Assign(std::uint16_t step, std::string_view text, Glyph glyph) {
    return {.step = step, .op = Op::AssignString, .text = text, .glyph = glyph};
}
constexpr Call Colour(std::uint16_t step, std::int16_t colour) {
    return {.step = step, .op = Op::SetColour, .colour = colour};
}
constexpr Call Point(std::uint16_t step, std::int16_t x, std::int16_t y) {
    return {.step = step, .op = Op::SetFirstPoint, .x = x, .y = y};
}
constexpr Call SecondPoint(std::uint16_t step, std::int16_t x, std::int16_t y) {
    return {.step = step, .op = Op::SetSecondPoint, .x = x, .y = y};
}
constexpr Call Circle(std::uint16_t step, std::int16_t colour) {
    return {.step = step, .op = Op::DrawCircle, .colour = colour};
}
constexpr Call Fill(std::uint16_t step, std::int16_t paint, std::int16_t border) {
    return {.step = step, .op = Op::FloodFill, .colour = paint, .border_colour = border};
}
constexpr Call Line(std::uint16_t step, std::int16_t colour, std::int16_t style,
                    std::int16_t form) {
    return {
        .step = step, .op = Op::DrawLine, .colour = colour, .line_style = style, .line_form = form};
}
// A glyph call is three calls: r = MakeSubstringRef(glyph); s = Concatenate(prefix, r);
// RunTurtle(s).
constexpr Call GlyphCall(std::uint16_t step, std::string_view prefix, Glyph glyph) {
    return {.step = step, .op = Op::GlyphCall, .text = prefix, .glyph = glyph};
}
constexpr Call Tune(std::uint16_t step, std::string_view melody) {
    return {.step = step, .op = Op::PlayMelody, .text = melody};
}
constexpr Call Wait(std::uint16_t step, std::int32_t seconds) {
    return {.step = step, .op = Op::WaitForKey, .seconds = seconds};
}

constexpr auto kScene = std::to_array<Call>({
    Mode(1, 7),
    Clear(2, -1),
    Assign(3, kLargeStarGlyph, Glyph::A),
    Assign(4, kSmallStarGlyph, Glyph::B),
    Colour(5, 11),
    Point(6, 178, 48),
    Circle(6, -1),
    Point(7, 178, 48),
    Fill(7, -1, -1),
    Colour(8, 0),
    Point(9, 170, 40),
    Circle(9, -1),
    Point(10, 170, 40),
    Fill(10, -1, -1),
    Colour(11, 8),
    Point(12, 1, 180),
    SecondPoint(12, 320, 200),
    Line(12, -1, -1, 2),
    Colour(13, 7),
    Point(14, 1, 179),
    SecondPoint(14, 320, 179),
    Line(14, -1, -1, 0),
    Colour(15, 15),
    Point(16, 1, 178),
    SecondPoint(16, 320, 178),
    Line(16, -1, -1, 0),
    Point(17, 0, 0),
    {17, Op::ResetPoint},
    GlyphCall(18, "m7,4 X", Glyph::A),
    GlyphCall(19, "m157,56 X", Glyph::A),
    GlyphCall(20, "m167,14 X", Glyph::A),
    GlyphCall(21, "m267,34 X", Glyph::A),
    Point(22, 300, 100),
    {22, Op::ResetPoint},
    GlyphCall(23, "m192,98 X", Glyph::A),
    Point(24, 150, 100),
    {24, Op::ResetPoint},
    GlyphCall(25, "m54,26 X", Glyph::A),
    GlyphCall(26, "m110,100 X", Glyph::A),
    Point(27, 150, 100),
    {27, Op::ResetPoint},
    GlyphCall(27, "m98,176 X", Glyph::B),
    Point(28, 150, 100),
    {28, Op::ResetPoint},
    GlyphCall(28, "m26,54 X", Glyph::B),
    Point(29, 150, 100),
    {29, Op::ResetPoint},
    GlyphCall(29, "m34,67 X", Glyph::B),
    Point(30, 100, 100),
    {30, Op::ResetPoint},
    GlyphCall(30, "m56, 157 X", Glyph::B),
    Point(31, 100, 100),
    {31, Op::ResetPoint},
    GlyphCall(31, "m43, 80 X", Glyph::B),
    Point(32, 50, 80),
    {32, Op::ResetPoint},
    GlyphCall(32, "m31,12 X", Glyph::B),
    Point(33, 180, 0),
    {33, Op::ResetPoint},
    GlyphCall(33, "m306,45 X", Glyph::B),
    Point(34, 320, 20),
    {34, Op::ResetPoint},
    GlyphCall(34, "m250,78 X", Glyph::B),
    Point(35, 150, 100),
    {35, Op::ResetPoint},
    GlyphCall(35, "m123,49 X", Glyph::B),
    Colour(36, 9),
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
    Tune(38, kSceneTune),
    Wait(39, 0),
    {40, Op::EndProgram},
});

StringValue Literal(Context& ctx, std::string_view text) {
    const std::optional<StringValue> literal = MakeLiteral(ctx, text);
    if (!literal) {
        RaiseError(err::kOutOfMemory);  // the script's few literals always fit
    }
    return *literal;
}

void Perform(Context& ctx, const SceneVariables& vars, const Call& call,
             std::uint16_t& call_in_step) {
    const auto handle = [&](Glyph glyph) {
        return glyph == Glyph::A ? vars.glyph_a : vars.glyph_b;
    };
    switch (call.op) {
        case Op::SetMode: {
            const OptionalArg args[] = {static_cast<std::uint16_t>(call.mode)};
            SetMode(ctx, args);
            break;
        }
        case Op::ClearScreen:
            ClearScreen(ctx, call.clear_option);
            break;
        case Op::AssignString:
            AssignString(ctx, Literal(ctx, call.text), handle(call.glyph));
            break;
        case Op::DrawCircle:
            DrawCircle(ctx, kMoonRadius, call.colour);
            break;
        case Op::FloodFill:
            FloodFill(ctx, call.colour, call.border_colour);
            break;
        case Op::SetColour: {
            const OptionalArg args[] = {static_cast<std::uint16_t>(call.colour)};
            SetColour(ctx, args);
            break;
        }
        case Op::SetFirstPoint:
            SetFirstPoint(ctx, call.x, call.y);
            break;
        case Op::SetSecondPoint:
            SetSecondPoint(ctx, call.x, call.y);
            break;
        case Op::DrawLine:
            DrawLine(ctx, call.colour, call.line_style, call.line_form);
            break;
        case Op::ResetPoint:
            ResetPoint(ctx);
            break;
        case Op::GlyphCall: {
            const StringValue reference =
                MakeSubstringRef(ctx, handle(call.glyph), var_type::kString);
            SetLocation(ctx, call.step, ++call_in_step, "Concatenate");
            const StringValue command = Concatenate(ctx, Literal(ctx, call.text), reference);
            SetLocation(ctx, call.step, ++call_in_step, "RunTurtle");
            RunTurtle(ctx, command);
            break;
        }
        case Op::PlotPoint:
            PlotPoint(ctx);
            break;
        case Op::PlayMelody:
            PlayMelody(ctx, Literal(ctx, call.text));
            break;
        case Op::WaitForKey:
            WaitForKey(ctx, call.seconds);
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
    SceneVariables vars;
    const std::optional<VariableHandle> glyph_a = DeclareStringVariable(ctx);
    const std::optional<VariableHandle> glyph_b = DeclareStringVariable(ctx);
    if (!glyph_a || !glyph_b) {
        RaiseError(err::kOutOfMemory);  // an empty data area always has room for two
    }
    vars.glyph_a = *glyph_a;
    vars.glyph_b = *glyph_b;
    std::uint16_t step = 0;
    std::uint16_t call_in_step = 0;
    for (const Call& call : kScene) {
        if (call.step > last_step) {
            return;
        }
        call_in_step = call.step == step ? static_cast<std::uint16_t>(call_in_step + 1) : 1;
        step = call.step;
        SetLocation(ctx, step, call_in_step, OperationName(call.op));
        Perform(ctx, vars, call, call_in_step);
    }
}

}  // namespace vornik
