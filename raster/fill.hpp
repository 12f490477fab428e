#pragma once
// Flood fill: paints the region of pixels that are edge-connected to a seed and are not of
// BorderColour, row by row, with a queue of pending runs in the string storage's free block.
#include <cstdint>

#include "runtime/context.hpp"
#include "strings/strings.hpp"

namespace vornik {

// Fills from FirstPoint (LastPoint when empty) with `paint` (-1 = ForegroundColour) up to
// `border` (-1 = the paint colour). Compacts the string storage and lends its free block to
// the queue; error 7 when that block cannot hold one entry or the queue runs full.
void FloodFill(Context& ctx, std::int16_t paint, std::int16_t border);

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
