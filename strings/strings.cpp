/*
 * Stores strings of varying length in a 16-bit data area, beside typed variables and a pool of
 * temporaries. A descriptor gives a text's length and address, and the link in front of a used
 * text in the arena names that descriptor, so a text can be moved and its descriptor corrected.
 * New texts begin as temporaries from AllocateTemporary; AssignString hands a temporary's text to
 * a variable by changing the link. An allocation may compact the arena, so text addresses must be
 * read from their descriptors again after it. The arena and the pool are set up at first use.
 */
#include "strings/strings.hpp"

#include <bit>
#include <cstring>
#include <string>

#include "runtime/error.hpp"

namespace vornik {

namespace {

using namespace string_layout;

// Marks a pool entry as free, so a temporary in use must never carry this level.
constexpr std::int16_t kFreeLevel = -1;
constexpr std::uint16_t kLinkBytes = 2;  // the owner link in front of every used text

// Entry 0 lies at 0010h and entry 19 at 16 + 19 * 6 = 130, that is 0082h.
std::uint16_t EntryAddress(std::uint8_t index) {
    return static_cast<std::uint16_t>(kPoolBase + index * kPoolEntryBytes);
}

// Takes the wide address, so that a literal at 10010h is not cut down to 0010h and mistaken for
// entry 0. An address inside an entry does not count either: 0018h is 2 bytes into entry 1.
bool IsPoolEntry(TextAddress descriptor) {
    if (descriptor < kPoolBase || descriptor >= kPoolBase + kPoolEntries * kPoolEntryBytes) {
        return false;
    }
    return (descriptor - kPoolBase) % kPoolEntryBytes == 0;
}

std::int16_t EntryLevel(const Context& ctx, std::uint16_t entry) {
    return static_cast<std::int16_t>(ctx.data.Read16(static_cast<std::uint16_t>(entry + 4)));
}

void SetEntryLevel(Context& ctx, std::uint16_t entry, std::int16_t level) {
    ctx.data.Write16(static_cast<std::uint16_t>(entry + 4), static_cast<std::uint16_t>(level));
}

void EnsureStorage(Context& ctx) {
    if (!ctx.strings.initialised) {
        InitStringStorage(ctx, kArenaStart, kArenaEnd);
    }
}

// Does not return, so callers go on only with a block whose link and size agree.
[[noreturn]] void Corrupt() {
    RaiseError(err::kStringSpaceCorrupt, "a string's link and its descriptor disagree");
}

// Copies a text (from the data area or the literal store) into the data area.
void CopyText(Context& ctx, TextAddress to, TextAddress from, std::uint16_t count) {
    // The target is cut to 16 bits and so must be in the data area; the source keeps its full
    // address, as it may be a literal's.
    for (std::uint16_t i = 0; i < count; ++i) {
        ctx.data.Write8(static_cast<std::uint16_t>(to + i), ReadTextByte(ctx, from + i));
    }
}

bool IsLiteral(StringValue value) {
    return value.descriptor >= kLiteralStoreBase;
}

// The data address of a descriptor that lies in the data area.
std::uint16_t DataDescriptor(StringValue value) {
    return static_cast<std::uint16_t>(value.descriptor);
}

// The size of the used block at `block`, after checking that its link names a descriptor
// that points back at its text and that the block lies inside the arena.
std::uint32_t CheckedUsedBlockBytes(const Context& ctx, std::uint16_t block) {
    // A used block has no size of its own: it follows from the length in the owner's descriptor. A
    // text of 5 bytes gives 2 + 6 = 8.
    const std::uint16_t owner = ctx.data.Read16(block);
    const std::uint16_t length = ctx.data.Read16(owner);
    const std::uint16_t address = ctx.data.Read16(static_cast<std::uint16_t>(owner + 2));
    if (address != static_cast<std::uint16_t>(block + kLinkBytes) || length == 0 ||
        length > kMaxLength) {
        Corrupt();
    }
    const std::uint32_t size = kLinkBytes + PaddedLength(length);
    if (block + size > ctx.strings.arena_end) {
        Corrupt();
    }
    return size;
}

// The size of the free block at `block`, after checking that it lies inside the arena.
std::uint32_t CheckedFreeBlockBytes(const Context& ctx, std::uint16_t block) {
    // The header holds the size less one. The whole arena of E000h bytes has the header DFFFh.
    const std::uint32_t size = ctx.data.Read16(block) + 1u;
    if (block + size > ctx.strings.arena_end) {
        Corrupt();
    }
    return size;
}

// Block sizes are even, so a free header is odd. A link is even, because pool entries and
// variables start at even addresses. This one bit tells the two kinds apart, so a new variable
// type must keep an even size.
bool IsFreeHeader(std::uint16_t header) {
    return (header & 1u) != 0;
}

// Takes the front of the free block at the roving position for a block of 2 + padded
// bytes; returns the block's address, or nothing when the roving block cannot hold it.
std::optional<std::uint16_t> TakeFromRoving(Context& ctx, std::uint16_t padded) {
    StringState& s = ctx.strings;
    const std::uint16_t at = s.roving;
    // The roving position may be the arena's end, where the end marker is odd and would pass for a
    // free header; the bound is therefore tested first.
    if (at >= s.arena_end || !IsFreeHeader(ctx.data.Read16(at))) {
        return std::nullopt;
    }
    const std::uint32_t size = CheckedFreeBlockBytes(ctx, at);
    // A free block has at least 2 bytes, since its header is odd, so the subtraction cannot wrap.
    if (size - kLinkBytes < padded) {
        return std::nullopt;
    }
    // The link is not written here. Until the caller writes it, the block still has its old free
    // header, so no walk over the arena may come between.
    const std::uint32_t used = kLinkBytes + padded;
    const std::uint32_t rest = size - used;
    // Both sizes are even, so a rest has at least the 2 bytes its header needs. From a block of 20
    // bytes, 6 of text take 8, and the remaining 12 get the header 11.
    if (rest > 0) {
        ctx.data.Write16(static_cast<std::uint16_t>(at + used),
                         static_cast<std::uint16_t>(rest - 1));
    }
    s.roving = static_cast<std::uint16_t>(at + used);
    return at;
}

// Walks the blocks from `from` while they start below `limit`, merging every run of
// adjacent free blocks; the first merged block with room for `padded` becomes the roving
// position. Returns whether one was found.
bool MergeFreeRuns(Context& ctx, std::uint16_t from, std::uint32_t limit, std::uint16_t padded) {
    StringState& s = ctx.strings;
    std::uint32_t pos = from;
    // The limit holds for where a block starts; a run of free blocks may be merged past it.
    while (pos < limit && pos < s.arena_end) {
        const auto block = static_cast<std::uint16_t>(pos);
        if (!IsFreeHeader(ctx.data.Read16(block))) {
            pos += CheckedUsedBlockBytes(ctx, block);
            continue;
        }
        std::uint32_t size = CheckedFreeBlockBytes(ctx, block);
        // The end marker is odd as well, so only the comparison with the arena's end stops a run
        // there.
        while (pos + size < s.arena_end &&
               IsFreeHeader(ctx.data.Read16(static_cast<std::uint16_t>(pos + size)))) {
            size += CheckedFreeBlockBytes(ctx, static_cast<std::uint16_t>(pos + size));
        }
        // Written even when the run is too small, so that later walks meet one block in place of
        // several.
        ctx.data.Write16(block, static_cast<std::uint16_t>(size - 1));
        if (size - kLinkBytes >= padded) {
            s.roving = block;
            return true;
        }
        pos += size;
    }
    return false;
}

// The address of a new block with room for `padded` text bytes.
std::uint16_t FindRoom(Context& ctx, std::uint16_t padded) {
    StringState& s = ctx.strings;
    // Tries the cheapest way first: the roving block, then merging neighbours from there to the
    // end and from the start round to it, and last moving the texts.
    if (auto at = TakeFromRoving(ctx, padded)) {
        return *at;
    }
    const std::uint16_t first_roving = s.roving;
    if (MergeFreeRuns(ctx, first_roving, s.arena_end, padded) ||
        MergeFreeRuns(ctx, s.arena_start, first_roving, padded)) {
        if (auto at = TakeFromRoving(ctx, padded)) {
            return *at;
        }
    }
    // Needed even when merging found nothing: the second walk may have merged across the roving
    // position and left it inside a block, and compaction sets it anew. It also joins free blocks
    // that lie apart: 8 and 12 bytes hold texts of 6 and 10, but together one of 18.
    CompactStringStorage(ctx);
    if (auto at = TakeFromRoving(ctx, padded)) {
        return *at;
    }
    RaiseError(err::kOutOfStringSpace,
               "no room for a text of " + std::to_string(padded) + " bytes, even after compaction");
}

// Gives the text of the descriptor at `descriptor` back to the arena as a free block.
void ReleaseText(Context& ctx, std::uint16_t descriptor) {
    const std::uint16_t length = ctx.data.Read16(descriptor);
    const std::uint16_t address = ctx.data.Read16(static_cast<std::uint16_t>(descriptor + 2));
    // An empty string, or one whose address is outside the arena, owns no block, so there is
    // nothing to give back.
    if (length == 0 || address < ctx.strings.arena_start || address >= ctx.strings.arena_end) {
        return;
    }
    const auto block = static_cast<std::uint16_t>(address - kLinkBytes);
    // The link must still name this descriptor. After a release it is an odd free header, so
    // releasing the same text twice ends here as an error.
    if (address < ctx.strings.arena_start + kLinkBytes || ctx.data.Read16(block) != descriptor) {
        Corrupt();
    }
    const std::uint32_t size = kLinkBytes + PaddedLength(length);
    if (block + size > ctx.strings.arena_end) {
        Corrupt();
    }
    // Neighbours are not merged and the roving position stays; a later search does both. The
    // descriptor still holds the old address, so the caller must overwrite it.
    ctx.data.Write16(block, static_cast<std::uint16_t>(size - 1));
}

// Frees the entry but not its text, which must already be released or linked to another owner. The
// entry goes on top of the stack and is the next one handed out.
void ReturnEntry(Context& ctx, std::uint16_t entry) {
    ctx.data.Write16(entry, 0);
    ctx.data.Write16(static_cast<std::uint16_t>(entry + 2), 0);
    SetEntryLevel(ctx, entry, kFreeLevel);
    StringState& s = ctx.strings;
    s.free_entries[s.free_count] = static_cast<std::uint8_t>((entry - kPoolBase) / kPoolEntryBytes);
    ++s.free_count;
}

void ReleaseEntry(Context& ctx, std::uint16_t entry) {
    ReleaseText(ctx, entry);
    ReturnEntry(ctx, entry);
}

// Raises error 5 when no variable has the handle and 13 when it is of another type.
void RequireVariableType(const Context& ctx, VariableHandle handle, std::uint8_t type) {
    const auto actual = VariableType(ctx, handle);
    if (!actual) {
        RaiseError(err::kIllegalFunctionCall, "no variable has this handle");
    }
    if (*actual != type) {
        RaiseError(err::kTypeMismatch, "the variable is of another type");
    }
}

// ReadBytes goes through the bytes in the same order, so a number's bit pattern comes back
// unchanged.
void WriteBytes(Context& ctx, std::uint16_t address, const void* source, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    for (std::size_t i = 0; i < count; ++i) {
        ctx.data.Write8(static_cast<std::uint16_t>(address + i), bytes[i]);
    }
}

void ReadBytes(const Context& ctx, std::uint16_t address, void* target, std::size_t count) {
    auto* bytes = static_cast<std::uint8_t*>(target);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = ctx.data.Read8(static_cast<std::uint16_t>(address + i));
    }
}

}  // namespace

