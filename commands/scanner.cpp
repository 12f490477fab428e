#include "commands/scanner.hpp"

#include <cmath>
#include <string>

#include "context/run_end.hpp"
#include "runtime/error.hpp"

namespace vornik {

namespace {

constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kTab = 0x09;
// Reference type bytes from this value up are never references.
constexpr std::uint8_t kFirstInvalidType = 9;
constexpr std::uint16_t kReferenceBytes = 3;
// A run of this many digits is taken only when it ends the string; one more is never taken.
constexpr int kFiveDigits = 5;
// Magnitude from which a real number read through "=" does not fit in 32 bits.
constexpr double kTwoToThe31 = 2147483648.0;

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// A command character as a reason shows it: 'Q', or its code when it is not printable.
std::string CommandCharText(std::uint8_t c) {
    if (c > ' ' && c < 0x7F) {
        return std::string("'") + static_cast<char>(c) + "'";
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("byte ") + kHex[c >> 4] + kHex[c & 15] + "h";
}

// A referenced real number as a command argument: rounded to a 32-bit integer, then its low
// 16 bits with bit 15 set when the rounded value is negative.
std::int16_t RealToArgument(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= kTwoToThe31) {
        RaiseError(err::kOverflow, "the referenced number is beyond 32-bit whole numbers");
    }
    const double rounded = std::nearbyint(value);  // the default mode: nearest, ties to even
    if (std::fabs(rounded) >= kTwoToThe31) {
        RaiseError(err::kOverflow, "the referenced number is beyond 32-bit whole numbers");
    }
    const auto whole = static_cast<std::int32_t>(rounded);
    auto bits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu);
    if (whole < 0) {
        bits = static_cast<std::uint16_t>(bits | 0x8000u);
    }
    return static_cast<std::int16_t>(bits);
}

std::int16_t ReferenceToArgument(const ReferencedValue& value) {
    switch (value.type) {
        case var_type::kInteger:
            return value.integer;
        case var_type::kSingle:
            return RealToArgument(value.single);
        case var_type::kDouble:
            return RealToArgument(value.double_value);
        default:
            RaiseError(err::kTypeMismatch, "= names a string variable, not a number");
    }
}

}  // namespace

void BeginString(Context& ctx, StringValue value) {
    const StringDescriptor d = ReadDescriptor(ctx, value);
    ScannerState& s = ctx.scanner;
    s.position = d.address;
    s.remaining = d.address == 0 ? 0 : d.length;
}

