// The operation-script parser: from text to a Script, line by line.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "script/nearest_name.hpp"
#include "script/op_script.hpp"
#include "script/text_index.hpp"
#include "strings/shown_text.hpp"
#include "strings/string_layout.hpp"

namespace vornik::render {
namespace {

struct ScriptFault {
    std::string message;
    std::uint32_t line = 0;  // 0: the line being read
};

[[noreturn]] void Fail(std::string message, std::uint32_t line = 0) {
    throw ScriptFault{std::move(message), line};
}

// More variables than this never fit into the variable area, whatever their kinds: each
// takes at least the 2 bytes of an integer.
constexpr std::size_t kMostVariables =
    (string_layout::kVariablesEnd - string_layout::kVariablesStart) /
    string_layout::VariableBytes(var_type::kInteger);

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The script's letters and digits are ASCII's (those of the C locale that the programs run
// in), tested in line rather than through the C library's tables.
bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsLetterOrDigit(char c) {
    return IsLetter(c) || IsDigit(c);
}
// The value of a hexadecimal digit, or -1 for another character.
int HexDigitValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads one line of a script from left to right.
class LineReader {
  public:
    explicit LineReader(std::string_view line) : line_(line) {}

    void SkipBlanks() {
        while (pos_ < line_.size() && IsBlank(line_[pos_])) {
            ++pos_;
        }
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= line_.size();
    }
    // The end of the line, or a comment: a # after the arguments runs to the end.
    bool AtEndOrComment() { return AtEnd() || line_[pos_] == '#'; }
    // What is left of the line, trailing blanks dropped.
    std::string_view Rest() {
        SkipBlanks();
        std::string_view rest = line_.substr(pos_);
        while (!rest.empty() && IsBlank(rest.back())) {
            rest.remove_suffix(1);
        }
        return rest;
    }
    // The next blank-separated word without reading it, or empty at the end.
    std::string_view PeekWord() {
        SkipBlanks();
        std::size_t end = pos_;
        while (end < line_.size() && !IsBlank(line_[end])) {
            ++end;
        }
        return line_.substr(pos_, end - pos_);
    }

    std::string_view Word(std::string_view what) {
        SkipBlanks();
        const std::size_t start = pos_;
        while (pos_ < line_.size() && !IsBlank(line_[pos_])) {
            ++pos_;
        }
        if (start == pos_) {
            Fail("missing " + std::string(what));
        }
        return line_.substr(start, pos_ - start);
    }
    bool Peek(char c) {
        SkipBlanks();
        return pos_ < line_.size() && line_[pos_] == c;
    }
    void Expect(char c, std::string_view what) {
        if (!Peek(c)) {
            Fail("expected " + std::string(what));
        }
        ++pos_;
    }
    bool StartsWith(std::string_view prefix) {
        SkipBlanks();
        return line_.substr(pos_).starts_with(prefix);
    }
    void Skip(std::size_t n) { pos_ += n; }
    bool StartsWithLetter() {
        SkipBlanks();
        return pos_ < line_.size() && IsLetter(line_[pos_]);
    }
    std::string_view Name() {
        SkipBlanks();
        const std::size_t start = pos_;
        if (pos_ < line_.size() && IsLetter(line_[pos_])) {
            ++pos_;
            while (pos_ < line_.size() && IsLetterOrDigit(line_[pos_])) {
                ++pos_;
            }
        }
        if (start == pos_) {
            Fail("expected a variable name");
        }
        return line_.substr(start, pos_ - start);
    }
    // Reads a string literal and appends its bytes to `text`: the parser keeps them where
    // the script keeps its literals, without a copy of its own.
    void QuotedText(std::string& text) {
        Expect('"', "'\"'");
        for (;;) {
            // The bytes up to the next quote or escape, as they stand.
            std::size_t end = pos_;
            while (end < line_.size() && line_[end] != '"' && line_[end] != '\\') {
                ++end;
            }
            text.append(line_.substr(pos_, end - pos_));
            pos_ = end;
            if (pos_ >= line_.size()) {
                Fail("unterminated string literal");
            }
            if (line_[pos_++] == '"') {
                return;
            }
            // An escape.
            if (pos_ >= line_.size()) {
                Fail("unterminated string literal");
            }
            const char e = line_[pos_++];
            if (e == '"' || e == '\\') {
                text.push_back(e);
            } else if (e == 'x' && pos_ + 2 <= line_.size() && HexDigitValue(line_[pos_]) >= 0 &&
                       HexDigitValue(line_[pos_ + 1]) >= 0) {
                text.push_back(static_cast<char>(HexDigitValue(line_[pos_]) * 16 +
                                                 HexDigitValue(line_[pos_ + 1])));
                pos_ += 2;
            } else {
                Fail("unknown escape in string literal (use \\\", \\\\ or \\xHH)");
            }
        }
    }

  private:
    std::string_view line_;
    std::size_t pos_ = 0;
};

std::int64_t ParseInteger(std::string_view text, std::int64_t low, std::int64_t high,
                          std::string_view what) {
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || digits.starts_with('+') || ec != std::errc{} ||
        end != digits.data() + digits.size()) {
        Fail("'" + ShownText(text) + "' is not a whole number (" + std::string(what) + ")");
    }
    if (value < low || value > high) {
        Fail(std::string(what) + " " + ShownText(text) + " is out of range " + std::to_string(low) +
             " to " + std::to_string(high));
    }
    return value;
}

// Whether an unsigned decimal number of valid syntax (digits, an optional fraction, an
// optional exponent) is 1 or more: its first significant digit stands at the units or above.
bool AtLeastOne(std::string_view number) {
    // The power of ten of the first significant digit, before the exponent is applied.
    std::int64_t first_power = 0;
    bool significant = false;
    std::size_t i = 0;
    while (i < number.size() && number[i] == '0') {
        ++i;
    }
    const std::size_t first_integer_digit = i;
    while (i < number.size() && IsDigit(number[i])) {
        ++i;
    }
    if (i > first_integer_digit) {
        significant = true;
        first_power = static_cast<std::int64_t>(i - first_integer_digit) - 1;
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        for (std::int64_t place = -1; i < number.size() && IsDigit(number[i]); ++i, --place) {
            if (!significant && number[i] != '0') {
                significant = true;
                first_power = place;
            }
        }
    }
    if (!significant) {
        return false;
    }
    // The exponent, held within a range far beyond any that matters here.
    constexpr std::int64_t kExponentLimit = 1000000;
    std::int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
            ++i;
        }
        for (; i < number.size(); ++i) {
            exponent = std::min(exponent * 10 + (number[i] - '0'), kExponentLimit);
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return first_power + exponent >= 0;
}

float ParseReal(std::string_view text, std::string_view what) {
    // Decimal only: an optional sign, digits with an optional fraction, an optional exponent.
    std::size_t i = 0;
    const auto digits_at = [&](std::size_t& at) {
        const std::size_t start = at;
        while (at < text.size() && IsDigit(text[at])) {
            ++at;
        }
        return at - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t mantissa_digits = digits_at(i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa_digits += digits_at(i);
    }
    bool valid = mantissa_digits > 0;
    if (valid && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        valid = digits_at(i) > 0;
    }
    if (!valid || i != text.size()) {
        Fail("'" + ShownText(text) + "' is not a decimal number (" + std::string(what) + ")");
    }
    std::string_view body = text;
    if (body.starts_with('+')) {
        body.remove_prefix(1);
    }
    // A whole number of up to seven digits is a single exactly (it is below 2^24), and
    // needs none of the general conversion below.
    const bool negative = body.starts_with('-');
    const std::string_view magnitude_text = negative ? body.substr(1) : body;
    if (mantissa_digits == magnitude_text.size() && magnitude_text.size() <= 7) {
        std::int32_t whole = 0;
        for (const char c : magnitude_text) {
            whole = whole * 10 + (c - '0');
        }
        const auto magnitude = static_cast<float>(whole);
        return negative ? -magnitude : magnitude;
    }
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // The nearest single is infinite or zero; the operation then applies its own rules.
        const float magnitude = AtLeastOne(negative ? body.substr(1) : body)
                                    ? std::numeric_limits<float>::infinity()
                                    : 0.0f;
        return negative ? -magnitude : magnitude;
    }
    if (ec != std::errc{} || end != body.data() + body.size()) {
        Fail("'" + ShownText(text) + "' is not a decimal number (" + std::string(what) + ")");
    }
    return value;
}

// Appends a list's words (see Operation): its number of words, then a word per given value
// or per run of left-out ones.
void AppendList(std::string_view text, std::deque<std::uint32_t>& words) {
    const std::size_t count_at = words.size();
    words.push_back(0);
    if (text != "-") {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = text.find(',', start);
            const std::string_view item = text.substr(
                start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            if (!item.empty()) {
                words.push_back(
                    static_cast<std::uint32_t>(ParseInteger(item, 0, 65535, "list value")));
            } else if (words.size() > count_at + 1 && (words.back() & kListGap) != 0) {
                ++words.back();
            } else {
                words.push_back(kListGap | 1);
            }
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    words[count_at] = static_cast<std::uint32_t>(words.size() - count_at - 1);
}

// The word that selects the screen form of SetViewport and SetWindow.
constexpr std::string_view kScreenWord = "Screen";

// The optional screen word that ends a SetViewport or SetWindow line.
bool ScreenForm(LineReader& reader) {
    if (reader.AtEnd()) {
        return false;
    }
    const std::string_view word = reader.Word(kScreenWord);
    if (word != kScreenWord) {
        Fail("'" + ShownText(word) + "' is not " + std::string(kScreenWord));
    }
    return true;
}

std::string TooManyVariables() {
    return "too many variables for the data area (" +
           std::to_string(string_layout::kVariablesEnd - string_layout::kVariablesStart) +
           " bytes: 2 for an integer, 4 for a string or a real)";
}

// The line that first mentions the first variable beyond the variable area, when the
// script's variables, laid out in order of first mention, do not all fit.
std::optional<std::uint32_t> FirstVariableBeyondRoom(const Script& script) {
    std::uint32_t next = string_layout::kVariablesStart;
    for (const Variable& v : script.variables) {
        const std::uint8_t type = VarTypeCode(v.kind);
        if (!string_layout::VariableFits(next, type)) {
            return v.first_line;
        }
        next += string_layout::VariableBytes(type);
    }
    return std::nullopt;
}

// The line of the first literal, in the order the run makes them (equal texts share one),
// that the literal store has no room for.
std::optional<std::uint32_t> FirstLiteralBeyondRoom(const Script& script) {
    std::uint64_t store_bytes = 0;
    TextIndex made;  // the literals made so far, by text
    const auto literal = [&script](std::uint32_t i) { return script.Literal(i); };
    const auto fits = [&](ArgumentReader::Terms terms) {
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (terms[i].kind() != Term::Kind::Literal) {
                continue;
            }
            const std::string_view text = script.Literal(terms[i].index());
            if (made.FindOrAdd(text, terms[i].index(), literal) != TextIndex::kAbsent) {
                continue;
            }
            if (!string_layout::LiteralFits(store_bytes, text.size())) {
                return false;
            }
            store_bytes += string_layout::LiteralRecordBytes(text.size());
        }
        return true;
    };
    for (const Operation& op : script.operations) {
        ArgumentReader args(script, op);
        bool ok = true;
        switch (op.kind) {
            case OpKind::FloodFillTiled:
                args.Int16();
                ok = fits(args.Expression()) && fits(args.Expression());
                break;
            case OpKind::Assign:
                args.Variable();
                ok = fits(args.Expression());
                break;
            case OpKind::RunTurtle:
            case OpKind::PlayMelody:
                ok = fits(args.Expression());
                break;
            default:
                break;
        }
        if (!ok) {
            return op.line;
        }
    }
    return std::nullopt;
}

// Every operation with its arguments' names, in the order a script writes them: the list
// the page's editor offers, and the names the parser's messages use. "[...]" marks what may
// be left out. In the order of OpKind, so that an operation's entry is found by its kind.
constexpr OperationSyntax kOperations[] = {
    {"SetMode", OpKind::SetMode, {"optional-argument list"}},
    {"ClearScreen", OpKind::ClearScreen, {"option"}},
    {"SetColour", OpKind::SetColour, {"optional-argument list"}},
    {"SetViewport",
     OpKind::SetViewport,
     {"[x1", "y1", "x2", "y2]", "[fill colour]", "[border colour]", "[Screen]"}},
    {"SetWindow", OpKind::SetWindow, {"[x1", "y1", "x2", "y2]", "[Screen]"}},
    {"SetFirstPoint", OpKind::SetFirstPoint, {"x", "y"}},
    {"SetSecondPoint", OpKind::SetSecondPoint, {"x", "y"}},
    {"SetFirstPointRelative", OpKind::SetFirstPointRelative, {"x", "y"}},
    {"SetSecondPointRelative", OpKind::SetSecondPointRelative, {"x", "y"}},
    {"PlotPoint", OpKind::PlotPoint, {}},
    {"ResetPoint", OpKind::ResetPoint, {}},
    {"DrawLine", OpKind::DrawLine, {"colour", "style", "form"}},
    {"DrawCircle", OpKind::DrawCircle, {"radius", "colour"}},
    {"SetArcStart", OpKind::SetArcStart, {"angle"}},
    {"SetArcEnd", OpKind::SetArcEnd, {"angle"}},
    {"SetAspect", OpKind::SetAspect, {"aspect"}},
    {"FloodFill", OpKind::FloodFill, {"paint colour", "border colour"}},
    {"FloodFillTiled", OpKind::FloodFillTiled, {"border colour", "tile", "[background]"}},
    {"Assign", OpKind::Assign, {"Name", "string expression"}},
    {"AssignInt", OpKind::AssignInt, {"Name", "integer"}},
    {"AssignSingle", OpKind::AssignSingle, {"Name", "real"}},
    {"RunTurtle", OpKind::RunTurtle, {"string expression"}},
    {"PlayMelody", OpKind::PlayMelody, {"string expression"}},
    {"WaitForKey", OpKind::WaitForKey, {"seconds"}},
    {"EndProgram", OpKind::EndProgram, {}},
};

constexpr bool InKindOrder() {
    for (std::size_t i = 0; i < std::size(kOperations); ++i) {
        if (static_cast<std::size_t>(kOperations[i].kind) != i) {
            return false;
        }
    }
    return std::size(kOperations) == static_cast<std::size_t>(OpKind::EndProgram) + 1;
}
static_assert(InKindOrder(), "kOperations lists the operations in the order of OpKind");

// The names alone, in the same order: finding a line's operation reads these few cache
// lines rather than every entry with its arguments' names.
constexpr auto kOperationNames = [] {
    std::array<std::string_view, std::size(kOperations)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = kOperations[i].name;
    }
    return names;
}();

class Parser {
  public:
    explicit Parser(Script& into) : script(into) {}