std::optional<VariableHandle> DeclareVariable(Context& ctx, std::uint8_t type) {
    StringState& s = ctx.strings;
    // When the area is full, nothing has changed yet and the caller gets no handle.
    if (!VariableFits(s.next_variable, type)) {
        return std::nullopt;
    }
    const std::uint16_t size_bytes = VariableBytes(type);
    const VariableHandle handle = s.next_variable;
    // Zeroes make a number 0 and a string a descriptor of length 0 and address 0, which owns no
    // text.
    for (std::uint16_t i = 0; i < size_bytes; ++i) {
        ctx.data.Write8(static_cast<std::uint16_t>(handle + i), 0);
    }
    // There is one slot for every two bytes, and only the first slot of a variable is set. A
    // double at 0108h sets slot (264 - 256) / 2 = 4 and leaves 5 to 7 at 0, so an address inside
    // it is no handle.
    s.variable_types[(handle - kVariablesStart) / 2] = type;
    s.next_variable = static_cast<std::uint16_t>(handle + size_bytes);
    return handle;
}

void InitStringStorage(Context& ctx, std::uint16_t start, std::uint16_t end) {
    StringState& s = ctx.strings;
    ctx.data.Write16(kEmptyValue, 0);
    ctx.data.Write16(static_cast<std::uint16_t>(kEmptyValue + 2), kEmptyValue);
    ctx.data.Write16(end, kEndMarker);
    // Makes the whole arena one free block. Both bounds must be even, or the header would be even
    // and read as a link.
    ctx.data.Write16(start, static_cast<std::uint16_t>(end - start - 1));
    s.arena_start = start;
    s.arena_end = end;
    s.roving = start;
    s.routine_level = 0;
    // Must be 0 before the loop, as ReturnEntry pushes at this index and the stack has room for
    // just the 20 entries.
    s.free_count = 0;
    // Pushed from the last entry down, so that the first entry is taken first.
    for (std::uint8_t i = kTemporaryPoolSize; i > 0; --i) {
        ReturnEntry(ctx, EntryAddress(static_cast<std::uint8_t>(i - 1)));
    }
    s.initialised = true;
}