namespace {

// NextChar, in line in the scanner's own loops: a character costs a call otherwise.
[[gnu::always_inline]] inline std::optional<std::uint8_t> ReadChar(Context& ctx) {
    ScannerState& s = ctx.scanner;
    while (s.remaining != 0) {
        const std::uint8_t c = ReadTextByte(ctx, s.position);
        ++s.position;
        --s.remaining;
        if (c == kSpace || c == kTab) {
            continue;
        }
        if (c >= 'a' && c <= 'z') {
            return static_cast<std::uint8_t>(c & ~0x20u);
        }
        return c;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> NextChar(Context& ctx) {
    return ReadChar(ctx);
}

std::uint8_t RequireChar(Context& ctx) {
    const auto c = ReadChar(ctx);
    if (!c) {
        RaiseError(err::kIllegalFunctionCall, "the command string ends inside a command");
    }
    return *c;
}

void PushBack(Context& ctx) {
    --ctx.scanner.position;
    ++ctx.scanner.remaining;
}

std::int16_t ReadNumber(Context& ctx) {
    return ReadNumberFrom(ctx, RequireChar(ctx));
}

std::int16_t ReadNumberFrom(Context& ctx, std::uint8_t first) {
    // Signs are read in a loop: a long run of them must not deepen the call stack.
    bool negate = false;
    std::uint8_t c = first;
    while (c == '+' || c == '-') {
        if (c == '-') {
            negate = !negate;
        }
        c = RequireChar(ctx);
    }
    std::uint16_t value = 0;
    if (c == '=') {
        value = static_cast<std::uint16_t>(ReferenceToArgument(ReadReference(ctx)));
    } else {
        value = ReadDigits(ctx, c);
    }
    if (negate) {
        value = static_cast<std::uint16_t>(0u - value);
    }
    return static_cast<std::int16_t>(value);
}

std::uint16_t ReadDigits(Context& ctx, std::uint8_t first) {
    std::uint16_t value = 0;
    int digits = 0;
    std::optional<std::uint8_t> c = first;
    while (c && IsDigit(*c)) {
        ++digits;
        if (digits > kFiveDigits) {
            RaiseError(err::kIllegalFunctionCall, "a number of six or more digits");
        }
        value = static_cast<std::uint16_t>(value * 10u + (*c - '0'));
        c = ReadChar(ctx);
    }
    if (!c) {
        return value;  // the run ends the string: five digits are taken too
    }
    if (digits == kFiveDigits) {
        RaiseError(err::kIllegalFunctionCall,
                   "a number of five digits that does not end the string");
    }
    if (*c != ';') {
        PushBack(ctx);
    }
    return value;
}

ReferencedValue ReadReference(Context& ctx) {
    ScannerState& s = ctx.scanner;
    if (s.remaining < kReferenceBytes) {
        RaiseError(err::kIllegalFunctionCall, "no reference after X or = (use \"X\" + ref(Name))");
    }
    ReferencedValue ref;
    ref.type = ReadTextByte(ctx, s.position);
    if (ref.type >= kFirstInvalidType) {
        RaiseError(err::kIllegalFunctionCall,
                   "no reference right after X or = (use \"X\" + ref(Name))");
    }
    ref.handle = static_cast<VariableHandle>(ReadTextByte(ctx, s.position + 1) |
                                             (ReadTextByte(ctx, s.position + 2) << 8));
    s.position += kReferenceBytes;
    s.remaining = static_cast<std::uint16_t>(s.remaining - kReferenceBytes);
    // The handle must name a variable of the type the reference states: the bytes come from
    // the command string and may be anything.
    const auto actual = VariableType(ctx, ref.handle);
    if (!actual) {
        RaiseError(err::kIllegalFunctionCall, "the reference names no variable");
    }
    if (*actual != ref.type) {
        RaiseError(err::kTypeMismatch, "the reference's type is not its variable's");
    }
    switch (ref.type) {
        case var_type::kString:
            ref.descriptor = ReadDescriptor(ctx, VariableValue(ref.handle));
            break;
        case var_type::kInteger:
            ref.integer = IntegerVariable(ctx, ref.handle);
            break;
        case var_type::kSingle:
            ref.single = SingleVariable(ctx, ref.handle);
            break;
        default:
            ref.double_value = DoubleVariable(ctx, ref.handle);
            break;
    }
    return ref;
}

void RunCommand(Context& ctx) {
    const auto c = ReadChar(ctx);
    if (!c) {
        return;
    }
    const CommandTable& table = *ctx.scanner.table;
    const std::uint8_t position = table.first_by_letter[*c & 0x7Fu];
    if (position == 0) {
        RaiseError(err::kIllegalFunctionCall, CommandCharText(*c) + " is not a command");
    }
    const CommandEntry* entry = &table.entries[position - 1];
    Argument argument;
    if (entry->takes_number) {
        const auto next = ReadChar(ctx);
        if (next && *next >= 'A' && *next <= 'Z') {
            PushBack(ctx);
        } else if (next) {
            argument.value = ReadNumberFrom(ctx, *next);
            argument.given = true;
        }
    }
    entry->handler(ctx, argument);
}

void RunString(Context& ctx, StringValue value, const CommandTable& table) {
    ctx.scanner.table = &table;
    BeginString(ctx, value);
    while (ctx.scanner.remaining != 0) {
        EndRunIfRequested(ctx);
        RunCommand(ctx);
    }
}

void CheckStackReserve(Context& ctx) {
    if (ctx.scanner.depth >= kMaxSubstringDepth) {
        RaiseError(err::kOutOfStackSpace, "sub-strings (X) nested more than " +
                                              std::to_string(kMaxSubstringDepth) + " deep");
    }
}

void RunSubstringNested(Context& ctx) {
    CheckStackReserve(ctx);
    const ReferencedValue ref = ReadReference(ctx);
    if (ref.type != var_type::kString) {
        RaiseError(err::kTypeMismatch, "X names a number variable, not a string");
    }
    ScannerState& s = ctx.scanner;
    const ScannerState caller = s;
    ++s.depth;
    RunString(ctx, VariableValue(ref.handle), *caller.table);
    s = caller;
}

}  // namespace vornik