    Script& script;
    // The literal store's bytes if every literal took its own record: when these fit, the
    // literals do, equal ones sharing a record.
    std::uint64_t literal_record_bytes = 0;

    void Line(std::string_view text, std::uint32_t number) {
        line_ = number;
        LineReader reader(text);
        if (reader.AtEnd() || reader.Peek('#')) {
            return;
        }
        const std::string_view name = reader.Word("operation");
        const OperationSyntax* syntax = nullptr;
        for (std::size_t i = 0; i < kOperationNames.size(); ++i) {
            if (kOperationNames[i] == name) {
                syntax = &kOperations[i];
                break;
            }
        }
        if (syntax == nullptr) {
            UnknownOperation(name);
        }
        script.operations.push_back(Operation{syntax->kind, number, WordCount()});
        std::deque<std::uint32_t>& words = script.words;
        constexpr std::int64_t kMin16 = -32768;
        constexpr std::int64_t kMax16 = 32767;
        // The arguments' names in messages are the table's, so the editor's list matches.
        const auto arg = [&](std::size_t i) { return syntax->arguments[i]; };
        const auto int16_word = [&](std::string_view word, std::string_view what) {
            return static_cast<std::uint16_t>(ParseInteger(word, kMin16, kMax16, what));
        };
        const auto int16_arg = [&](std::string_view what) {
            words.push_back(int16_word(reader.Word(what), what));
        };
        const auto real_arg = [&](std::string_view what) {
            words.push_back(std::bit_cast<std::uint32_t>(ParseReal(reader.Word(what), what)));
        };
        const auto variable_arg = [&](VarKind kind) {
            const std::size_t variable = Mention(reader.Name(), kind);
            uses_[variable].assigned = true;
            words.push_back(static_cast<std::uint32_t>(variable));
        };
        bool list_ends_in_comma = false;
        switch (syntax->kind) {
            case OpKind::SetMode:
            case OpKind::SetColour: {
                const std::string_view list = reader.Word(arg(0));
                list_ends_in_comma = list.ends_with(',');
                AppendList(list, words);
                break;
            }
            case OpKind::ClearScreen:
                int16_arg(arg(0));
                break;
            case OpKind::SetViewport:
                words.push_back(reader.AtEnd() ? 0 : 1);
                if (words.back() == 0) {
                    break;
                }
                int16_arg("x1");
                int16_arg("y1");
                int16_arg("x2");
                int16_arg("y2");
                // Up to two colours, fill then border; "-" leaves one out.
                for (int colour = 0; colour < 2; ++colour) {
                    if (reader.AtEnd() || reader.StartsWith(kScreenWord)) {
                        words.push_back(kNoValue);
                        continue;
                    }
                    const std::string_view word = reader.Word("colour");
                    words.push_back(word == "-" ? kNoValue : int16_word(word, "colour"));
                }
                words.push_back(ScreenForm(reader) ? 1 : 0);
                break;
            case OpKind::SetWindow:
                words.push_back(reader.AtEnd() ? 0 : 1);
                if (words.back() == 0) {
                    break;
                }
                real_arg("x1");
                real_arg("y1");
                real_arg("x2");
                real_arg("y2");
                words.push_back(ScreenForm(reader) ? 1 : 0);
                break;
            case OpKind::SetFirstPoint:
            case OpKind::SetSecondPoint:
            case OpKind::SetFirstPointRelative:
            case OpKind::SetSecondPointRelative:
                int16_arg(arg(0));
                int16_arg(arg(1));
                break;
            case OpKind::PlotPoint:
            case OpKind::ResetPoint:
            case OpKind::EndProgram:
                break;
            case OpKind::DrawLine:
                int16_arg(arg(0));
                int16_arg(arg(1));
                int16_arg(arg(2));
                break;
            case OpKind::DrawCircle:
                real_arg(arg(0));
                int16_arg(arg(1));
                break;
            case OpKind::SetArcStart:
            case OpKind::SetArcEnd:
            case OpKind::SetAspect:
                real_arg(arg(0));
                break;
            case OpKind::FloodFill:
                int16_arg(arg(0));
                int16_arg(arg(1));
                break;
            case OpKind::FloodFillTiled:
                int16_arg(arg(0));
                StringExpression(reader);
                if (!reader.AtEndOrComment()) {
                    StringExpression(reader);
                } else {
                    words.push_back(0);  // no background tile: an expression of no terms
                }
                break;
            case OpKind::Assign:
                variable_arg(VarKind::String);
                StringExpression(reader);
                break;
            case OpKind::AssignInt:
                variable_arg(VarKind::Integer);
                int16_arg(arg(1));
                break;
            case OpKind::AssignSingle:
                variable_arg(VarKind::Single);
                real_arg(arg(1));
                break;
            case OpKind::RunTurtle:
            case OpKind::PlayMelody:
                StringExpression(reader);
                break;
            case OpKind::WaitForKey:
                words.push_back(static_cast<std::uint32_t>(
                    ParseInteger(reader.Word(arg(0)), INT32_MIN, INT32_MAX, arg(0))));
                break;
        }
        if (!reader.AtEndOrComment()) {
            UnexpectedText(reader.Rest(), syntax->name, list_ends_in_comma);
        }
    }

