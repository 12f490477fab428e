#pragma once
// The command string of a turtle or melody fuzzer run, and the variables its sub-string
// calls and numeric arguments may name.
//
// The first input byte chooses how the rest reaches the interpreter (its value modulo 3):
// as a literal, as the value of the string variable Input, or as a temporary. When its top
// bit is set, its low seven bits fill that many times 448 bytes of the string storage
// first (in Fill1 and Fill2), leaving the interpreter and the fill's queue little room.
// The variables are declared in this order, so their handles are the same on every run
// (the seeds name them):
//   GlyphA  0100h  the large star glyph
//   GlyphB  0104h  the small star glyph
//   Input   0108h  the input itself (empty unless it is passed through it)
//   Count   010Ch  integer 7
//   Big     010Eh  integer 32767
//   Size    0110h  single 2.5
//   Huge    0114h  single 3e9
//   Fill1   0118h, Fill2 011Ch  the filler strings
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_run.hpp"
#include "runtime/error.hpp"
#include "scene/scene_script.hpp"
#include "strings/strings.hpp"

namespace vornik::fuzz {

enum class Passing : std::uint8_t { Literal, Variable, Temporary };

struct CommandInput {
    Passing passing = Passing::Literal;
    std::uint16_t filler_bytes = 0;
    std::string_view text{};
};

// The filler's unit: 127 of them nearly fill the 56 KiB arena.
constexpr std::uint16_t kFillerUnitBytes = 448;
constexpr std::uint8_t kFillerFlag = 0x80;

inline std::optional<CommandInput> SplitInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInputBytes) {
        return std::nullopt;
    }
    const std::uint16_t filler_bytes =
        (data[0] & kFillerFlag) != 0 ? (data[0] & ~kFillerFlag) * kFillerUnitBytes : 0;
    return CommandInput{static_cast<Passing>(data[0] % 3), filler_bytes,
                        InputText(data + 1, size - 1)};
}

inline StringValue FuzzLiteral(Context& ctx, std::string_view text) {
    const std::optional<StringValue> literal = MakeLiteral(ctx, text);
    Check(literal.has_value());  // kMaxInputBytes keeps every input below 32767 bytes
    return *literal;
}

inline VariableHandle Declared(std::optional<VariableHandle> handle) {
    Check(handle.has_value());
    return *handle;
}

// A temporary of these bytes.
inline StringValue FuzzTemporary(Context& ctx, std::string_view text) {
    const StringValue temporary = AllocateTemporary(ctx, static_cast<std::uint16_t>(text.size()));
    const std::uint16_t address = ReadDescriptor(ctx, temporary).address;
    for (std::size_t i = 0; i < text.size(); ++i) {
        ctx.data.Write8(static_cast<std::uint16_t>(address + i),
                        static_cast<std::uint8_t>(text[i]));
    }
    return temporary;
}

// Declares and fills the variables, and returns the command string as the input chose.
inline StringValue PrepareCommand(Context& ctx, const CommandInput& input) {
    const VariableHandle glyph_a = Declared(DeclareStringVariable(ctx));
    const VariableHandle glyph_b = Declared(DeclareStringVariable(ctx));
    const VariableHandle self = Declared(DeclareStringVariable(ctx));
    SetIntegerVariable(ctx, Declared(DeclareIntegerVariable(ctx)), 7);
    SetIntegerVariable(ctx, Declared(DeclareIntegerVariable(ctx)), 32767);
    SetSingleVariable(ctx, Declared(DeclareSingleVariable(ctx)), 2.5f);
    SetSingleVariable(ctx, Declared(DeclareSingleVariable(ctx)), 3e9f);
    Check(glyph_a == 0x0100 && glyph_b == 0x0104 && self == 0x0108);  // as the seeds name them
    const VariableHandle fill_1 = Declared(DeclareStringVariable(ctx));
    const VariableHandle fill_2 = Declared(DeclareStringVariable(ctx));
    AssignString(ctx, FuzzLiteral(ctx, kLargeStarGlyph), glyph_a);
    AssignString(ctx, FuzzLiteral(ctx, kSmallStarGlyph), glyph_b);
    const std::string filler(input.filler_bytes, 'x');
    const std::size_t first_part = std::min<std::size_t>(filler.size(), string_layout::kMaxLength);
    AssignString(ctx, FuzzTemporary(ctx, std::string_view(filler).substr(0, first_part)), fill_1);
    AssignString(ctx, FuzzTemporary(ctx, std::string_view(filler).substr(first_part)), fill_2);
    if (input.passing == Passing::Literal) {
        return FuzzLiteral(ctx, input.text);
    }
    const StringValue temporary = FuzzTemporary(ctx, input.text);
    if (input.passing == Passing::Temporary) {
        return temporary;
    }
    AssignString(ctx, temporary, self);
    return VariableValue(self);
}

}  // namespace vornik::fuzz
