/*
 * Drives a TextScreen through its public calls and checks the outcome at two levels. The first
 * tests write bytes and compare the cursor, the row texts and the attribute; the later ones render
 * into a pixel buffer and count colour indices. Each test builds its own screens, so every
 * expected position counts from a blank grid with the cursor at row 0, column 0.
 */
#include "platform/text_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vornik {
namespace {

std::string RowText(const TextScreen& screen, int row) {
    std::string text;
    for (int column = 0; column < kTextColumns; ++column) {
        text += static_cast<char>(screen.Cell(row, column).character);
    }
    // On a blank row the search returns npos, and adding 1 wraps it to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct CursorCase {
    // Printed when a check fails, to tell which case of the table it was.
    const char* name;
    std::string bytes;
    int row;
    int column;
};

TEST(TextScreen, ControlBytesMoveTheCursorAsTheConsoleDoes) {
    // The tab cases cover both sides of a stop: from column 3 five blanks lead to 8, while from
    // column 8 eight blanks lead to 16.
    const CursorCase cases[] = {
        {"report start", "\r\nIllegal", 1, 7},
        {"carriage return only", "abc\r", 0, 0},
        {"backspace stops at the first column", "a\b\b\b", 0, 0},
        {"tab to the next multiple of eight", "abc\t", 0, 8},
        {"tab at a tab stop moves a whole stop", "12345678\t", 0, 16},
        {"bell writes nothing", "\a", 0, 0},
        {"the 80th character wraps", std::string(80, 'x'), 1, 0},
        {"line feed keeps the column", "ab\n", 1, 2},
    };
    for (const CursorCase& c : cases) {
        // A new screen for each case keeps one case's cursor from shifting the next.
        TextScreen screen;
        screen.Write(c.bytes);
        EXPECT_EQ(screen.CursorRow(), c.row) << c.name;
        EXPECT_EQ(screen.CursorColumn(), c.column) << c.name;
    }
}

TEST(TextScreen, TheReportAndPromptLandOnTheirRows) {
    TextScreen screen;
    screen.Write("\r\nIllegal function call in module VORNIK   at address 0001:0005\r\n");
    // The line feed that ended the report left the cursor on row 2, so this leading one skips that
    // row and the prompt lands on row 3.
    screen.Write("\r\nHit any key to return to system");
    EXPECT_EQ(RowText(screen, 0), "");
    EXPECT_EQ(RowText(screen, 1), "Illegal function call in module VORNIK   at address 0001:0005");
    EXPECT_EQ(RowText(screen, 2), "");
    EXPECT_EQ(RowText(screen, 3), "Hit any key to return to system");
    EXPECT_EQ(screen.CursorRow(), 3);
    // The prompt has 31 characters, in columns 0 to 30.
    EXPECT_EQ(screen.CursorColumn(), 31);
    EXPECT_EQ(screen.Cell(1, 0).attribute, 0x07);
}

TEST(TextScreen, ALineFeedOnTheLastRowScrollsUp) {
    TextScreen screen;
    screen.Write("top\r\nsecond");
    // From row 1, 23 line feeds reach row 24 exactly, so nothing has scrolled yet and "second" is
    // still on row 1.
    screen.Write(std::string(23, '\n'));
    EXPECT_EQ(screen.CursorRow(), 24);
    EXPECT_EQ(RowText(screen, 1), "second");
    screen.Write("\n");
    EXPECT_EQ(screen.CursorRow(), 24);
    // The 24th line feed moves every row up one: "top" is lost and "second" takes row 0.
    EXPECT_EQ(RowText(screen, 0), "second");
    EXPECT_EQ(RowText(screen, 24), "");
    // Writing into the last column of the last row scrolls too.
    screen.Write("\r" + std::string(80, 'z'));
    // The 80th character wraps and scrolls at once, so the full row is already on 23 and the
    // cursor on an empty row 24.
    EXPECT_EQ(RowText(screen, 23), std::string(80, 'z'));
    EXPECT_EQ(screen.CursorRow(), 24);
}

TEST(TextScreen, ClearingBlanksRowsAndHomesTheCursor) {
    TextScreen screen;
    screen.Write("one\r\ntwo\r\nthree");
    screen.ClearRows(0, 1);
    EXPECT_EQ(RowText(screen, 0), "");
    EXPECT_EQ(RowText(screen, 1), "");
    EXPECT_EQ(RowText(screen, 2), "three");
    // ClearRows leaves the cursor where the text ended, on row 2.
    EXPECT_EQ(screen.CursorRow(), 2);
    screen.Clear();
    // Equality covers the cursor as well as the cells, so this also proves that Clear moved it
    // home.
    EXPECT_EQ(screen, TextScreen{});
}

TEST(TextScreen, RendersCellsThroughTheFontWithTheCursorUnderline) {
    TextScreen screen;
    // Code 219 is the full block: all 8 x 16 pixels in the character's colour.
    screen.Write("\xDB");
    // The fill value 0xEE is no colour index, so a pixel that Render skipped would be missing from
    // the counts of 7 and 0 below.
    std::vector<std::uint8_t> pixels(kTextScreenWidth * kTextScreenHeight, 0xEE);
    screen.Render(pixels);
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 640 + x)]; };
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(at(x, y), 7) << x << "," << y;
        }
    }
    // The cursor, now in the second cell: rows 13 and 14 of it, light grey.
    for (int y = 0; y < 16; ++y) {
        for (int x = 8; x < 16; ++x) {
            ASSERT_EQ(at(x, y), (y == 13 || y == 14) ? 7 : 0) << x << "," << y;
        }
    }
    // Everything else is blank: 128 block pixels and 16 cursor pixels are lit in all.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 7), 128 + 16);
    // The two counts add up to all 256000 pixels, which leaves no room for a third value.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), 640 * 400 - 128 - 16);
}

TEST(TextScreen, PrintableAsciiHasGlyphsAndSpaceIsBlank) {
    // Runs from 0x21 to 0x7E, which leaves out the space and the delete code.
    for (int code = 0x21; code < 0x7F; ++code) {
        TextScreen screen;
        screen.Write(std::string(1, static_cast<char>(code)) + "\r\n");
        std::vector<std::uint8_t> pixels(kTextScreenWidth * kTextScreenHeight);
        screen.Render(pixels);
        // The cursor has gone to the next row: only the glyph's own pixels are lit.
        EXPECT_GT(std::count(pixels.begin(), pixels.end(), 7), 0) << code;
    }
    TextScreen blank;
    blank.Write(" \r\n");
    std::vector<std::uint8_t> pixels(kTextScreenWidth * kTextScreenHeight);
    blank.Render(pixels);
    // The space lights nothing, and the cursor at the start of row 1 lights two pixel rows of 8.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 7), 16);  // the cursor only
}

}  // namespace
}  // namespace vornik