    // A warning for each ref() of a variable that no operation of the script assigns: the
    // reference runs or gives its empty text, most likely not what was meant.
    std::vector<ScriptWarning> UnassignedReferences() const {
        std::vector<ScriptWarning> warnings;
        for (std::size_t variable = 0; variable < uses_.size(); ++variable) {
            const VariableUse& use = uses_[variable];
            if (use.first_reference_line != 0 && !use.assigned) {
                warnings.push_back(
                    {use.first_reference_line,
                     "ref(" + script.variables[variable].name +
                         ") names a variable that the script never assigns (its text is empty)"});
            }
        }
        std::sort(warnings.begin(), warnings.end(),
                  [](const ScriptWarning& a, const ScriptWarning& b) { return a.line < b.line; });
        return warnings;
    }

  private:
    [[noreturn]] static void UnknownOperation(std::string_view name) {
        const std::optional<std::string_view> nearest = NearestName(name, kOperationNames);
        Fail("unknown operation '" + ShownText(name) + "'" +
             (nearest ? " (did you mean " + std::string(*nearest) + "?)" : std::string()));
    }

    // Text after the last argument, quoted, with what most likely went wrong.
    [[noreturn]] static void UnexpectedText(std::string_view rest, std::string_view operation,
                                            bool list_ends_in_comma) {
        std::string message = "unexpected text '" + ShownText(rest) + "' after the arguments of " +
                              std::string(operation);
        if (list_ends_in_comma) {
            message += " (an optional-argument list has no blanks: 7,1 and not 7, 1)";
        }
        Fail(message);
    }

