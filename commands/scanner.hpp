#pragma once
// The command-string reader shared by the turtle and melody interpreters. It reads a string
// value in place through the one cursor in ctx.scanner.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "context/context.hpp"
#include "strings/strings.hpp"

namespace vornik {

// A command's numeric argument; when it was left out the value is 1 and given is false.
struct Argument {
    std::int16_t value = 1;
    bool given = false;
};

using CommandHandler = void (*)(Context& ctx, Argument argument);

// One command of an interpreter: its letter (upper case or a sign, 7 bits), whether the
// scanner reads its argument before the handler runs, and the handler.
struct CommandEntry {
    std::uint8_t letter = 0;
    bool takes_number = false;
    CommandHandler handler = nullptr;
};

// Letters a command can have: a command character's bit 7 is ignored.
constexpr std::size_t kCommandLetters = 128;

// An interpreter's ordered command list, with the list's first entry for each letter looked
// up once when the table is made: reading a command then costs one look instead of a search
// through the list. Made by MakeCommandTable.
struct CommandTable {
    const CommandEntry* entries = nullptr;
    std::size_t count = 0;
    // 1 + the position in entries of the first entry with this letter; 0 when none has it.
    std::array<std::uint8_t, kCommandLetters> first_by_letter{};
};

// The table of an ordered command list (at most 255 entries, each letter below 128). When
// two entries have one letter, the earlier one is the command.
constexpr CommandTable MakeCommandTable(std::span<const CommandEntry> entries) {
    CommandTable table{entries.data(), entries.size(), {}};
    for (std::size_t i = entries.size(); i > 0; --i) {
        // From the last entry to the first, so that the earliest entry of a letter is the
        // one that stays.
        table.first_by_letter.at(entries[i - 1].letter) = static_cast<std::uint8_t>(i);
    }
    return table;
}

// What a reference names: its type code, its handle and the variable's current contents
// (the descriptor for type 3, the number for types 2, 4 and 8).
struct ReferencedValue {
    std::uint8_t type = 0;
    VariableHandle handle = 0;
    StringDescriptor descriptor{};
    std::int16_t integer = 0;
    float single = 0.0f;
    double double_value = 0.0;
};

// Nested sub-string calls allowed at once; one more ends the run with "Out of stack space".
constexpr std::uint16_t kMaxSubstringDepth = 128;

// Cursor on the first byte of the value; remaining is 0 when its address is 0.
void BeginString(Context& ctx, StringValue value);
// The next byte that is not a blank or tab, with a..z folded to A..Z; nothing at the end.
std::optional<std::uint8_t> NextChar(Context& ctx);
// NextChar; the end of the string raises error 5.
std::uint8_t RequireChar(Context& ctx);
// Un-reads the byte just read.
void PushBack(Context& ctx);
// RequireChar, then ReadNumberFrom that character.
std::int16_t ReadNumber(Context& ctx);
// A number whose first character has been read: signs, the "=" reference form, digits.
std::int16_t ReadNumberFrom(Context& ctx, std::uint8_t first);
// An unsigned digit run whose first character has been read (no sign, no "=").
std::uint16_t ReadDigits(Context& ctx, std::uint8_t first);
// The three raw bytes of a reference at the cursor and the variable they name.
ReferencedValue ReadReference(Context& ctx);
// Reads one command and runs it with the cursor's table; does nothing at the end.
void RunCommand(Context& ctx);
// BeginString, then RunCommand until nothing remains, with this table (which must outlive
// the run: the cursor keeps its address).
void RunString(Context& ctx, StringValue value, const CommandTable& table);
// The fatal "Out of stack space" when kMaxSubstringDepth nested calls are already running.
void CheckStackReserve(Context& ctx);
// Command X in its nested form: the referenced string variable's text runs here with the
// same table, then reading continues after the reference.
void RunSubstringNested(Context& ctx);

}  // namespace vornik
