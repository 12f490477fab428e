#include "raster/fill.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "context/run_end.hpp"
#include "raster/drawing.hpp"
#include "runtime/error.hpp"

namespace vornik {
namespace {

// Bytes of one queued run: three position words, the length word and the direction byte.
constexpr std::uint16_t kEntryBytes = 9;
// The smallest free block that holds one queued run besides its header and reserve.
constexpr std::uint16_t kSmallestQueueBlock = 27;
// Bytes at the front of a free block that the ring leaves alone: the block's own header.
constexpr std::uint16_t kBlockHeaderBytes = 2;
// Direction byte of a queued run: bits 7 and 6 are 11 for the row above, 01 for the row below;
// bits 5 to 0 hold the tile row of the run's row in a tiled fill.
constexpr std::uint8_t kExamineAbove = 0xC0;
constexpr std::uint8_t kExamineBelow = 0x40;
constexpr std::uint8_t kDirectionBits = 0xC0;
constexpr std::uint8_t kTileRowBits = 0x3F;

enum class Direction { Above, Below };

Direction Opposite(Direction d) {
    return d == Direction::Above ? Direction::Below : Direction::Above;
}

// A run of `length` pixels from (x, y), from which the row above or below is examined next.
struct FillEntry {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t length = 0;
    Direction direction = Direction::Below;
    std::uint8_t tile_row = 0;
};

// First-in first-out ring of runs, kept in the lent block of the data area.
class FillQueue {
  public:
    FillQueue(DataArea& data, FreeBlock block)
        : data_(data),
          base_(static_cast<std::uint16_t>(block.address + kBlockHeaderBytes)),
          slots_(FillQueueSlots(block.size_bytes)) {}

    bool Empty() const { return count_ == 0; }

    void Put(const FillEntry& entry) {
        if (count_ == slots_) {
            RaiseError(err::kOutOfMemory, "the fill's queue is full: too little free string space");
        }
        const std::uint16_t at = SlotAddress(write_);
        data_.Write16(at, static_cast<std::uint16_t>(entry.x));
        data_.Write16(static_cast<std::uint16_t>(at + 2), static_cast<std::uint16_t>(entry.y));
        data_.Write16(static_cast<std::uint16_t>(at + 4), 0);
        data_.Write16(static_cast<std::uint16_t>(at + 6), entry.length);
        const std::uint8_t direction =
            entry.direction == Direction::Above ? kExamineAbove : kExamineBelow;
        data_.Write8(static_cast<std::uint16_t>(at + 8),
                     static_cast<std::uint8_t>(direction | (entry.tile_row & kTileRowBits)));
        write_ = Next(write_);
        ++count_;
    }

    FillEntry Take() {
        const std::uint16_t at = SlotAddress(read_);
        FillEntry entry;
        entry.x = static_cast<std::int16_t>(data_.Read16(at));
        entry.y = static_cast<std::int16_t>(data_.Read16(static_cast<std::uint16_t>(at + 2)));
        entry.length = data_.Read16(static_cast<std::uint16_t>(at + 6));
        const std::uint8_t direction = data_.Read8(static_cast<std::uint16_t>(at + 8));
        entry.direction =
            (direction & kDirectionBits) == kExamineAbove ? Direction::Above : Direction::Below;
        entry.tile_row = direction & kTileRowBits;
        read_ = Next(read_);
        --count_;
        return entry;
    }

  private:
    std::uint16_t SlotAddress(std::uint16_t slot) const {
        return static_cast<std::uint16_t>(base_ + slot * kEntryBytes);
    }
    std::uint16_t Next(std::uint16_t slot) const {
        return static_cast<std::uint16_t>(slot + 1 == slots_ ? 0 : slot + 1);
    }

