#include "strings/shown_text.hpp"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(ShownText, KeepsPrintableUtf8AndEscapesEveryOtherByte) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"SetColour 7", "SetColour 7"},
        // A terminal's title sequence and its bell; DEL; a backslash, so that \x is an escape.
        {"\x1B]0;PWNED\x07", "\\x1B]0;PWNED\\x07"},
        {"a\x7F"
         "b",
         "a\\x7Fb"},
        {"C:\\x41", "C:\\x5Cx41"},
        {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
        // Well-formed UTF-8 of two, three and four bytes stays.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x99", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\x99"},
        // Bytes that start no sequence, a cut sequence, overlong forms, a surrogate, beyond
        // U+10FFFF: each byte escaped, the next looked at afresh.
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"\xC3", "\\xC3"},
        {"\xE2\x82"
         "x",
         "\\xE2\\x82x"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\x80\xC3\xA9", "\\x80\xC3\xA9"},
        // Well-formed but not shown as text: the C1 control CSI, a right-to-left override,
        // a line separator, a byte-order mark.
        {"\xC2\x9B"
         "31m",
         "\\xC2\\x9B31m"},
        {"abc\xE2\x80\xAE"
         "def",
         "abc\\xE2\\x80\\xAEdef"},
        {"\xE2\x80\xA8", "\\xE2\\x80\\xA8"},
        {"\xEF\xBB\xBFSetMode", "\\xEF\\xBB\\xBFSetMode"},
        {std::string_view("nul\0", 4), "nul\\x00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownText(c.text), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace vornik