std::optional<VariableHandle> DeclareStringVariable(Context& ctx) {
    return DeclareVariable(ctx, var_type::kString);
}
std::optional<VariableHandle> DeclareIntegerVariable(Context& ctx) {
    return DeclareVariable(ctx, var_type::kInteger);
}
std::optional<VariableHandle> DeclareSingleVariable(Context& ctx) {
    return DeclareVariable(ctx, var_type::kSingle);
}

std::optional<std::uint8_t> VariableType(const Context& ctx, VariableHandle handle) {
    // The range is checked before the table is indexed, so any number may be asked about.
    if (handle < kVariablesStart || handle >= kVariablesEnd || (handle & 1u) != 0) {
        return std::nullopt;
    }
    const std::uint8_t type = ctx.strings.variable_types[(handle - kVariablesStart) / 2];
    if (type == 0) {
        return std::nullopt;
    }
    return type;
}

void SetIntegerVariable(Context& ctx, VariableHandle handle, std::int16_t value) {
    RequireVariableType(ctx, handle, var_type::kInteger);
    ctx.data.Write16(handle, static_cast<std::uint16_t>(value));
}
void SetSingleVariable(Context& ctx, VariableHandle handle, float value) {
    RequireVariableType(ctx, handle, var_type::kSingle);
    const auto bits = std::bit_cast<std::uint32_t>(value);
    WriteBytes(ctx, handle, &bits, sizeof bits);
}
void SetDoubleVariable(Context& ctx, VariableHandle handle, double value) {
    RequireVariableType(ctx, handle, var_type::kDouble);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    WriteBytes(ctx, handle, &bits, sizeof bits);
}
std::int16_t IntegerVariable(const Context& ctx, VariableHandle handle) {
    RequireVariableType(ctx, handle, var_type::kInteger);
    return static_cast<std::int16_t>(ctx.data.Read16(handle));
}
float SingleVariable(const Context& ctx, VariableHandle handle) {
    RequireVariableType(ctx, handle, var_type::kSingle);
    std::uint32_t bits = 0;
    ReadBytes(ctx, handle, &bits, sizeof bits);
    return std::bit_cast<float>(bits);
}
double DoubleVariable(const Context& ctx, VariableHandle handle) {
    RequireVariableType(ctx, handle, var_type::kDouble);
    std::uint64_t bits = 0;
    ReadBytes(ctx, handle, &bits, sizeof bits);
    return std::bit_cast<double>(bits);
}