    DataArea& data_;
    std::uint16_t base_ = 0;
    std::uint16_t slots_ = 0;
    std::uint16_t read_ = 0;
    std::uint16_t write_ = 0;
    std::uint16_t count_ = 0;
};

struct RightRun {
    int length = 0;     // R: pixels in the run, 0 when none was found
    int left_over = 0;  // the count less the border pixels skipped before the run
    int first = 0;      // the run's first pixel
    bool changed = false;
};

struct LeftRun {
    int length = 0;
    bool changed = false;
};

// The scans along the current row and the fill built on them.
class RegionFill {
  public:
    // A plain fill paints in PlotColour; a tiled one (tile not null) with the tile.
    RegionFill(Context& ctx, FreeBlock queue_block, const FillTile* tile)
        : ctx_(ctx),
          page_(ctx.canvas.ActivePageWriter()),
          queue_(ctx.data, queue_block),
          tile_(tile),
          paint_(ctx.drawing.plot_colour),
          border_(ctx.drawing.border_colour) {
        // The clip rectangle always lies on the canvas; holding to the canvas as well keeps
        // every scan on pixels that can be read back.
        const ClipRect& clip = ctx.drawing.clip_rect;
        xmin_ = std::max<int>(clip.xmin, 0);
        xmax_ = std::min<int>(clip.xmax, page_.width - 1);
        ymin_ = std::max<int>(clip.ymin, 0);
        ymax_ = std::min<int>(clip.ymax, page_.height - 1);
        if (tile_ != nullptr &&
            std::find(tile_->background_row.begin(), tile_->background_row.end(), true) !=
                tile_->background_row.end()) {
            reached_.assign(static_cast<std::size_t>(page_.width * page_.height), false);
        }
    }

    void FromSeed(Point16 seed) {
        row_ = seed.y;
        // The pattern is aligned to the canvas: canvas row y shows tile row y mod rows.
        tile_row_ = tile_ ? static_cast<std::uint8_t>(seed.y % tile_->rows) : 0;
        const RightRun right = ScanRight(seed.x, 1);
        if (right.length == 0) {
            return;
        }
        const LeftRun left = ScanLeft(seed.x);
        const auto leftmost = static_cast<std::int16_t>(seed.x - left.length);
        const auto length = static_cast<std::uint16_t>(left.length + right.length);
        queue_.Put(FillEntry{leftmost, seed.y, length, Direction::Below, tile_row_});
        Process(FillEntry{leftmost, seed.y, length, Direction::Above, tile_row_});
        while (!queue_.Empty()) {
            EndRunIfRequested(ctx_);
            Process(queue_.Take());
        }
    }

  private:
    std::uint8_t* Row() const {
        return page_.pixels + static_cast<std::size_t>(row_ * page_.width);
    }

    // Paints [from, to] unless it already shows the paint; tells whether the run changed.
    bool PaintRun(int from, int to) {
        std::uint8_t* row = Row();
        if (tile_ != nullptr) {
            return PaintTiledRun(row, from, to);
        }
        const bool changed =
            std::any_of(row + from, row + to + 1, [this](std::uint8_t c) { return c != paint_; });
        if (changed) {
            std::fill(row + from, row + to + 1, paint_);
        }
        return changed;
    }

    // A run of a background tile row counts as changed the first time the fill reaches any
    // of its pixels, even when the tile repaints them as they were, so that the fill goes on
    // through pixels that only look painted. Once every pixel has been reached the run is
    // like any other: each pixel changes at most once, so the fill comes to an end.
    bool PaintTiledRun(std::uint8_t* row, int from, int to) {
        const std::array<std::uint8_t, 8>& colours = tile_->colours[tile_row_];
        bool changed = false;
        if (tile_->background_row[tile_row_]) {
            const auto first = static_cast<std::size_t>(row_ * page_.width);
            for (int x = from; x <= to; ++x) {
                const std::size_t at = first + static_cast<std::size_t>(x);
                changed = changed || !reached_[at];
                reached_[at] = true;
            }
        }
        for (int x = from; x <= to; ++x) {
            const std::uint8_t colour = colours[static_cast<std::size_t>(x % 8)];
            changed = changed || row[x] != colour;
            row[x] = colour;
        }
        return changed;
    }

    // Skips border pixels from p (at most n examined, never past xmax), then takes the run up
    // to the next border pixel or xmax. The position ends on that border pixel, or on xmax.
    RightRun ScanRight(int p, int n) {
        const std::uint8_t* row = Row();
        RightRun run;
        int x = p;
        int examined = 1;
        while (row[x] == border_) {
            if (x >= xmax_ || examined >= n) {
                return run;
            }
            ++x;
            ++examined;
        }
        int end = x;
        while (end < xmax_ && row[end + 1] != border_) {
            ++end;
        }
        run.first = x;
        run.left_over = n - (examined - 1);
        run.length = end - x + 1;
        run.changed = PaintRun(x, end);
        position_ = end < xmax_ ? end + 1 : xmax_;
        return run;
    }

