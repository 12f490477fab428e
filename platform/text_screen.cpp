/*
 * Turns console bytes into character cells, and the cells into pixels. Write handles the control
 * bytes itself and passes the rest to Put, which stores a cell and advances the cursor; both go to
 * NewLine for the next row, which scrolls at the bottom. The cursor is back inside the grid after
 * each byte, so Put indexes without a check. Render only reads the cells and cursor.
 */
#include "platform/text_screen.hpp"

#include <algorithm>

#include "platform/console_font.hpp"

namespace vornik {
namespace {

constexpr char kBell = '\a';
constexpr char kBackspace = '\b';
constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr int kTabColumns = 8;

}  // namespace

void TextScreen::Write(std::string_view bytes) {
    for (const char byte : bytes) {
        switch (byte) {
            case kBell:
                break;
            case kBackspace:
                cursor_column_ = std::max(cursor_column_ - 1, 0);
                break;
            case kTab:
                // Puts at least one blank, so a tab at column 8 goes on to 16. From column 75 five
                // blanks wrap to column 0, which ends the loop too.
                do {
                    Put(' ');
                } while (cursor_column_ % kTabColumns != 0);
                break;
            case kLineFeed:
                NewLine();
                break;
            case kCarriageReturn:
                cursor_column_ = 0;
                break;
            default:
                // The cast keeps codes from 128 up positive where char is signed; Render indexes
                // the font with them.
                Put(static_cast<std::uint8_t>(byte));
                break;
        }
    }
}

void TextScreen::Put(std::uint8_t character) {
    cells_[static_cast<std::size_t>(cursor_row_ * kTextColumns + cursor_column_)] =
        TextCell{character, kConsoleAttribute};
    // Wraps as soon as column 79 is filled, without waiting for another character.
    if (++cursor_column_ == kTextColumns) {
        cursor_column_ = 0;
        NewLine();
    }
}

void TextScreen::NewLine() {
    if (cursor_row_ + 1 < kTextRows) {
        ++cursor_row_;
        return;
    }
    // The ranges overlap, which a forward copy allows because it writes below where it reads. The
    // cursor stays on the last row.
    std::copy(cells_.begin() + kTextColumns, cells_.end(), cells_.begin());
    ClearRows(kTextRows - 1, kTextRows - 1);
}

void TextScreen::ClearRows(int first_row, int last_row) {
    // Rows are not checked: they must lie in 0 to 24, first not after last.
    std::fill(cells_.begin() + first_row * kTextColumns,
              cells_.begin() + (last_row + 1) * kTextColumns, TextCell{});
}

void TextScreen::Clear() {
    ClearRows(0, kTextRows - 1);
    HomeCursor();
}

void TextScreen::Render(std::span<std::uint8_t> pixels) const {
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell& cell = Cell(row, column);
            const ConsoleGlyph& glyph = kConsoleFont[cell.character];
            const auto foreground = static_cast<std::uint8_t>(cell.attribute & 0x0F);
            // Bit 7 is masked off, so a background is 0 to 7.
            const auto background = static_cast<std::uint8_t>((cell.attribute >> 4) & 0x07);
            const bool cursor_here = row == cursor_row_ && column == cursor_column_;
            for (int y = 0; y < kTextCellHeight; ++y) {
                const bool cursor_row = cursor_here && y >= kCursorFirstRow && y <= kCursorLastRow;
                const std::uint8_t bits = cursor_row ? 0xFF : glyph[static_cast<std::size_t>(y)];
                // Row 1, column 2, y 3 starts at (16 + 3) * 640 + 16 = 12176.
                std::uint8_t* out = &pixels[static_cast<std::size_t>(
                    (row * kTextCellHeight + y) * kTextScreenWidth + column * kTextCellWidth)];
                for (int x = 0; x < kTextCellWidth; ++x) {
                    out[x] = (bits & (0x80 >> x)) != 0 ? foreground : background;
                }
            }
        }
    }
}

}  // namespace vornik
