#include "script/op_script_runner.hpp"

#include <map>
#include <string_view>

#include "commands/turtle.hpp"
#include "melody/melody.hpp"
#include "raster/circle.hpp"
#include "raster/drawing.hpp"
#include "raster/fill.hpp"
#include "raster/lines.hpp"
#include "raster/viewport.hpp"
#include "runtime/lifecycle.hpp"
#include "strings/strings.hpp"

namespace vornik::render {
namespace {

// Handles and literals of one run, made before its first operation.
struct RunValues {
    std::vector<VariableHandle> handles{};
    std::map<std::string, StringValue> literals{};
};

// Where the error report places the calls of a run: by script line, one location for each
// operation (set before it runs), or by step, as the built-in scene counts them: each call an
// operation makes, its string operations (MakeSubstringRef, Concatenate) included, has its
// own number within the step.
struct Places {
    bool by_step = false;
    std::uint16_t step = 0;
    std::uint16_t call = 0;  // the last call made in the step

    void Call(Context& ctx, std::string_view name) {
        if (by_step) {
            SetLocation(ctx, step, ++call, name);
        }
    }
};

// The name of an operation's own call as the scene's steps count it: the system's name
// where the script's differs.
std::string_view CallName(OpKind kind) {
    return kind == OpKind::Assign ? "AssignString" : OperationName(kind);
}

// Declares the variables and makes the literals; false when the data area has no room for
// them (which ParseScript has already ruled out).
bool PrepareValues(Context& ctx, const Script& script, RunValues& values) {
    for (const Variable& v : script.variables) {
        const std::optional<VariableHandle> handle = DeclareVariable(ctx, VarTypeCode(v.kind));
        if (!handle) {
            return false;
        }
        values.handles.push_back(*handle);
    }
    for (const Operation& op : script.operations) {
        for (const std::vector<Term>* terms : Expressions(op)) {
            for (const Term& term : *terms) {
                if (term.kind != Term::Kind::Literal || values.literals.contains(term.text)) {
                    continue;
                }
                const std::optional<StringValue> literal = MakeLiteral(ctx, term.text);
                if (!literal) {
                    return false;
                }
                values.literals.emplace(term.text, *literal);
            }
        }
    }
    return true;
}

StringValue Evaluate(Context& ctx, const Script& script, const RunValues& values,
                     const std::vector<Term>& terms, Places& places) {
    const auto term_value = [&](const Term& term) {
        switch (term.kind) {
            case Term::Kind::Literal:
                return values.literals.at(term.text);
            case Term::Kind::Variable:
                return VariableValue(values.handles[term.variable]);
            case Term::Kind::Reference:
                break;
        }
        places.Call(ctx, "MakeSubstringRef");
        return MakeSubstringRef(ctx, values.handles[term.variable],
                                VarTypeCode(script.variables[term.variable].kind));
    };
    StringValue result = term_value(terms.front());
    for (std::size_t i = 1; i < terms.size(); ++i) {
        const StringValue right = term_value(terms[i]);
        places.Call(ctx, "Concatenate");
        result = Concatenate(ctx, result, right);
    }
    return result;
}

void Perform(Context& ctx, const Script& script, const RunValues& values, const Operation& op,
             Places& places) {
    // The string expressions first, in order (FloodFillTiled: the tile, then the background).
    const StringValue text =
        op.terms.empty() ? StringValue{} : Evaluate(ctx, script, values, op.terms, places);
    const std::optional<StringValue> background =
        op.background_terms.empty() ? std::nullopt
                                    : std::optional<StringValue>(Evaluate(
                                          ctx, script, values, op.background_terms, places));
    places.Call(ctx, CallName(op.kind));
    switch (op.kind) {
        case OpKind::SetMode:
            SetMode(ctx, op.optional_args);
            break;
        case OpKind::ClearScreen:
            ClearScreen(ctx, op.clear_option);
            break;
        case OpKind::SetColour:
            SetColour(ctx, op.optional_args);
            break;
        case OpKind::SetViewport:
            if (op.corners_given) {
                SetViewport(ctx, Point16{op.x, op.y}, Point16{op.x2, op.y2}, op.viewport_fill,
                            op.viewport_border, op.screen_form);
            } else {
                RemoveViewport(ctx);
            }
            break;
        case OpKind::SetWindow:
            if (op.corners_given) {
                const std::array<float, 4>& c = op.window_corners;
                SetWindow(ctx, c[0], c[1], c[2], c[3], op.screen_form);
            } else {
                RemoveWindow(ctx);
            }
            break;
        case OpKind::SetFirstPoint:
            SetFirstPoint(ctx, op.x, op.y);
            break;
        case OpKind::SetSecondPoint:
            SetSecondPoint(ctx, op.x, op.y);
            break;
        case OpKind::SetFirstPointRelative:
            SetFirstPointRelative(ctx, op.x, op.y);
            break;
        case OpKind::SetSecondPointRelative:
            SetSecondPointRelative(ctx, op.x, op.y);
            break;
        case OpKind::PlotPoint:
            PlotPoint(ctx);
            break;
        case OpKind::ResetPoint:
            ResetPoint(ctx);
            break;
        case OpKind::DrawLine:
            DrawLine(ctx, op.colour, op.line_style, op.line_form);
            break;
        case OpKind::DrawCircle:
            DrawCircle(ctx, op.radius, op.colour);
            break;
        case OpKind::SetArcStart:
            SetArcStart(ctx, op.angle);
            break;
        case OpKind::SetArcEnd:
            SetArcEnd(ctx, op.angle);
            break;
        case OpKind::SetAspect:
            SetAspect(ctx, op.aspect);
            break;
        case OpKind::FloodFill:
            FloodFill(ctx, op.colour, op.border_colour);
            break;
        case OpKind::FloodFillTiled:
            FloodFillTiled(ctx, text, op.border_colour, background);
            break;
        case OpKind::Assign:
            AssignString(ctx, text, values.handles[op.variable]);
            break;
        case OpKind::AssignInt:
            SetIntegerVariable(ctx, values.handles[op.variable], op.integer_value);
            break;
        case OpKind::AssignSingle:
            SetSingleVariable(ctx, values.handles[op.variable], op.single_value);
            break;
        case OpKind::RunTurtle:
            RunTurtle(ctx, text);
            break;
        case OpKind::PlayMelody:
            PlayMelody(ctx, text);
            break;
        case OpKind::WaitForKey:
            WaitForKey(ctx, op.seconds);
            break;
        case OpKind::EndProgram:
            EndProgram(ctx);
    }
}

}  // namespace

Location LineLocation(std::uint32_t line) {
    return Location{static_cast<std::uint16_t>(line >> 16),
                    static_cast<std::uint16_t>(line & 0xFFFF)};
}

void RunScript(Context& ctx, const Script& script) {
    RunValues values;
    if (!PrepareValues(ctx, script, values)) {
        RaiseError(err::kOutOfMemory);  // ParseScript has already refused such a script
    }
    Places places;
    for (const Operation& op : script.operations) {
        const Location location = LineLocation(op.line);
        SetLocation(ctx, location.segment, location.offset, OperationName(op.kind));
        Perform(ctx, script, values, op, places);
    }
}

void RunSteppedScript(Context& ctx, const Script& script,
                      std::span<const std::uint8_t> operations_per_step, std::uint16_t last_step) {
    RunValues values;
    if (!PrepareValues(ctx, script, values)) {
        RaiseError(err::kOutOfMemory);  // ParseScript has already refused such a script
    }
    Places places{.by_step = true};
    std::size_t next = 0;
    for (std::size_t k = 0; k < operations_per_step.size() && k < last_step; ++k) {
        places.step = static_cast<std::uint16_t>(k + 1);
        places.call = 0;
        for (std::uint8_t n = 0; n < operations_per_step[k] && next < script.operations.size();
             ++n) {
            Perform(ctx, script, values, script.operations[next++], places);
        }
    }
}

}  // namespace vornik::render