    // Takes the run left of s down to the pixel after a border pixel or to xmin. The position
    // ends on the run's leftmost pixel (on s when there is none).
    LeftRun ScanLeft(int s) {
        const std::uint8_t* row = Row();
        LeftRun run;
        position_ = s;
        if (s - 1 < xmin_ || row[s - 1] == border_) {
            return run;
        }
        int left = s - 1;
        while (left > xmin_ && row[left - 1] != border_) {
            --left;
        }
        run.length = s - left;
        run.changed = PaintRun(left, s - 1);
        position_ = left;
        return run;
    }

    void Put(int x, int length, Direction direction) {
        queue_.Put(FillEntry{static_cast<std::int16_t>(x), static_cast<std::int16_t>(row_),
                             static_cast<std::uint16_t>(length), direction, tile_row_});
    }

    void Process(const FillEntry& entry) {
        const Direction same = entry.direction;
        const Direction opposite = Opposite(same);
        const int rows = tile_ ? tile_->rows : 1;
        if (same == Direction::Above) {
            if (entry.y <= ymin_) {
                return;
            }
            row_ = entry.y - 1;
            tile_row_ =
                static_cast<std::uint8_t>(entry.tile_row == 0 ? rows - 1 : entry.tile_row - 1);
        } else {
            if (entry.y >= ymax_) {
                return;
            }
            row_ = entry.y + 1;
            tile_row_ =
                static_cast<std::uint8_t>(entry.tile_row + 1 == rows ? 0 : entry.tile_row + 1);
        }
        RightRun latest = ScanRight(entry.x, entry.length);
        if (latest.length == 0) {
            return;
        }
        const int stop = position_;
        const LeftRun left = ScanLeft(latest.first);
        const int leftmost = latest.first - left.length;
        if (left.changed && left.length > 1) {
            Put(leftmost, left.length, opposite);
        }
        if (left.changed || latest.changed) {
            Put(leftmost, left.length + latest.length, same);
        }
        position_ = stop;
        // Follow the rest of the entry's range along this row.
        for (;;) {
            const int remaining = latest.left_over - latest.length;
            if (remaining == 0) {
                return;
            }
            if (remaining < 0) {
                // The run reaches beyond the range it came from: look back from the overhang.
                const int overhang = -remaining;
                if (overhang >= 2) {
                    Put(position_ - (overhang - 1), overhang - 1, opposite);
                }
                return;
            }
            latest = ScanRight(position_, remaining);
            if (latest.length == 0) {
                return;
            }
            if (latest.changed) {
                Put(latest.first, latest.length, same);
            }
        }
    }