std::optional<StringValue> MakeLiteral(Context& ctx, std::string_view bytes) {
    // An empty text takes no record in the store.
    if (bytes.empty()) {
        return EmptyString();
    }
    std::vector<std::uint8_t>& store = ctx.strings.literal_store;
    if (!LiteralFits(store.size(), bytes.size())) {
        return std::nullopt;
    }
    // The value is the store's base plus an offset, not a pointer, so it stays valid when the
    // vector grows. A first literal "AB" is at 10000h and takes 4 bytes, so the next is at 10004h.
    const auto record = static_cast<TextAddress>(kLiteralStoreBase + store.size());
    const auto length = static_cast<std::uint16_t>(bytes.size());
    store.push_back(static_cast<std::uint8_t>(length & 0xFF));
    store.push_back(static_cast<std::uint8_t>(length >> 8));
    store.insert(store.end(), bytes.begin(), bytes.end());
    return StringValue{record};
}

StringDescriptor ReadDescriptor(const Context& ctx, StringValue value) {
    // A literal's record holds no address, since its text follows directly: for the record at
    // 10000h the text is at 10002h.
    if (IsLiteral(value)) {
        const std::uint16_t length = static_cast<std::uint16_t>(
            ReadTextByte(ctx, value.descriptor) | (ReadTextByte(ctx, value.descriptor + 1) << 8));
        return StringDescriptor{length, value.descriptor + kLiteralLengthBytes};
    }
    const std::uint16_t descriptor = DataDescriptor(value);
    return StringDescriptor{
        ctx.data.Read16(descriptor),
        ctx.data.Read16(static_cast<std::uint16_t>(descriptor + 2)),
    };
}

