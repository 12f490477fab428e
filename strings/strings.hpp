#pragma once
// String values, the string storage and the temporary pool, all inside the data area
// (laid out as string_layout.hpp says).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/context.hpp"
#include "strings/string_layout.hpp"

namespace vornik {

// A string value: the data address of its StringDescriptor (a literal, a string variable,
// a temporary or the shared empty value).
struct StringValue {
    std::uint16_t descriptor = 0;
    friend bool operator==(const StringValue&, const StringValue&) = default;
};

// A variable's handle: the data address of its descriptor (string) or value (number).
using VariableHandle = std::uint16_t;

// The two fields of a descriptor as they stand in the data area.
struct StringDescriptor {
    std::uint16_t length = 0;
    std::uint16_t address = 0;
};

// A free block of the arena: its first byte (the header) and its size including the header.
struct FreeBlock {
    std::uint16_t address = 0;
    std::uint16_t size_bytes = 0;
};

// Sets up the arena between start and end as one free block, the empty pool and level 0.
// Leaves variables and literals alone. Every operation below sets up the default arena
// (1000h..F000h) itself if this has not been called yet.
void InitStringStorage(Context& ctx, std::uint16_t start, std::uint16_t end);

// Variables. Each returns the new variable's handle, or nothing when the variable area
// (0100h..0FFFh) is full. A new string variable is empty, a new number is 0.
std::optional<VariableHandle> DeclareStringVariable(Context& ctx);
std::optional<VariableHandle> DeclareIntegerVariable(Context& ctx);
std::optional<VariableHandle> DeclareSingleVariable(Context& ctx);
std::optional<VariableHandle> DeclareDoubleVariable(Context& ctx);
// The type code of the variable with this handle, or nothing when no variable has it.
std::optional<std::uint8_t> VariableType(const Context& ctx, VariableHandle handle);
// Setters and getters of numeric variables; a handle of another kind raises error 13.
void SetIntegerVariable(Context& ctx, VariableHandle handle, std::int16_t value);
void SetSingleVariable(Context& ctx, VariableHandle handle, float value);
void SetDoubleVariable(Context& ctx, VariableHandle handle, double value);
std::int16_t IntegerVariable(const Context& ctx, VariableHandle handle);
float SingleVariable(const Context& ctx, VariableHandle handle);
double DoubleVariable(const Context& ctx, VariableHandle handle);
// The value of a string variable, to pass to the operations below.
inline StringValue VariableValue(VariableHandle handle) {
    return StringValue{handle};
}

// A literal holding these bytes, or nothing when the literal area has no room left.
// A literal is never moved or released; equal texts share one literal.
std::optional<StringValue> MakeLiteral(Context& ctx, std::string_view bytes);
// The shared empty value.
inline StringValue EmptyString() {
    return StringValue{string_layout::kEmptyValue};
}

StringDescriptor ReadDescriptor(const Context& ctx, StringValue value);
// A copy of the value's text.
std::string StringText(const Context& ctx, StringValue value);
bool IsTemporary(const Context& ctx, StringValue value);
// Pool entries now in use.
std::uint16_t TemporariesInUse(const Context& ctx);

// destination must be a string variable (error 5 when no variable has the handle, 13 when
// it is a number). Safe when source is the destination itself.
void AssignString(Context& ctx, StringValue source, VariableHandle destination);
// A temporary holding left followed by right; releases the operands that are temporaries.
StringValue Concatenate(Context& ctx, StringValue left, StringValue right);
// A 3-byte temporary: the low 8 bits of type, then the handle low byte first.
StringValue MakeSubstringRef(Context& ctx, VariableHandle handle, std::uint16_t type);
void ReleaseIfTemporary(Context& ctx, StringValue value);
// Releases every temporary in use whose level is `level` or higher.
void ReleaseTemporaries(Context& ctx, std::int16_t level);
// A pool entry with room for n bytes of text, not yet filled (the shared empty value for 0).
StringValue AllocateTemporary(Context& ctx, std::uint16_t length);
void CompactStringStorage(Context& ctx);
// The capacity of the free block at the roving position; 0 when it is not on a free block.
std::uint16_t FreeBlockCapacity(Context& ctx);
// The free block at the roving position as it stands (no compaction), size 0 when none;
// the flood fill lends it to its queue while nothing else allocates.
FreeBlock FreeBlockAtRoving(Context& ctx);

}  // namespace vornik