    Context& ctx_;
    // The active page, found once for the whole fill: nothing during a fill changes the
    // page drawn on or its memory, and every scan and run would look it up again otherwise.
    // Taking it gives the page its memory, as the first scan of the seed's row would.
    Canvas::PageWriter page_;
    FillQueue queue_;
    const FillTile* tile_ = nullptr;
    // Tiled fills with a background tile: the pixels of background rows reached so far.
    std::vector<bool> reached_{};
    std::uint8_t tile_row_ = 0;  // the current row's tile row
    std::uint8_t paint_ = 0;
    std::uint8_t border_ = 0;
    int xmin_ = 0;
    int xmax_ = 0;
    int ymin_ = 0;
    int ymax_ = 0;
    int row_ = 0;       // the current row
    int position_ = 0;  // the current position along it
};

}  // namespace

FreeBlock BorrowFillQueueBlock(Context& ctx) {
    const FreeBlock block = FreeBlockAtRoving(ctx);
    if (block.size_bytes < kSmallestQueueBlock) {
        RaiseError(err::kOutOfMemory, "too little free string space for the fill's queue");
    }
    return block;
}

void FillFromSeed(Context& ctx, Point16 seed, FreeBlock queue_block) {
    RegionFill fill(ctx, queue_block, nullptr);
    fill.FromSeed(seed);
}

FillTile MakeFillTile(std::string_view tile, std::optional<std::string_view> background) {
    const auto check_length = [](std::string_view text, const char* what) {
        if (text.empty() || text.size() > kMaxTileBytes) {
            RaiseError(err::kIllegalFunctionCall, std::string(what) + " of " +
                                                      std::to_string(text.size()) +
                                                      " bytes (expected 1 to 255)");
        }
    };
    check_length(tile, "a tile");
    if (background) {
        check_length(*background, "a background tile");
    }
    using RowBytes = std::array<std::uint8_t, kTilePlanes>;
    const auto row_bytes = [](std::string_view text, std::size_t row) {
        RowBytes bytes{};
        for (std::size_t plane = 0; plane < bytes.size(); ++plane) {
            const std::size_t at = row * kTilePlanes + plane;
            bytes[plane] = at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
        }
        return bytes;
    };
    FillTile result;
    result.rows = static_cast<int>((tile.size() + kTilePlanes - 1) / kTilePlanes);
    std::array<RowBytes, kMaxTileRows> rows{};
    const std::optional<RowBytes> background_bytes =
        background ? std::optional<RowBytes>(row_bytes(*background, 0)) : std::nullopt;
    for (std::size_t r = 0; r < static_cast<std::size_t>(result.rows); ++r) {
        rows[r] = row_bytes(tile, r);
        for (int column = 0; column < 8; ++column) {
            std::uint8_t colour = 0;
            for (int plane = 0; plane < kTilePlanes; ++plane) {
                const int bit = (rows[r][static_cast<std::size_t>(plane)] >> (7 - column)) & 1;
                colour = static_cast<std::uint8_t>(colour | (bit << plane));
            }
            result.colours[r][static_cast<std::size_t>(column)] = colour;
        }
        result.background_row[r] = background_bytes && rows[r] == *background_bytes;
    }
    // Three background rows in a row, counted around the pattern's repeat, could keep the
    // fill going over what it has painted; such a pair of tiles is refused.
    for (int r = 0; r < result.rows; ++r) {
        const auto is_background = [&](int offset) {
            return result.background_row[static_cast<std::size_t>((r + offset) % result.rows)];
        };
        if (is_background(0) && is_background(1) && is_background(2)) {
            RaiseError(err::kIllegalFunctionCall,
                       "three consecutive rows of the tile equal the background tile");
        }
    }
    return result;
}

void FloodFillTiled(Context& ctx, StringValue tile, std::int16_t border,
                    std::optional<StringValue> background) {
    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
    MarkDisplayUsed(ctx);
    const ResolvedPoint seed = ResolvePoint(ctx, ctx.drawing.first_point);
    // The texts are copied before the storage is compacted, which may move them.
    const std::string tile_text = StringText(ctx, tile);
    const std::optional<std::string> background_text =
        background ? std::optional<std::string>(StringText(ctx, *background)) : std::nullopt;
    ReleaseIfTemporary(ctx, tile);
    if (background) {
        ReleaseIfTemporary(ctx, *background);
    }
    const FillTile pattern =
        MakeFillTile(tile_text, background_text ? std::optional<std::string_view>(*background_text)
                                                : std::nullopt);
    CompactStringStorage(ctx);
    const FreeBlock queue_block = BorrowFillQueueBlock(ctx);
    if (!seed.inside) {
        return;
    }
    ctx.drawing.border_colour =
        ReduceColour(ctx, border == -1 ? std::int16_t{ctx.drawing.foreground_colour} : border);
    RegionFill fill(ctx, queue_block, &pattern);
    fill.FromSeed(seed.point);
}

void FloodFill(Context& ctx, std::int16_t paint, std::int16_t border) {
    if (InTextMode(ctx)) {
        RaiseError(err::kIllegalFunctionCall, std::string(kTextModeReason));
    }
    MarkDisplayUsed(ctx);
    const ResolvedPoint seed = ResolvePoint(ctx, ctx.drawing.first_point);
    CompactStringStorage(ctx);
    const FreeBlock queue_block = BorrowFillQueueBlock(ctx);
    if (!seed.inside) {
        return;
    }
    const std::int16_t paint_colour =
        paint == -1 ? std::int16_t{ctx.drawing.foreground_colour} : paint;
    SelectPlotColour(ctx, paint_colour);
    ctx.drawing.border_colour = ReduceColour(ctx, border == -1 ? paint_colour : border);
    FillFromSeed(ctx, seed.point, queue_block);
}

}  // namespace vornik