std::string StringText(const Context& ctx, StringValue value) {
    const StringDescriptor d = ReadDescriptor(ctx, value);
    std::string text;
    // A string variable that was declared but never assigned has address 0 and reads as empty.
    if (d.address == 0) {
        return text;
    }
    text.resize(d.length);
    for (std::uint16_t i = 0; i < d.length; ++i) {
        text[i] = static_cast<char>(ReadTextByte(ctx, d.address + i));
    }
    return text;
}

bool IsTemporary(const Context& ctx, StringValue value) {
    // Before the set-up the pool's bytes are not levels, so that is asked first. A free entry is
    // no temporary, which makes a second release of the same value do nothing while the entry
    // stays free.
    return ctx.strings.initialised && IsPoolEntry(value.descriptor) &&
           EntryLevel(ctx, DataDescriptor(value)) != kFreeLevel;
}

std::uint16_t TemporariesInUse(const Context& ctx) {
    if (!ctx.strings.initialised) {
        return 0;
    }
    return static_cast<std::uint16_t>(kTemporaryPoolSize - ctx.strings.free_count);
}

StringValue AllocateTemporary(Context& ctx, std::uint16_t length) {
    EnsureStorage(ctx);
    // An empty string uses neither a pool entry nor arena space, so it succeeds even when both are
    // full.
    if (length == 0) {
        return EmptyString();
    }
    StringState& s = ctx.strings;
    if (s.free_count == 0) {
        RaiseError(err::kStringFormulaTooComplex, "all 20 temporary strings are in use");
    }
    if (length > kMaxLength) {
        RaiseError(err::kIllegalFunctionCall,
                   "a string of " + std::to_string(length) + " bytes is longer than 32767");
    }
    // Room is found before an entry is taken: if this raises an error, the pool is unchanged, and
    // a compaction meets no half-made temporary. The text's bytes are left for the caller to fill.
    const std::uint16_t block = FindRoom(ctx, PaddedLength(length));
    --s.free_count;
    const std::uint16_t entry = EntryAddress(s.free_entries[s.free_count]);
    ctx.data.Write16(entry, length);
    ctx.data.Write16(static_cast<std::uint16_t>(entry + 2),
                     static_cast<std::uint16_t>(block + kLinkBytes));
    SetEntryLevel(ctx, entry, s.routine_level);
    // With this link the block is a used one, and walks over the arena can pass it again.
    ctx.data.Write16(block, entry);
    return StringValue{entry};
}

