// The index of texts by number that the parser and the run look names and literals up in.
#include "script/text_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornik::render {
namespace {

// Every text finds the number it joined with, through many growths of the table, and a
// text that differs in one byte, in its length or by a NUL is another text.
TEST(TextIndexTest, EqualTextsShareTheFirstNumberAndOthersJoin) {
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        texts.push_back("Var" + std::to_string(i));
    }
    texts.push_back("");
    texts.push_back(std::string("Var1\0", 5));
    texts.push_back("Var10");  // equal to text 10
    const auto text_of = [&texts](std::uint32_t n) { return std::string_view(texts[n]); };
    TextIndex index;
    for (std::uint32_t n = 0; n < texts.size(); ++n) {
        const std::uint32_t found = index.FindOrAdd(texts[n], n, text_of);
        EXPECT_EQ(found, n + 1 == texts.size() ? 10 : TextIndex::kAbsent) << texts[n];
    }
    // Once in, each is found again under its own number, whatever number is offered.
    for (std::uint32_t n = 0; n + 1 < texts.size(); ++n) {
        EXPECT_EQ(index.FindOrAdd(texts[n], 99999, text_of), n) << texts[n];
    }
}

}  // namespace
}  // namespace vornik::render