    // The variable of this name, made at its first mention; found through an index by name,
    // so that a mention costs the same however many variables the script has.
    std::size_t Mention(std::string_view name, std::optional<VarKind> kind) {
        const auto next = static_cast<std::uint32_t>(script.variables.size());
        const std::uint32_t found = index_.FindOrAdd(name, next, [this](std::uint32_t i) {
            return std::string_view(script.variables[i].name);
        });
        const bool first_mention = found == TextIndex::kAbsent;
        const std::size_t i = first_mention ? next : found;
        if (first_mention) {
            if (script.variables.size() == kMostVariables) {
                Fail(TooManyVariables(), FirstVariableBeyondRoom(script).value_or(line_));
            }
            // A name that only ref() mentions is a string variable.
            script.variables.push_back(
                Variable{std::string(name), kind.value_or(VarKind::String), line_});
            uses_.push_back(VariableUse{.kind_fixed = kind.has_value()});
            return i;
        }
        Variable& v = script.variables[i];
        VariableUse& use = uses_[i];
        if (kind && use.kind_fixed && v.kind != *kind) {
            Fail("'" + ShownText(name) + "' is used both as a string and as a number");
        }
        if (kind && !use.kind_fixed) {
            v.kind = *kind;
            use.kind_fixed = true;
        }
        return i;
    }