void AssignString(Context& ctx, StringValue source, VariableHandle destination) {
    EnsureStorage(ctx);
    RequireVariableType(ctx, destination, var_type::kString);
    StringValue temporary = source;
    // A temporary's text is taken over without a copy. Any other source is copied to a new
    // temporary first, so the rest has one case to deal with.
    if (!IsTemporary(ctx, source)) {
        temporary = AllocateTemporary(ctx, ReadDescriptor(ctx, source).length);
        // Read the source again: finding room may have compacted the storage.
        const StringDescriptor from = ReadDescriptor(ctx, source);
        const StringDescriptor to = ReadDescriptor(ctx, temporary);
        CopyText(ctx, to.address, from.address, to.length);
    }
    // The old text goes only after the copy is made, so a variable can be assigned to itself. The
    // arena must therefore hold the old and the new text at once.
    ReleaseText(ctx, destination);
    const StringDescriptor taken = ReadDescriptor(ctx, temporary);
    ctx.data.Write16(destination, taken.length);
    ctx.data.Write16(static_cast<std::uint16_t>(destination + 2),
                     static_cast<std::uint16_t>(taken.address));
    // An empty result has no block to link and no pool entry to return.
    if (taken.length != 0) {
        ctx.data.Write16(static_cast<std::uint16_t>(taken.address - kLinkBytes), destination);
        // Only the entry is returned: the text now belongs to the variable, and ReleaseEntry would
        // free it.
        ReturnEntry(ctx, DataDescriptor(temporary));
    }
}

StringValue Concatenate(Context& ctx, StringValue left, StringValue right) {
    EnsureStorage(ctx);
    const std::uint32_t total =
        ReadDescriptor(ctx, left).length + std::uint32_t{ReadDescriptor(ctx, right).length};
    // Two texts of 20000 bytes give 40000 and stop here, before anything is allocated or released.
    if (total > kMaxLength) {
        RaiseError(err::kIllegalFunctionCall,
                   "the joined string of " + std::to_string(total) + " bytes is longer than 32767");
    }
    const StringValue result = AllocateTemporary(ctx, static_cast<std::uint16_t>(total));
    // Read the operands after the allocation, which may have moved their texts.
    const StringDescriptor l = ReadDescriptor(ctx, left);
    const StringDescriptor r = ReadDescriptor(ctx, right);
    const StringDescriptor out = ReadDescriptor(ctx, result);
    if (total != 0) {
        CopyText(ctx, out.address, l.address, l.length);
        CopyText(ctx, out.address + l.length, r.address, r.length);
    }
    // Operands are released only after their bytes are copied, so joining two temporaries needs a
    // third entry for a while. If both are the same temporary, the second call finds it free and
    // does nothing.
    ReleaseIfTemporary(ctx, left);
    ReleaseIfTemporary(ctx, right);
    return result;
}

StringValue MakeSubstringRef(Context& ctx, VariableHandle handle, std::uint16_t type) {
    // Packs a reference into a text of 3 bytes: the type, then the handle with its low byte first.
    // The string variable at 0100h gives 03 00 01. It is a temporary like others and holds a pool
    // entry until released.
    const StringValue ref = AllocateTemporary(ctx, 3);
    const auto text = static_cast<std::uint16_t>(ReadDescriptor(ctx, ref).address);
    ctx.data.Write8(text, static_cast<std::uint8_t>(type & 0xFF));
    ctx.data.Write8(static_cast<std::uint16_t>(text + 1), static_cast<std::uint8_t>(handle & 0xFF));
    ctx.data.Write8(static_cast<std::uint16_t>(text + 2), static_cast<std::uint8_t>(handle >> 8));
    return ref;
}

