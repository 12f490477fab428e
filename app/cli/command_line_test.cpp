#include "app/cli/command_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vornik::cli {
namespace {

constexpr std::array<OptionSpec, 3> kOptions{{
    {"png", true},
    {"scale", true},
    {"mute", false},
}};

ParsedCommandLine ParseArgs(std::vector<const char*> args) {
    args.insert(args.begin(), "program");
    return Parse(kOptions, static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, ReadsValuesInBothFormsAndFlags) {
    const ParsedCommandLine parsed = ParseArgs({"--png", "a.png", "--scale=3", "--mute"});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.Value("png"), "a.png");
    EXPECT_EQ(parsed.Value("scale"), "3");
    EXPECT_TRUE(parsed.Has("mute"));
    EXPECT_EQ(parsed.Value("mute"), "");
    EXPECT_FALSE(parsed.Has("help"));
}

TEST(CommandLineTest, ShortAndLongHelpAndVersion) {
    EXPECT_TRUE(ParseArgs({"-h"}).help);
    EXPECT_TRUE(ParseArgs({"--help"}).help);
    EXPECT_TRUE(ParseArgs({"-V"}).version);
    EXPECT_TRUE(ParseArgs({"--version"}).version);
}

TEST(CommandLineTest, AValueMayLookLikeAnOptionOrStandardOutput) {
    EXPECT_EQ(ParseArgs({"--png", "-"}).Value("png"), "-");
    EXPECT_EQ(ParseArgs({"--png", "--mute"}).Value("png"), "--mute");
    EXPECT_EQ(ParseArgs({"--png="}).Value("png"), "");
}

TEST(CommandLineTest, UsageErrorsInOneWording) {
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--bogus=1"}, "unrecognized option '--bogus'"},
        {{"-x"}, "unrecognized option '-x'"},
        {{"--"}, ""},
        {{"--", "--png"}, "unexpected argument '--png'"},
        {{"picture.png"}, "unexpected argument 'picture.png'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--png"}, "option '--png' requires an argument"},
        {{"--mute=yes"}, "option '--mute' doesn't allow an argument"},
        {{"--png", "a", "--png=b"}, "option '--png' given more than once"},
        {{"--mute", "--mute"}, "option '--mute' given more than once"},
        {{"---png", "a"}, "unrecognized option '---png'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseArgs(c.args).error, c.error) << c.args.front();
    }
}

TEST(CommandLineTest, NumbersAndSeconds) {
    EXPECT_EQ(WholeNumber("16", 1, 16), 16);
    EXPECT_EQ(WholeNumber("0", 0, 100), 0);
    EXPECT_EQ(WholeNumber("17", 1, 16), std::nullopt);
    EXPECT_EQ(WholeNumber("+3", 1, 16), std::nullopt);
    EXPECT_EQ(WholeNumber("3x", 1, 16), std::nullopt);
    EXPECT_EQ(WholeNumber("", 1, 16), std::nullopt);
    EXPECT_EQ(Seconds("1.5"), 1.5);
    EXPECT_EQ(Seconds("0"), 0.0);
    EXPECT_EQ(Seconds("-1"), std::nullopt);
    EXPECT_EQ(Seconds("1e3"), std::nullopt);
    EXPECT_EQ(Seconds("soon"), std::nullopt);
}

}  // namespace
}  // namespace vornik::cli
