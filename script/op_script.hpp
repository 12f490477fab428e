#pragma once
// Operation scripts: any sequence of the operations that the scene calls, with any
// arguments, one per line, for the headless renderer. The parsed script and the parser,
// which needs no context or platform: op_script_runner.hpp runs a parsed script.
#include <array>
#include <bit>
#include <cstdint>
#include <deque>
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

// One term of a string expression, in one word: its kind in the top two bits, and below
// them the literal's number (into Script's literals) or the variable's index. The empty
// literal, which takes no room anywhere, is a kind of its own.
struct Term {
    enum class Kind : std::uint8_t { Literal, Variable, Reference, EmptyLiteral };
    static constexpr std::uint32_t kIndexMask = (std::uint32_t{1} << 30) - 1;

    std::uint32_t word = 0;

    static Term Of(Kind kind, std::uint32_t index) {
        return Term{(static_cast<std::uint32_t>(kind) << 30) | (index & kIndexMask)};
    }
    Kind kind() const { return static_cast<Kind>(word >> 30); }
    std::uint32_t index() const { return word & kIndexMask; }
};

// One line's operation: its kind, its line, and where its arguments begin in the script's
// one arena of argument words (Script::words). Each kind's arguments, in order:
//   SetMode, SetColour      a list (below)
//   ClearScreen             option
//   SetViewport             1 and x1, y1, x2, y2, fill colour, border colour (either
//                           kNoValue when left out), screen form (1 or 0); or 0 alone
//                           for the form without corners, which removes the viewport
//   SetWindow               1 and x1, y1, x2, y2 (reals), screen form; or 0 alone
//   the point setters       x, y
//   DrawLine                colour, style, form (0 line, 1 box outline, 2 filled box)
//   DrawCircle              radius (a real), colour
//   SetArcStart, SetArcEnd  angle (a real)
//   SetAspect               aspect (a real)
//   FloodFill               paint colour, border colour
//   FloodFillTiled          border colour, the tile, the background tile (an empty one for
//                           none)
//   Assign                  variable, expression
//   AssignInt               variable, integer
//   AssignSingle            variable, real
//   RunTurtle, PlayMelody   expression
//   WaitForKey              seconds (32 bits)
// A whole number is one word (its 16 or 32 bits), a real its single's bits, a variable its
// index into Script::variables, an expression its number of terms and then the terms. A list
// is its number of words and then one word per given value (below 10000h) or per run of
// left-out values (kListGap with the run's length), so that no item takes more words than
// the script takes bytes for it.
struct Operation {
    OpKind kind = OpKind::EndProgram;
    std::uint32_t line = 0;
    std::uint32_t args = 0;
};

constexpr std::uint32_t kListGap = std::uint32_t{1} << 31;
// A whole-number argument that may be left out, left out.
constexpr std::uint32_t kNoValue = 0xFFFFFFFF;

struct Variable {
    std::string name{};
    VarKind kind = VarKind::String;
    std::uint32_t first_line = 0;  // the script line that first mentions it
};

// A parsed script in a compact form: a few bytes per operation and per term, so that the
// memory of a parsed script stays within a small multiple of the script's size whatever it
// holds. The long sequences grow in blocks (std::deque), never copied to a larger place, so
// that growing them never needs twice their memory. (A deque allocates when it is made or
// moved: ParseScript makes the script where its result keeps it.)
struct Script {
    std::vector<Variable> variables{};  // in order of first mention
    std::deque<Operation> operations{};
    std::deque<std::uint32_t> words{};  // the operations' arguments
    // Each non-empty literal of the script, as often as it is written, its bytes one after
    // the other; literal i is the bytes from literal_starts[i] to literal_starts[i + 1]. The
    // run makes one literal of equal texts.
    std::string literal_bytes{};
    std::deque<std::uint32_t> literal_starts{0};

    std::size_t LiteralCount() const { return literal_starts.size() - 1; }
    std::string_view Literal(std::size_t i) const {
        return std::string_view(literal_bytes)
            .substr(literal_starts[i], literal_starts[i + 1] - literal_starts[i]);
    }
};

// Reads an operation's arguments from the script's words, in their order.
class ArgumentReader {
  public:
    ArgumentReader(const Script& script, const Operation& op)
        : words_(script.words), at_(op.args) {}

    std::int16_t Int16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(Next())); }
    std::optional<std::int16_t> OptionalInt16() {
        const std::uint32_t word = Next();
        return word == kNoValue ? std::nullopt
                                : std::optional<std::int16_t>(
                                      static_cast<std::int16_t>(static_cast<std::uint16_t>(word)));
    }
    bool Flag() { return Next() != 0; }
    std::int32_t Int32() { return static_cast<std::int32_t>(Next()); }
    float Real() { return std::bit_cast<float>(Next()); }
    std::size_t Variable() { return Next(); }
    // The terms of the next expression.
    class Terms {
      public:
        Terms(const std::deque<std::uint32_t>& words, std::size_t first, std::size_t count)
            : words_(words), first_(first), count_(count) {}
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        Term operator[](std::size_t i) const { return Term{words_[first_ + i]}; }

      private:
        const std::deque<std::uint32_t>& words_;
        std::size_t first_;
        std::size_t count_;
    };
    Terms Expression() {
        const std::uint32_t count = Next();
        const Terms terms(words_, at_, count);
        at_ += count;
        return terms;
    }
    std::vector<std::optional<std::uint16_t>> List() {
        std::vector<std::optional<std::uint16_t>> list;
        List(list);
        return list;
    }
    // The next list into `list`, which it replaces: a run reuses one for every list.
    void List(std::vector<std::optional<std::uint16_t>>& list) {
        list.clear();
        const std::uint32_t count = Next();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t word = Next();
            if ((word & kListGap) != 0) {
                list.insert(list.end(), word & ~kListGap, std::nullopt);
            } else {
                list.emplace_back(static_cast<std::uint16_t>(word));
            }
        }
    }

  private:
    std::uint32_t Next() { return words_[at_++]; }

    const std::deque<std::uint32_t>& words_;
    std::size_t at_ = 0;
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
// area is refused here, so that a parsed script never runs out of room for them; a script
// that mentions more variables than could ever fit is refused at the first one too many.
// The memory of the parse stays within about three times the script's size.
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