void ReleaseIfTemporary(Context& ctx, StringValue value) {
    if (IsTemporary(ctx, value)) {
        ReleaseEntry(ctx, DataDescriptor(value));
    }
}

void ReleaseTemporaries(Context& ctx, std::int16_t level) {
    if (!ctx.strings.initialised) {
        return;
    }
    for (std::uint8_t i = 0; i < kTemporaryPoolSize; ++i) {
        const std::uint16_t entry = EntryAddress(i);
        const std::int16_t entry_level = EntryLevel(ctx, entry);
        // Level 2 releases temporaries of levels 2 and 3 and keeps those of level 1. Free entries
        // are left out explicitly, since a level of -1 or lower would match them and push them on
        // the stack twice.
        if (entry_level != kFreeLevel && entry_level >= level) {
            ReleaseEntry(ctx, entry);
        }
    }
}

// Slides the used blocks down in their order, so that the free space becomes one block at the top.
// With blocks of 8 used, 12 free and 10 used from 1000h, the last moves from 1014h to 1008h and
// the free block starts at 1012h.
void CompactStringStorage(Context& ctx) {
    EnsureStorage(ctx);
    StringState& s = ctx.strings;
    std::uint32_t pos = s.arena_start;
    std::uint32_t lowest = s.arena_start;
    while (pos < s.arena_end) {
        const auto block = static_cast<std::uint16_t>(pos);
        const std::uint16_t header = ctx.data.Read16(block);
        if (IsFreeHeader(header)) {
            pos += CheckedFreeBlockBytes(ctx, block);
            continue;
        }
        // Checked before the move, while the owner's descriptor still points at the old place. The
        // target is never above the block, so blocks not yet visited are not overwritten.
        const std::uint32_t size = CheckedUsedBlockBytes(ctx, block);
        const auto to = static_cast<std::uint16_t>(lowest);
        if (to != block) {
            // Moving down inside one array: memmove keeps overlapping ranges intact.
            std::memmove(&ctx.data.bytes[to], &ctx.data.bytes[block], size);
        }
        // The link moved along with the text and still names its owner; only the owner's address
        // field needs the new place.
        ctx.data.Write16(static_cast<std::uint16_t>(header + 2),
                         static_cast<std::uint16_t>(to + kLinkBytes));
        lowest += size;
        pos += size;
    }
    // In a full arena the next write would fall on the end marker.
    if (lowest < s.arena_end) {
        ctx.data.Write16(static_cast<std::uint16_t>(lowest),
                         static_cast<std::uint16_t>(s.arena_end - lowest - 1));
    }
    s.roving = static_cast<std::uint16_t>(lowest);
}

std::uint16_t FreeBlockCapacity(Context& ctx) {
    const FreeBlock block = FreeBlockAtRoving(ctx);
    // Counts the text bytes that fit in the roving block alone, not the free space of the arena.
    // Without a free block there the size is 0, and taking off the link would wrap.
    return block.size_bytes == 0 ? 0 : static_cast<std::uint16_t>(block.size_bytes - kLinkBytes);
}

FreeBlock FreeBlockAtRoving(Context& ctx) {
    EnsureStorage(ctx);
    const StringState& s = ctx.strings;
    // Size 0 says that no free block starts at the roving position; others may lie elsewhere, as
    // nothing is searched or merged here.
    if (s.roving >= s.arena_end || !IsFreeHeader(ctx.data.Read16(s.roving))) {
        return FreeBlock{s.roving, 0};
    }
    return FreeBlock{s.roving, static_cast<std::uint16_t>(CheckedFreeBlockBytes(ctx, s.roving))};
}

}  // namespace vornik
