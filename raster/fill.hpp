#pragma once
// Flood fill: paints the region of pixels that are edge-connected to a seed and are not of
// BorderColour, row by row, with a queue of pending runs in the string storage's free block.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "context/context.hpp"
#include "strings/strings.hpp"

namespace vornik {

// Fills from FirstPoint (LastPoint when empty) with `paint` (-1 = ForegroundColour) up to
// `border` (-1 = the paint colour). Compacts the string storage and lends its free block to
// the queue; error 7 when that block cannot hold one entry or the queue runs full.
void FloodFill(Context& ctx, std::int16_t paint, std::int16_t border);

// Fills from FirstPoint (LastPoint when empty) with the tile pattern `tile` up to `border`
// (-1 = ForegroundColour); a run of the row that equals `background` counts as unpainted.
// PlotColour stays as it was. The strings are released when they are temporaries; error 5
// for a tile or background that is empty or longer than 255 bytes, or a background that three
// consecutive rows of the pattern equal. Compacts and borrows like FloodFill.
void FloodFillTiled(Context& ctx, StringValue tile, std::int16_t border,
                    std::optional<StringValue> background);

// Bit planes of a tile row: one byte each, for every mode this display shows.
constexpr int kTilePlanes = 4;
// The longest tile or background string.
constexpr std::size_t kMaxTileBytes = 255;
// Rows a pattern has at most: the longest tile, a row every four bytes.
constexpr int kMaxTileRows = static_cast<int>((kMaxTileBytes + kTilePlanes - 1) / kTilePlanes);

// A tile pattern made ready for the fill. Tile row r is bytes 4r to 4r + 3, one per bit plane
// (plane 0 first, the last row padded with 0 bytes); bit 7 of each byte is the leftmost of 8
// pixels. The pattern repeats every 8 pixels across and every `rows` rows down.
struct FillTile {
    int rows = 0;
    // The colour of each pixel of each row: bit p of the colour from plane p.
    std::array<std::array<std::uint8_t, 8>, kMaxTileRows> colours{};
    // The rows that equal the background tile row.
    std::array<bool, kMaxTileRows> background_row{};
};

// Checks and prepares a tile and the optional background tile row (its first four bytes,
// padded with 0). Error 5 as FloodFillTiled says.
FillTile MakeFillTile(std::string_view tile, std::optional<std::string_view> background);

// The free block at the string storage's roving position, as it stands (no compaction),
// lent to the fill queue; raises error 7 when it is too small to hold one entry.
FreeBlock BorrowFillQueueBlock(Context& ctx);

// The plain fill core: fills from `seed`, which must lie inside ClipRect, in PlotColour up to
// BorderColour, keeping its queue in `queue_block`. Error 7 when the queue runs full.
void FillFromSeed(Context& ctx, Point16 seed, FreeBlock queue_block);

// Pending-run slots that a lent block of `block_bytes` bytes (header included) holds.
constexpr std::uint16_t FillQueueSlots(std::uint16_t block_bytes) {
    // The ring leaves the block's header and a spare entry untouched.
    return block_bytes < 11 ? 0 : static_cast<std::uint16_t>((block_bytes - 11) / 9);
}

}  // namespace vornik
