#pragma once
// The PC's screen in its text mode: 80 x 25 character cells, each a character code and a
// colour attribute, with the cursor; what the program writes to the console appears there.
// Drawn as 640 x 400 colour indices (8 x 16 pixel cells) through the 16 RGBI colours, the
// same way wherever it is shown: the window, the renderer's text picture and the page.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vornik {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextCellWidth = 8;
constexpr int kTextCellHeight = 16;
constexpr int kTextScreenWidth = kTextColumns * kTextCellWidth;  // 640
constexpr int kTextScreenHeight = kTextRows * kTextCellHeight;   // 400
// Light grey on black: what the console writes and clears with.
constexpr std::uint8_t kConsoleAttribute = 0x07;
// The cursor is the underline of the two pixel rows above a cell's last one.
constexpr int kCursorFirstRow = 13;
constexpr int kCursorLastRow = 14;

struct TextCell {
    std::uint8_t character = ' ';
    // Low nibble the character's colour, bits 4 to 6 the cell's background colour.
    std::uint8_t attribute = kConsoleAttribute;
    friend bool operator==(const TextCell&, const TextCell&) = default;
};

class TextScreen {
  public:
    // Writes bytes as the console's character output shows them: carriage return to the
    // row's first column, line feed one row down, backspace one column back (never past the
    // first), tab to the next multiple of 8 columns, bell nothing; every other byte is a
    // character in the console's attribute, and the cursor moves on, to the next row after
    // the last column. Below the last row the screen scrolls up one row.
    void Write(std::string_view bytes);
    // Blanks rows `first_row` to `last_row` (inclusive); the cursor stays.
    void ClearRows(int first_row, int last_row);
    // Blanks the whole screen and puts the cursor in the top-left cell.
    void Clear();
    void HomeCursor() {
        cursor_row_ = 0;
        cursor_column_ = 0;
    }

    const TextCell& Cell(int row, int column) const {
        return cells_[static_cast<std::size_t>(row * kTextColumns + column)];
    }
    int CursorRow() const { return cursor_row_; }
    int CursorColumn() const { return cursor_column_; }
    friend bool operator==(const TextScreen&, const TextScreen&) = default;

    // The screen's pixels, kTextScreenWidth x kTextScreenHeight colour indices (0 to 15) row
    // by row, the cursor drawn steadily (it does not blink).
    void Render(std::span<std::uint8_t> pixels) const;

  private:
    void NewLine();
    void Put(std::uint8_t character);

    std::array<TextCell, kTextColumns * kTextRows> cells_{};
    int cursor_row_ = 0;
    int cursor_column_ = 0;
};

}  // namespace vornik
