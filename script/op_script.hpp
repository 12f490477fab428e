#pragma once
// Operation scripts: any sequence of the operations that the scene calls, with any
// arguments, one per line, for the headless renderer. The parsed script and the parser,
// which needs no context or platform: op_script_runner.hpp runs a parsed script.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::render {

enum class OpKind : std::uint8_t {
    SetMode,
    ClearScreen,
    SetColour,
    SetViewport,
    SetWindow,
    SetFirstPoint,
    SetSecondPoint,
    SetFirstPointRelative,
    SetSecondPointRelative,
    PlotPoint,
    ResetPoint,
    DrawLine,
    DrawCircle,
    SetArcStart,
    SetArcEnd,
    SetAspect,
    FloodFill,
    FloodFillTiled,
    Assign,
    AssignInt,
    AssignSingle,
    RunTurtle,
    PlayMelody,
    WaitForKey,
    EndProgram,
};

enum class VarKind : std::uint8_t { String, Integer, Single };
// The variable type code of the data area (string_layout.hpp's var_type) for a kind.
std::uint8_t VarTypeCode(VarKind kind);

// One term of a string expression.
struct Term {
    enum class Kind : std::uint8_t { Literal, Variable, Reference } kind = Kind::Literal;
    std::string text{};        // the literal's bytes
    std::size_t variable = 0;  // index into Script::variables
};

// One line's operation and its arguments; each kind reads only its own.
struct Operation {
    OpKind kind = OpKind::EndProgram;
    std::uint32_t line = 0;
    std::vector<std::optional<std::uint16_t>> optional_args{};  // SetMode, SetColour
    std::int16_t clear_option = 0;                              // ClearScreen
    std::int16_t x = 0;                                         // the point setters
    std::int16_t y = 0;
    // DrawLine's and DrawCircle's colour, FloodFill's paint colour.
    std::int16_t colour = 0;
    std::int16_t border_colour = 0;  // FloodFill, FloodFillTiled
    std::int16_t line_style = 0;     // DrawLine
    std::int16_t line_form = 0;      // DrawLine: 0 line, 1 box outline, 2 filled box
    float radius = 0.0f;             // DrawCircle
    float angle = 0.0f;              // SetArcStart, SetArcEnd
    float aspect = 0.0f;             // SetAspect
    std::int16_t integer_value = 0;  // AssignInt
    float single_value = 0.0f;       // AssignSingle
    std::int32_t seconds = 0;        // WaitForKey
    std::size_t variable = 0;        // Assign, AssignInt, AssignSingle
    // Assign, RunTurtle, PlayMelody: the string expression; FloodFillTiled: the tile.
    std::vector<Term> terms{};
    std::vector<Term> background_terms{};  // FloodFillTiled: empty without a background tile
    // SetViewport, SetWindow: whether corners were given (the form without them removes the
    // viewport or the window), and the screen form.
    bool corners_given = false;
    bool screen_form = false;
    std::int16_t x2 = 0;  // SetViewport's second corner; x and y hold the first
    std::int16_t y2 = 0;
    std::optional<std::int16_t> viewport_fill{};    // SetViewport
    std::optional<std::int16_t> viewport_border{};  // SetViewport
    std::array<float, 4> window_corners{};          // SetWindow: x1, y1, x2, y2
};

// The string expressions of an operation, in the order the run evaluates them.
inline std::vector<const std::vector<Term>*> Expressions(const Operation& op) {
    return {&op.terms, &op.background_terms};
}

struct Variable {
    std::string name{};
    VarKind kind = VarKind::String;
    std::uint32_t first_line = 0;  // the script line that first mentions it
};

struct Script {
    std::vector<Variable> variables{};  // in order of first mention
    std::vector<Operation> operations{};
};

// What a script may well not mean, though it can run: said on standard error at the check.
struct ScriptWarning {
    std::uint32_t line = 0;
    std::string message{};
};

struct ParseResult {
    std::optional<Script> script{};
    std::uint32_t error_line = 0;
    std::string error{};
    std::vector<ScriptWarning> warnings{};  // of a script that can be used
};

// Reads a whole script. A script whose variables or literals would not fit into the data
// area is refused here, so that a parsed script never runs out of room for them.
[[nodiscard]] ParseResult ParseScript(std::string_view text);

// An operation as a script writes it: its name and its arguments' names, which the parser's
// messages use ("'zero' is not a whole number (y)"); unused places are empty.
struct OperationSyntax {
    std::string_view name;
    OpKind kind;
    std::array<std::string_view, 7> arguments;
};

// Every operation the parser reads, in the order of the reference.
std::span<const OperationSyntax> OperationSyntaxes();

// The operation's name as a script writes it ("SetColour").
std::string_view OperationName(OpKind kind);

}  // namespace vornik::render