    std::uint32_t WordCount() const { return static_cast<std::uint32_t>(script.words.size()); }

    // Appends the expression's words: its number of terms, then the terms.
    void StringExpression(LineReader& reader) {
        std::deque<std::uint32_t>& words = script.words;
        const std::size_t count_at = words.size();
        words.push_back(0);
        for (;;) {
            if (reader.Peek('"')) {
                const std::size_t start = script.literal_bytes.size();
                reader.QuotedText(script.literal_bytes);
                const std::size_t length = script.literal_bytes.size() - start;
                if (length > string_layout::kMaxLength) {
                    Fail("string literal longer than 32767 bytes");
                }
                words.push_back(length == 0 ? Term::Of(Term::Kind::EmptyLiteral, 0).word
                                            : Term::Of(Term::Kind::Literal, Keep(length)).word);
            } else if (reader.StartsWith("ref(")) {
                reader.Skip(4);
                const std::size_t variable = Mention(reader.Name(), std::nullopt);
                if (uses_[variable].first_reference_line == 0) {
                    uses_[variable].first_reference_line = line_;
                }
                words.push_back(
                    Term::Of(Term::Kind::Reference, static_cast<std::uint32_t>(variable)).word);
                reader.Expect(')', "')' after ref(Name");
            } else {
                if (!reader.StartsWithLetter()) {
                    const std::string_view found = reader.PeekWord();
                    Fail("a string is expected (a literal in double quotes, a variable, or ref())" +
                         (found.empty() ? std::string(" at the end of the line")
                                        : ", not '" + ShownText(found) + "'"));
                }
                const std::string_view name = reader.Name();
                if (reader.StartsWith("(")) {
                    constexpr std::string_view kFunctions[] = {"ref"};
                    const bool near_ref = NearestName(name, kFunctions).has_value();
                    Fail("unknown function '" + ShownText(name) + "('" +
                         (near_ref ? std::string(" (did you mean ref(?)") : std::string()));
                }
                const std::size_t variable = Mention(name, VarKind::String);
                words.push_back(
                    Term::Of(Term::Kind::Variable, static_cast<std::uint32_t>(variable)).word);
            }
            if (!reader.Peek('+')) {
                break;
            }
            reader.Expect('+', "'+'");
        }
        words[count_at] = static_cast<std::uint32_t>(words.size() - count_at - 1);
    }

