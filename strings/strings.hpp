#pragma once
// String values, the string storage and the temporary pool inside the data area, and the
// literals in the program's constant data outside it (laid out as string_layout.hpp says).
//
// Texts are read through text addresses: 0000h..FFFFh are the data area, and the literal
// store follows from 10000h on. A literal's descriptor there is its 16-bit length, and its
// text follows it; no variable or temporary ever points into the literal store.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "strings/string_layout.hpp"

namespace vornik {

// A string value: the text address of its descriptor, in the data area for a string
// variable, a temporary or the shared empty value, in the literal store for a literal.
struct StringValue {
    TextAddress descriptor = 0;
    friend bool operator==(const StringValue&, const StringValue&) = default;
};

// A variable's handle: the data address of its descriptor (string) or value (number).
using VariableHandle = std::uint16_t;

// The two fields of a descriptor: the length, and the text address of the first byte
// (always a data address for a variable or a temporary).
struct StringDescriptor {
    std::uint16_t length = 0;
    TextAddress address = 0;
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
[[nodiscard]] std::optional<VariableHandle> DeclareStringVariable(Context& ctx);
[[nodiscard]] std::optional<VariableHandle> DeclareIntegerVariable(Context& ctx);
[[nodiscard]] std::optional<VariableHandle> DeclareSingleVariable(Context& ctx);
// A variable of any type code of var_type (string_layout.hpp): the script runner declares
// each by the kind its script gives. No script declares a double (type 8), which the
// command-string scanner still reads through a reference.
[[nodiscard]] std::optional<VariableHandle> DeclareVariable(Context& ctx, std::uint8_t type);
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

// A literal holding these bytes in the literal store, or nothing when they are longer than
// 32767 bytes or the store's addresses have run out. A literal is never moved or released.
[[nodiscard]] std::optional<StringValue> MakeLiteral(Context& ctx, std::string_view bytes);
// The shared empty value.
inline StringValue EmptyString() {
    return StringValue{string_layout::kEmptyValue};
}

StringDescriptor ReadDescriptor(const Context& ctx, StringValue value);
// The text byte at `address`; 0 beyond the end of the literal store, which no descriptor
// reaches.
inline std::uint8_t ReadTextByte(const Context& ctx, TextAddress address) {
    if (address < string_layout::kLiteralStoreBase) {
        return ctx.data.Read8(static_cast<std::uint16_t>(address));
    }
    const std::vector<std::uint8_t>& store = ctx.strings.literal_store;
    const std::size_t at = address - string_layout::kLiteralStoreBase;
    return at < store.size() ? store[at] : std::uint8_t{0};
}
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
