#include "script/nearest_name.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vornik {
namespace {

constexpr std::string_view kNames[] = {"DrawLine", "DrawBox", "SetMode", "SetColour", "PlayMelody"};

TEST(NearestName, FindsTheLikelySlip) {
    struct Case {
        std::string_view typed;
        std::optional<std::string_view> nearest;
    };
    const Case cases[] = {
        {"drawline", "DrawLine"},       // letter case only
        {"DRAWBOX", "DrawBox"},         //
        {"DrawLin", "DrawLine"},        // one letter dropped
        {"DrawLinee", "DrawLine"},      // one added
        {"SetMdoe", "SetMode"},         // two neighbours swapped
        {"SetColor", "SetColour"},      // the other spelling
        {"PlayMelodie", "PlayMelody"},  // two edits
        {"Circle", std::nullopt},       // nothing near
        {"Se", std::nullopt},           // too short to guess from
        {"SetXXXXX", std::nullopt},     // more than two edits from all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NearestName(c.typed, kNames), c.nearest) << c.typed;
    }
}

TEST(NearestName, PrefersTheSameNameInOtherCaseOverACloserEdit) {
    constexpr std::string_view names[] = {"ab", "AB"};
    EXPECT_EQ(NearestName("Ab", names), "ab");  // the first of two case-only matches
    constexpr std::string_view others[] = {"scale", "SCALEX"};
    EXPECT_EQ(NearestName("scalex", others), "SCALEX");
}

}  // namespace
}  // namespace vornik