    // Keeps the non-empty literal of `length` bytes just appended to the literal bytes;
    // returns its number.
    std::uint32_t Keep(std::size_t length) {
        const auto number = static_cast<std::uint32_t>(script.LiteralCount());
        if (number > Term::kIndexMask ||
            script.literal_bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            Fail("too many literals");
        }
        script.literal_starts.push_back(static_cast<std::uint32_t>(script.literal_bytes.size()));
        literal_record_bytes += string_layout::LiteralRecordBytes(length);
        return number;
    }

    // What the script does with a variable, by its index into script.variables.
    struct VariableUse {
        bool kind_fixed = false;                 // an operation other than ref() has given its kind
        bool assigned = false;                   // an Assign, AssignInt or AssignSingle sets it
        std::uint32_t first_reference_line = 0;  // the line of its first ref(); 0 for none
    };
    std::vector<VariableUse> uses_{};
    TextIndex index_{};       // of script.variables, by name
    std::uint32_t line_ = 0;  // the line being read
};

}  // namespace

std::uint8_t VarTypeCode(VarKind kind) {
    switch (kind) {
        case VarKind::Integer:
            return var_type::kInteger;
        case VarKind::Single:
            return var_type::kSingle;
        case VarKind::String:
            break;
    }
    return var_type::kString;
}

ParseResult ParseScript(std::string_view text) {
    // A UTF-8 byte-order mark, which some editors write at the start, is not part of line 1.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    // The script is made where the result keeps it, and the one result is returned, so that
    // its sequences are never moved.
    ParseResult result;
    Parser parser(result.script.emplace());
    const auto refuse = [&result](std::uint32_t line, std::string message) {
        result.script.reset();
        result.error_line = line;
        result.error = std::move(message);
    };
    std::uint32_t line_number = 0;
    std::size_t start = 0;
    try {
        while (start <= text.size()) {
            const std::size_t newline = text.find('\n', start);
            const std::string_view line =
                text.substr(start, newline == std::string_view::npos ? std::string_view::npos
                                                                     : newline - start);
            ++line_number;
            if (line.find('\0') != std::string_view::npos) {
                Fail("NUL byte in the line");
            }
            parser.Line(line, line_number);
            if (newline == std::string_view::npos) {
                break;
            }
            start = newline + 1;
        }
    } catch (const ScriptFault& fault) {
        refuse(fault.line != 0 ? fault.line : line_number, fault.message);
        return result;
    }
    // The run lays out the variables and then the literals from a fresh start; a script
    // whose values would not fit is refused now, with the line of the first that does not.
    if (const std::optional<std::uint32_t> line = FirstVariableBeyondRoom(parser.script)) {
        refuse(*line, TooManyVariables());
        return result;
    }
    // Only a script with more than 4 GiB of literals needs the count of equal texts.
    if (string_layout::kLiteralStoreBase + parser.literal_record_bytes >
        string_layout::kLiteralStoreEnd) {
        if (const std::optional<std::uint32_t> line = FirstLiteralBeyondRoom(parser.script)) {
            refuse(*line, "the literals do not fit into the literal store");
            return result;
        }
    }
    result.warnings = parser.UnassignedReferences();
    return result;
}

std::span<const OperationSyntax> OperationSyntaxes() {
    return kOperations;
}

std::string_view OperationName(OpKind kind) {
    return kOperations[static_cast<std::size_t>(kind)].name;
}

}  // namespace vornik::render
