#include "script/op_script_runner.hpp"

#include <string_view>
#include <vector>

#include "commands/turtle.hpp"
#include "context/run_end.hpp"
#include "melody/melody.hpp"
#include "raster/circle.hpp"
#include "raster/drawing.hpp"
#include "raster/fill.hpp"
#include "raster/lines.hpp"
#include "raster/viewport.hpp"
#include "runtime/lifecycle.hpp"
#include "script/text_index.hpp"
#include "strings/strings.hpp"

namespace vornik::render {
namespace {

// Handles and literals of one run, made before its first operation.
struct RunValues {
    std::vector<VariableHandle> handles{};
    // One literal for each text, made at its first use, which the later literals of the same
    // text share: the values in the order they were made, for each the number of the
    // script's literal it was made of, and an index of them by text.
    std::vector<StringValue> literals{};
    std::vector<std::uint32_t> made_of{};
    TextIndex literal_index{};
    StringValue empty{};  // the empty text, which takes no room
    // The list of the operation being run: one buffer for every list of the run.
    std::vector<std::optional<std::uint16_t>> list{};

    // The text of each literal made, by its place in `literals`.
    auto MadeText(const Script& script) const {
        return [this, &script](std::uint32_t made) { return script.Literal(made_of[made]); };
    }
    // The value of the script's literal number `i`.
    StringValue Literal(const Script& script, std::uint32_t i) const {
        return literals[literal_index.Find(script.Literal(i), MadeText(script))];
    }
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

// Declares the variables and makes the literals, in the order of their first use; false when
// the data area has no room for them (which ParseScript has already ruled out).
bool PrepareValues(Context& ctx, const Script& script, RunValues& values) {
    values.handles.reserve(script.variables.size());
    for (const Variable& v : script.variables) {
        const std::optional<VariableHandle> handle = DeclareVariable(ctx, VarTypeCode(v.kind));
        if (!handle) {
            return false;
        }
        values.handles.push_back(*handle);
    }
    const std::optional<StringValue> empty = MakeLiteral(ctx, "");
    if (!empty) {
        return false;
    }
    values.empty = *empty;
    for (std::uint32_t i = 0; i < script.LiteralCount(); ++i) {
        const std::string_view text = script.Literal(i);
        const auto next = static_cast<std::uint32_t>(values.literals.size());
        if (values.literal_index.FindOrAdd(text, next, values.MadeText(script)) !=
            TextIndex::kAbsent) {
            continue;
        }
        const std::optional<StringValue> literal = MakeLiteral(ctx, text);
        if (!literal) {
            return false;
        }
        values.literals.push_back(*literal);
        values.made_of.push_back(i);
    }
    return true;
}

StringValue Evaluate(Context& ctx, const Script& script, const RunValues& values,
                     const ArgumentReader::Terms& terms, Places& places) {
    const auto term_value = [&](Term term) {
        switch (term.kind()) {
            case Term::Kind::Literal:
                return values.Literal(script, term.index());
            case Term::Kind::EmptyLiteral:
                return values.empty;
            case Term::Kind::Variable:
                return VariableValue(values.handles[term.index()]);
            case Term::Kind::Reference:
                break;
        }
        places.Call(ctx, "MakeSubstringRef");
        return MakeSubstringRef(ctx, values.handles[term.index()],
                                VarTypeCode(script.variables[term.index()].kind));
    };
    StringValue result = term_value(terms[0]);
    for (std::size_t i = 1; i < terms.size(); ++i) {
        const StringValue right = term_value(terms[i]);
        places.Call(ctx, "Concatenate");
        result = Concatenate(ctx, result, right);
    }
    return result;
}

// Returns false at EndProgram: the script ends there. A return, not the exception that
// EndProgram throws, because a run's first C++ throw costs it the unwinder's start-up.
bool Perform(Context& ctx, const Script& script, RunValues& values, const Operation& op,
             Places& places) {
    ArgumentReader args(script, op);
    // The operation's own call comes after the string operations of its expressions, which
    // those operations evaluate first (FloodFillTiled: the tile, then the background).
    const auto own_call = [&] { places.Call(ctx, CallName(op.kind)); };
    const auto evaluate = [&](const ArgumentReader::Terms& terms) {
        return Evaluate(ctx, script, values, terms, places);
    };
    const bool takes_strings = op.kind == OpKind::FloodFillTiled || op.kind == OpKind::Assign ||
                               op.kind == OpKind::RunTurtle || op.kind == OpKind::PlayMelody;
    if (!takes_strings) {
        own_call();
    }
    switch (op.kind) {
        case OpKind::SetMode:
            args.List(values.list);
            SetMode(ctx, values.list);
            break;
        case OpKind::ClearScreen:
            ClearScreen(ctx, args.Int16());
            break;
        case OpKind::SetColour:
            args.List(values.list);
            SetColour(ctx, values.list);
            break;
        case OpKind::SetViewport:
            if (args.Flag()) {
                const std::int16_t x1 = args.Int16();
                const std::int16_t y1 = args.Int16();
                const std::int16_t x2 = args.Int16();
                const std::int16_t y2 = args.Int16();
                const std::optional<std::int16_t> fill = args.OptionalInt16();
                const std::optional<std::int16_t> border = args.OptionalInt16();
                SetViewport(ctx, Point16{x1, y1}, Point16{x2, y2}, fill, border, args.Flag());
            } else {
                RemoveViewport(ctx);
            }
            break;
        case OpKind::SetWindow:
            if (args.Flag()) {
                const float x1 = args.Real();
                const float y1 = args.Real();
                const float x2 = args.Real();
                const float y2 = args.Real();
                SetWindow(ctx, x1, y1, x2, y2, args.Flag());
            } else {
                RemoveWindow(ctx);
            }
            break;
        case OpKind::SetFirstPoint: {
            const std::int16_t x = args.Int16();
            SetFirstPoint(ctx, x, args.Int16());
            break;
        }
        case OpKind::SetSecondPoint: {
            const std::int16_t x = args.Int16();
            SetSecondPoint(ctx, x, args.Int16());
            break;
        }
        case OpKind::SetFirstPointRelative: {
            const std::int16_t x = args.Int16();
            SetFirstPointRelative(ctx, x, args.Int16());
            break;
        }
        case OpKind::SetSecondPointRelative: {
            const std::int16_t x = args.Int16();
            SetSecondPointRelative(ctx, x, args.Int16());
            break;
        }
        case OpKind::PlotPoint:
            PlotPoint(ctx);
            break;
        case OpKind::ResetPoint:
            ResetPoint(ctx);
            break;
        case OpKind::DrawLine: {
            const std::int16_t colour = args.Int16();
            const std::int16_t style = args.Int16();
            DrawLine(ctx, colour, style, args.Int16());
            break;
        }
        case OpKind::DrawCircle: {
            const float radius = args.Real();
            DrawCircle(ctx, radius, args.Int16());
            break;
        }
        case OpKind::SetArcStart:
            SetArcStart(ctx, args.Real());
            break;
        case OpKind::SetArcEnd:
            SetArcEnd(ctx, args.Real());
            break;
        case OpKind::SetAspect:
            SetAspect(ctx, args.Real());
            break;
        case OpKind::FloodFill: {
            const std::int16_t paint = args.Int16();
            FloodFill(ctx, paint, args.Int16());
            break;
        }
        case OpKind::FloodFillTiled: {
            const std::int16_t border = args.Int16();
            const ArgumentReader::Terms tile_terms = args.Expression();
            const ArgumentReader::Terms background_terms = args.Expression();
            const StringValue tile = evaluate(tile_terms);
            const std::optional<StringValue> background =
                background_terms.empty() ? std::nullopt
                                         : std::optional<StringValue>(evaluate(background_terms));
            own_call();
            FloodFillTiled(ctx, tile, border, background);
            break;
        }
        case OpKind::Assign: {
            const std::size_t variable = args.Variable();
            const StringValue text = evaluate(args.Expression());
            own_call();
            AssignString(ctx, text, values.handles[variable]);
            break;
        }
        case OpKind::AssignInt: {
            const std::size_t variable = args.Variable();
            SetIntegerVariable(ctx, values.handles[variable], args.Int16());
            break;
        }
        case OpKind::AssignSingle: {
            const std::size_t variable = args.Variable();
            SetSingleVariable(ctx, values.handles[variable], args.Real());
            break;
        }
        case OpKind::RunTurtle: {
            const StringValue commands = evaluate(args.Expression());
            own_call();
            RunTurtle(ctx, commands);
            break;
        }
        case OpKind::PlayMelody: {
            const StringValue notes = evaluate(args.Expression());
            own_call();
            PlayMelody(ctx, notes);
            break;
        }
        case OpKind::WaitForKey:
            WaitForKey(ctx, args.Int32());
            break;
        case OpKind::EndProgram:
            return false;
    }
    return true;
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
        EndRunIfRequested(ctx);
        if (!Perform(ctx, script, values, op, places)) {
            return;
        }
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
            if (!Perform(ctx, script, values, script.operations[next++], places)) {
                return;
            }
        }
    }
}

}  // namespace vornik::render
